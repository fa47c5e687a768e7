/*
 * Builds a grid with its data source and print component, and carries the grid's column widths and
 * order over from one opening of the window to the next. The first showEvent leads to WMCreate,
 * which loads the layout and adds the footers. WMDestroy saves the layout and can be reached from
 * the form's Destroying signal, from a deferred delete of the form or from the destructor; two
 * flags make each side run once. Between them, state changes of the data source lock and unlock
 * the grid through a handler that a window may replace.
 */
#include "framework/frame_DataView.h"

#include "common/pas_Func.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridDataModel.h"
#include "platform/grid/TPrintDBGridEh.h"
#include "platform/ini/TIniFile.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"
#include "framework/TIniPropStorageManEh.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The toolkit writes colours as $00BBGGRR.
QColor ColorFromTColor(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// Hidden columns are passed over, so a stored layout neither resizes nor moves them. Returns null
// when no visible column has the field.
TColumnEh *FirstVisibleColumnNamed(TDBGridEh *grid, const QString &name) {
  for (int i = 0; i < grid->ColumnCount(); ++i) {
    TColumnEh *column = grid->Column(i);
    if (column->Visible() && column->FieldName().compare(name, Qt::CaseInsensitive) == 0) return column;
  }
  return nullptr;
}

}  // namespace

TDataView::TDataView(QWidget *parent) : TFrame(parent) {
  setFont(QFont(QStringLiteral("宋体"), 9));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QLabel(QStringLiteral("在这里描述您下面的表的意义"), this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(16);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setVisible(false);
  layout->addWidget(Panel1);

  DS = new TDataSource(this);
  DS->setObjectName(QStringLiteral("DS"));

  DataViewGrid = new TDBGridEh(this);
  DataViewGrid->setObjectName(QStringLiteral("DataViewGrid"));
  DataViewGrid->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  DataViewGrid->SetAllowedOperations({});
  DataViewGrid->setFrameShape(QFrame::NoFrame);  // flat
  DataViewGrid->SetFooterRowCount(2);
  // The value is $FFDDDD: the low byte DD is red, the next DD green and the high FF blue, which
  // gives a pale blue.
  DataViewGrid->SetFooterColor(ColorFromTColor(16768477));
  DataViewGrid->SetOptions(TGridOption::dgEditing | TGridOption::dgTitles | TGridOption::dgIndicator |
                           TGridOption::dgColumnResize | TGridOption::dgColLines | TGridOption::dgRowLines |
                           TGridOption::dgTabs | TGridOption::dgConfirmDelete | TGridOption::dgMultiSelect);
  DataViewGrid->SetOptionsEh(TGridOptionEh::dghFixed3D | TGridOptionEh::dghHighlightFocus |
                             TGridOptionEh::dghClearSelection | TGridOptionEh::dghAutoSortMarking |
                             TGridOptionEh::dghMultiSortMarking | TGridOptionEh::dghEnterAsTab |
                             TGridOptionEh::dghTraceColSizing | TGridOptionEh::dghIncSearch |
                             TGridOptionEh::dghPreferIncSearch | TGridOptionEh::dghRowHighlight |
                             TGridOptionEh::dghDialogFind);
  DataViewGrid->SetDataSource(DS);
  layout->addWidget(DataViewGrid);

  DataViewPrint = new TPrintDBGridEh(this);
  DataViewPrint->setObjectName(QStringLiteral("DataViewPrint"));
  DataViewPrint->SetDBGridEh(DataViewGrid);
  DataViewPrint->LeftMargin = DataViewPrint->TopMargin = DataViewPrint->RightMargin =
      DataViewPrint->BottomMargin = 2;
  QFont bandFont(QStringLiteral("宋体"));
  bandFont.setPixelSize(14);
  DataViewPrint->PageFooter.Font = bandFont;
  DataViewPrint->PageFooter.LineType = TPrintDBGridEh::TLineType::ltSingle;
  bandFont.setBold(true);
  DataViewPrint->PageHeader.Font = bandFont;
  DataViewPrint->PageHeader.LineType = TPrintDBGridEh::TLineType::ltSingle;

  DataViewGrid->OnDrawColumnCell = [this](TDBGridEh *sender, QPainter *, const QRect &rect, int dataCol,
                                          TColumnEh *column, const TGridDrawState &state) {
    DataViewGridDrawColumnCell(sender, rect, dataCol, column, state);
  };
  DataViewGrid->OnTitleBtnClick = [this](TDBGridEh *sender, int aCol, TColumnEh *column) {
    DataViewGridTitleBtnClick(sender, aCol, column);
  };
  OnDSStateChange = [this](TDataSource *sender) { DSStateChange(sender); };
  // The call goes through the member at the time of the event, so a handler assigned later takes
  // effect without a new connection. An empty handler is skipped, and the grid is then no longer
  // locked during edits.
  connect(DS, &TDataSource::StateChange, this, [this] {
    if (OnDSStateChange) OnDSStateChange(DS);
  });

  // The form is not looked up yet; WMCreate installs the filter there if it is another widget than
  // the parent.
  if (parent) parent->installEventFilter(this);
}

// Last chance to save. The grid is a child widget and is deleted by the base class after this
// body, so its columns can still be read.
TDataView::~TDataView() { WMDestroy(); }

// Watches the parent for its size and the form for its deletion. Events are looked at and passed
// on, not swallowed.
bool TDataView::eventFilter(QObject *watched, QEvent *event) {
  // A window freed through the event loop still has all its parts here.
  if (watched == Form() && event->type() == QEvent::DeferredDelete) WMDestroy();
  // The frame fills its parent unless a layout places it.
  if (watched == parentWidget() && event->type() == QEvent::Resize && !parentWidget()->layout())
    setGeometry(parentWidget()->rect());
  return TFrame::eventFilter(watched, event);
}

void TDataView::showEvent(QShowEvent *event) {
  TFrame::showEvent(event);
  // The parent may already have its final size, with no further resize event to place the frame.
  if (parentWidget() && !parentWidget()->layout()) setGeometry(parentWidget()->rect());
  WMCreate();
}

// The nearest TForm above the frame, or else the top-level window. Null when the frame is itself
// the top-level window.
QWidget *TDataView::Form() const {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<TForm *>(w)) return w;
  return window() != this ? window() : nullptr;
}

