#include "records/RecordFilters.h"

#include "data/udm_GlobalData.h"
#include "platform/base/Exception.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

QLabel *AddLabel(QWidget *parent, QBoxLayout *layout, const QString &caption) {
  auto *label = new QLabel(caption, parent);
  layout->addWidget(label);
  return label;
}

QGroupBox *NewPeriodBox(QWidget *parent, const QString &name, const QString &caption, TDBDateTimeEditEh *&start,
                        TDBDateTimeEditEh *&end) {
  auto *box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(6, 2, 6, 2);
  AddLabel(box, layout, QStringLiteral("开始"));
  start = new TDBDateTimeEditEh(box);
  start->setObjectName(QStringLiteral("DBDateTimeEditEh1"));
  start->setMinimumWidth(130);
  layout->addWidget(start);
  AddLabel(box, layout, QStringLiteral("结束"));
  end = new TDBDateTimeEditEh(box);
  end->setObjectName(QStringLiteral("DBDateTimeEditEh2"));
  end->setMinimumWidth(130);
  layout->addWidget(end);
  return box;
}

void SetTodayPeriod(TDBDateTimeEditEh *start, TDBDateTimeEditEh *end) {
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  start->SetText(today + QStringLiteral(" 00:00:00"));
  end->SetText(today + QStringLiteral(" 23:59:59"));
}

QString PeriodBound(const TDBDateTimeEditEh *edit) {
  const QDateTime value = edit->Value();
  if (!value.isValid()) throw Exception(QStringLiteral("详细：您所输入的日期时间错误！"));
  return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TDBLookupComboboxEh *NewSiteFilterBox(QWidget *parent, const QString &name) {
  auto *box = new TDBLookupComboboxEh(parent);
  box->setObjectName(name);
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

void SetSiteList(TDBLookupComboboxEh *box) { box->SetListSource(dm_GlobalData ? dm_GlobalData->ds_allSite : nullptr); }
