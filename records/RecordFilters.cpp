/*
 * Builds the filter controls that records windows place on their top panels, and turns a chosen
 * period into text for their queries. A window makes the panel first, then adds labelled controls
 * to the row layout it gets back. Controls are created with a Qt parent, which owns and deletes
 * them, so callers keep plain pointers. The site list is attached separately, after the box
 * exists, and a period is checked only when its bounds are read.
 */
#include "records/RecordFilters.h"

#include "data/udm_GlobalData.h"
#include "framework/frame_Panel.h"
#include "platform/base/Exception.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QLabel *AddLabel(QWidget *parent, QBoxLayout *layout, const QString &caption) {
  auto *label = new QLabel(caption, parent);
  layout->addWidget(label);
  return label;
}

void AddLabelled(QWidget *parent, QBoxLayout *layout, const QString &caption, QWidget *control) {
  // The buddy link lets a shortcut key in the caption move the focus to the control.
  AddLabel(parent, layout, caption)->setBuddy(control);
  layout->addWidget(control);
}

// Both reference parameters are outputs: whatever they held is overwritten, and the objects belong
// to the returned panel.
QFrame *NewCriteriaPanel(QWidget *window, const QString &name, QHBoxLayout *&layout, TWorkPanel *&workPanel) {
  auto *panel = new QFrame(window);
  panel->setObjectName(name);
  panel->setFixedHeight(72);
  layout = new QHBoxLayout(panel);
  layout->setContentsMargins(8, 10, 8, 4);
  // Outside the layout: it sits in the corner and folds the panel to its own height.
  workPanel = new TWorkPanel(panel);
  workPanel->move(0, 0);
  workPanel->raise();
  return panel;
}

QComboBox *NewDirectionBox(QWidget *parent) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("cbb1"));
  box->addItems({QString(), QStringLiteral("进港"), QStringLiteral("出港")});
  box->setCurrentIndex(0);
  box->setMinimumWidth(70);
  return box;
}

QPushButton *NewHiddenButton(QWidget *parent, const QString &name, const QString &caption) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(name);
  // Hiding does not disable: Qt's click() still emits clicked on a hidden button, provided it is
  // enabled.
  button->setVisible(false);
  return button;
}

QGroupBox *NewPeriodBox(QWidget *parent, const QString &name, const QString &caption, TDBDateTimeEditEh *&start,
                        TDBDateTimeEditEh *&end) {
  auto *box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  // One above the other, so the criteria fit one row beside the host's window list.
  auto *layout = new QGridLayout(box);
  layout->setContentsMargins(6, 2, 6, 4);
  layout->setVerticalSpacing(2);
  start = new TDBDateTimeEditEh(box);
  // The two edits have the same object names in every period box, so a window with two boxes must
  // tell them apart by the returned pointers or by the box's own name.
  start->setObjectName(QStringLiteral("DBDateTimeEditEh1"));
  end = new TDBDateTimeEditEh(box);
  end->setObjectName(QStringLiteral("DBDateTimeEditEh2"));
  int row = 0;
  // The start edit lands in row 0 and the end edit in row 1, captions in column 0 and edits in
  // column 1.
  for (auto [edit, label] : {std::pair{start, "开始"}, std::pair{end, "结束"}}) {
    edit->setMinimumWidth(140);
    auto *caption = new QLabel(QString::fromUtf8(label), box);
    caption->setBuddy(edit);
    layout->addWidget(caption, row, 0);
    layout->addWidget(edit, row, 1);
    ++row;
  }
  return box;
}

void SetTodayPeriod(TDBDateTimeEditEh *start, TDBDateTimeEditEh *end) {
  // The date is read once, so both bounds fall on the same day even when midnight passes between
  // the two calls.
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  start->SetText(today + QStringLiteral(" 00:00:00"));
  end->SetText(today + QStringLiteral(" 23:59:59"));
}

QString PeriodBound(const TDBDateTimeEditEh *edit) {
  const QDateTime value = edit->Value();
  // An empty or unreadable edit stops here, before a query can be built around an empty bound.
  if (!value.isValid()) throw Exception(QStringLiteral("详细：您所输入的日期时间错误！"));
  // Every part is zero-padded and the hour runs from 00 to 23, so five past seven in the evening
  // reads 19:05:00.
  return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TDBLookupComboboxEh *NewSiteFilterBox(QWidget *parent, const QString &name) {
  auto *box = new TDBLookupComboboxEh(parent);
  box->setObjectName(name);
  // Key and list field are the same, so the value stored is the very name shown.
  box->SetKeyField(QStringLiteral("SITE_NAME"));
  box->SetListField(QStringLiteral("SITE_NAME"));
  box->SetIndexField(QStringLiteral("site_code"));
  box->SetStyle(TLookupStyle::csDropDownEh);
  box->SetEditButtonVisible(true);
  box->SetDropDownShowTitles(true);
  box->SetDropDownColumns({{QStringLiteral("SITE_CODE"), QStringLiteral("网点编号"), 80},
                           {QStringLiteral("SITE_NAME"), QStringLiteral("网点名称"), 120},
                           {QStringLiteral("SUPERIOR_SITE"), QStringLiteral("所属网点"), 120}});
  box->setMinimumWidth(140);
  return box;
}

// Without the data module the box gets a null list source; call this again once the module exists.
void SetSiteList(TDBLookupComboboxEh *box) { box->SetListSource(dm_GlobalData ? dm_GlobalData->ds_allSite : nullptr); }