QString TDataView::SectionName() const {
  // While the window is being freed its own parts are gone and the path would be cut short.
  return FDestroyed && !FSection.isEmpty() ? FSection : GetComponentPath(DataViewGrid);
}

// Without a storage manager the name is empty, and loading and saving both do nothing.
QString TDataView::IniFileName() const { return IniStorageManager ? IniStorageManager->IniFileName() : QString(); }

void TDataView::WMCreate() {
  if (FCreated) return;
  FCreated = true;
  // Taken while the parent chain is whole, since SectionName falls back on it during destruction.
  FSection = GetComponentPath(DataViewGrid);
  if (auto *form = qobject_cast<TForm *>(Form())) connect(form, &TForm::Destroying, this, &TDataView::WMDestroy);
  if (QWidget *form = Form(); form && form != parentWidget()) form->installEventFilter(this);
  // The layout goes first because it can change which column is leftmost, and the footers belong
  // to the first visible column with a field.
  LoadColumnLayout(IniFileName());
  for (int i = 0; i < DataViewGrid->ColumnCount(); ++i) {
    TColumnEh *column = DataViewGrid->Column(i);
    if (column->Visible() && !column->FieldName().isEmpty()) {
      // One call per footer row: the caption fills the first of the two rows and the count the
      // second.
      column->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("记录数"), Qt::AlignCenter);
      column->AddFooter(TFooterValueType::fvtCount, QString(), Qt::AlignCenter);
      break;
    }
  }
}

void TDataView::WMDestroy() {
  // A frame that was never shown has loaded no layout, so saving it would replace the operator's
  // stored widths with the defaults.
  if (!FCreated || FDestroyed) return;
  // Set before saving, so that SectionName uses the kept section and a second trigger during the
  // save returns at once.
  FDestroyed = true;
  // The destructor calls this too, and an exception leaving a destructor would end the program.
  try {
    SaveColumnLayout(IniFileName());
  } catch (const Exception &e) {
    // The window is on its way out: a box now would run the event loop inside its
    // deletion. It opens once the deletion is over; with the storage manager (freed at
    // unload) as its context it never outlives the plug-in's code.
    const QString text = QStringLiteral("详细：") + e.Message();
    QObject *context = IniStorageManager ? static_cast<QObject *>(IniStorageManager) : qApp;
    QMetaObject::invokeMethod(
        context, [text] { TMessageBoxService::Show(text, QStringLiteral("保存表格布局"), TMsgIcon::Warning); },
        Qt::QueuedConnection);
  }
}

// Titles become clickable as their cells are drawn, so columns added later are covered too. A
// column already set returns at the first test, which keeps repeated painting cheap.
void TDataView::DataViewGridDrawColumnCell(TDBGridEh *Sender, const QRect &, int, TColumnEh *Column,
                                           const TGridDrawState &) {
  if (!Column || Column->TitleButton() || !Column->Visible()) return;
  if (Sender->DataModel()->IsDataField(Column->FieldName())) Column->SetTitleButton(true);
}

void TDataView::DataViewGridTitleBtnClick(TDBGridEh *Sender, int, TColumnEh *) { Sender->clearSelection(); }

// While a record is edited, inserted or used as a search key the grid is disabled, so a click
// cannot move to another row. A null sender counts as inactive and unlocks the grid.
void TDataView::DSStateChange(TDataSource *Sender) {
  const TDataSetState state = Sender ? Sender->State() : dsInactive;
  if (state == dsEdit || state == dsInsert || state == dsSetKey) {
    DataViewGrid->setEnabled(false);
    return;
  }
  DataViewGrid->setEnabled(true);
  TClientDataSet *dataSet = Sender ? Sender->DataSet() : nullptr;
  if (dataSet && dataSet->ControlsDisabled()) dataSet->EnableControls();
}

// Works in two passes over the stored names, widths first and then positions. A missing file
// leaves the columns as the window set them up.
void TDataView::LoadColumnLayout(const QString &FileName) {
  if (FileName.isEmpty() || !QFileInfo::exists(FileName)) return;
  const TIniFile ini(FileName);
  const QString section = SectionName();
  QStringList names;
  SplitText(names, ini.ReadString(section, QStringLiteral("FieldIndex"), QString()), QStringLiteral(";"));
  for (const QString &name : names) {
    TColumnEh *column = FirstVisibleColumnNamed(DataViewGrid, name);
    if (!column) continue;
    // The width is stored under the field's own name. A missing entry reads as 0 and leaves the
    // present width alone.
    const int width = ini.ReadInteger(section, name, 0);
    // A negative width cannot be shown; it would only hide the column.
    if (width > 0) column->SetWidth(width);
  }
  // Counts the columns found, not the names read. A stored "A;B;C" whose B no longer exists puts A
  // at 0 and C at 1. Columns already placed lie below the counter, so later moves do not disturb
  // them.
  int counter = 0;
  for (const QString &name : names) {
    TColumnEh *column = FirstVisibleColumnNamed(DataViewGrid, name);
    if (!column) continue;
    column->SetIndex(counter);
    ++counter;
  }
}

void TDataView::SaveColumnLayout(const QString &FileName) {
  if (FileName.isEmpty()) return;
  // The layout file's folder is part of the station's installation; it is not made here.
  const QFileInfo file(FileName);
  if (!file.absoluteDir().exists())
    throw Exception(QStringLiteral("无法保存表格布局，文件夹不存在：%1").arg(file.absolutePath()));
  TIniFile ini(FileName);
  if (!ini.Problem().isEmpty()) return;  // told when read; never overwritten
  // One write for the whole section, not one per column.
  ini.BeginUpdate();
  const QString section = SectionName();
  QString list;
  // The columns are walked by index, so the list records their present order. TRUCK_NUMBER at
  // width 90 followed by WEIGHT at 70 is stored as "TRUCK_NUMBER;WEIGHT;" with one width entry for
  // each.
  for (int i = 0; i < DataViewGrid->ColumnCount(); ++i) {
    const TColumnEh *column = DataViewGrid->Column(i);
    // Columns skipped here are not erased from the file, so a hidden column keeps its earlier
    // width entry but loses its place in the list.
    if (!column->Visible() || column->FieldName().isEmpty() || column->TitleCaption().isEmpty()) continue;
    list += column->FieldName() + QLatin1Char(';');
    ini.WriteInteger(section, column->FieldName(), column->Width());
  }
  ini.WriteString(section, QStringLiteral("FieldIndex"), list);
  ini.EndUpdate();
}
