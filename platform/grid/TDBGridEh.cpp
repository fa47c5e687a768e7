/*
 * Extends a Qt table view into a data grid whose column objects hold the layout and whose model
 * follows the current record of a data set. FOwned keeps the columns by model section, FColumns by
 * display position, and the header and FColumns are copied to one another depending on which side
 * changed. FMovingSections marks header changes made by code and FSyncing marks current-cell or
 * record moves made by code, so the signals they raise start no second round. A user's move passes
 * through CurrentChanging to the data set; a data set move returns through SyncCurrentFromDataSet.
 * FSortMarked lists the sort keys by priority.
 */
#include "platform/grid/TDBGridEh.h"
#include "platform/ui/KeyDownHandler.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/grid/TGridCellDelegate.h"
#include "platform/grid/TGridDataModel.h"
#include "platform/grid/TGridFindDialog.h"
#include "platform/grid/TGridFooterBar.h"
#include "platform/grid/TGridFooterSums.h"
#include "platform/grid/TGridIndicator.h"
#include "platform/grid/TGridSelectionModel.h"
#include "platform/grid/TGridTitleHeader.h"
#include "platform/ui/TMessageBoxService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <set>

namespace {

// Up to two decimals, no trailing zeros: the way weights and fees are read at the station.
QString FormatNumber(double value) {
  // Fixed format gives two decimals, so 12.5 arrives as "12.50" and leaves as "12.5". For 100 the
  // text is "100.00": the zeros are cut back to the point, which stops the loop before the zeros
  // of the whole number, and then the point goes too.
  QString text = QString::number(value, 'f', 2);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  // A small negative such as -0.001 rounds to "-0.00" and is trimmed to "-0"; the sign would mean
  // nothing in a footer.
  if (text == QStringLiteral("-0")) text = QStringLiteral("0");
  return text;
}

}  // namespace

TDBGridEh::TDBGridEh(QWidget *parent)
    : QTableView(parent),
      FModel(std::make_unique<TGridDataModel>(this)),
      FOptions(TGridOption::dgEditing | TGridOption::dgTitles | TGridOption::dgIndicator |
               TGridOption::dgColumnResize | TGridOption::dgColLines | TGridOption::dgRowLines |
               TGridOption::dgTabs | TGridOption::dgConfirmDelete),
      FAllowedOperations(TDBGridEhAllowedOperation::alopInsertEh | TDBGridEhAllowedOperation::alopUpdateEh |
                         TDBGridEhAllowedOperation::alopDeleteEh | TDBGridEhAllowedOperation::alopAppendEh),
      FFooterColor(palette().color(QPalette::Window)) {
  FSums = std::make_unique<TGridFooterSums>(FModel.get());
  FFooterBar = new TGridFooterBar(this);
  FFooterBar->hide();
  FHeader = new TGridTitleHeader(this);
  setHorizontalHeader(FHeader);
  setVerticalHeader(new TGridIndicator(this));
  setModel(FModel.get());
  // This has to follow setModel, which installs a selection model of its own. setSelectionModel
  // does not delete the one it replaces, so that is done here.
  FSelection = new TGridSelectionModel(FModel.get(), this);
  QItemSelectionModel *old = selectionModel();
  setSelectionModel(FSelection);
  delete old;
  // CurrentChanging is given both cells and answers whether the move may go on.
  FSelection->OnCurrentChanging = [this](const QModelIndex &from, const QModelIndex &to) {
    return CurrentChanging(from, to);
  };
  setItemDelegate(new TGridCellDelegate(this));

  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setMinimumWidth(12);
  verticalHeader()->setFixedWidth(12);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Per pixel: per item, the last position would align the last row with the viewport's
  // bottom, under the footer rows.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Agrees with the initial FOptions, which lack dgMultiSelect; SetOptions switches the mode
  // later.
  setSelectionMode(QAbstractItemView::NoSelection);
  // A double click is not among the triggers, so it opens no editor; edit() tests against this
  // set.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  horizontalScrollBar()->setTracking(true);

  connect(FHeader, &TGridTitleHeader::TitleClicked, this, &TDBGridEh::OnTitleClicked);
  // The signal also fires for the moves ApplyColumnsToHeader makes. FColumns is then the source
  // being walked, and rebuilding it from a half-sorted header would lose the wanted order, hence
  // the flag.
  connect(FHeader, &QHeaderView::sectionMoved, this, [this](int, int, int) {
    if (FMovingSections) return;
    // The user dragged a title: the columns follow the header's new order.
    std::vector<TColumnEh *> order;
    for (int visual = 0; visual < FHeader->count(); ++visual)
      if (TColumnEh *column = ColumnBySection(FHeader->logicalIndex(visual))) order.push_back(column);
    FColumns = order;
    FFooterBar->update();
  });
  // Sizes set under FMovingSections come from the column, so just the remaining ones, such as a
  // user's drag, are copied back. The size of a hidden section is not taken, so FWidth keeps the
  // width to use when the column is shown again.
  connect(FHeader, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (!FMovingSections)
      if (TColumnEh *column = ColumnBySection(section)) {
        if (!FHeader->isSectionHidden(section)) column->FWidth = size;
      }
    FFooterBar->update();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, FFooterBar, [this] { FFooterBar->update(); });
  connect(FModel.get(), &TGridDataModel::DataReset, this, [this] { UpdateSumFields(true); });
  // Connected after setModel, so the view and header have done their own reset handling first. The
  // header then gets order, widths and visibility from the columns again before the current cell
  // is placed, as scrolling to that cell depends on the layout.
  connect(FModel.get(), &QAbstractItemModel::modelReset, this, [this] {
    ApplyColumnsToHeader();
    SyncCurrentFromDataSet();
  });
  connect(FModel.get(), &TGridDataModel::CurrentRowChanged, this, [this] { SyncCurrentFromDataSet(); });
  connect(FModel.get(), &TGridDataModel::StateChanged, this, [this] {
    verticalHeader()->viewport()->update();
    viewport()->update();
  });
  connect(FSums.get(), &TGridFooterSums::Changed, FFooterBar, [this] { FFooterBar->update(); });
  // Record counts are read from the data set when the footer text is asked for, so a changed
  // number of rows calls for a repaint.
  connect(FModel.get(), &QAbstractItemModel::rowsInserted, FFooterBar, [this] { FFooterBar->update(); });
  connect(FModel.get(), &QAbstractItemModel::rowsRemoved, FFooterBar, [this] { FFooterBar->update(); });
}

TDBGridEh::~TDBGridEh() {
  // The sums listen to the model; they go first.
  FSums.reset();
  // FModel is a member and is destroyed before the QTableView base, so the view lets go of it
  // while it still exists.
  setModel(nullptr);
}

TDataSource *TDBGridEh::DataSource() const { return FModel->DataSource(); }

void TDBGridEh::SetDataSource(TDataSource *source) { FModel->SetDataSource(source); }

// A column's section is its position in FOwned, where columns are appended and not reordered.
// Moving a column changes FColumns alone, so a section stays valid until ClearColumns. A section
// out of range gives null.
TColumnEh *TDBGridEh::ColumnBySection(int section) const {
  return section >= 0 && size_t(section) < FOwned.size() ? FOwned[size_t(section)].get() : nullptr;
}

// The search runs in display order: if two columns show the same field, the leftmost one is
// returned, hidden or not.
TColumnEh *TDBGridEh::ColumnByField(const QString &fieldName) const {
  for (TColumnEh *column : FColumns)
    if (column->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return column;
  return nullptr;
}

// The new column goes last both as section and on display. Its members are written directly
// because its setters would notify the grid about a column it does not hold yet. The grid owns the
// result, and the pointer is good until ClearColumns.
TColumnEh *TDBGridEh::AddColumn(const QString &fieldName, const QString &title, int width, bool visible) {
  const int section = int(FOwned.size());
  auto column = std::make_unique<TColumnEh>(this, section);
  column->FFieldName = fieldName;
  column->FTitleCaption = title;
  column->FWidth = width;
  column->FVisible = visible;
  TColumnEh *result = column.get();
  // Qt requires the column lists to change between the begin and end calls. ColumnsChanged comes
  // before the end call because views may question the model as soon as that is made.
  FModel->beginInsertColumns(QModelIndex(), section, section);
  FOwned.push_back(std::move(column));
  FColumns.push_back(result);
  FModel->ColumnsChanged();
  FModel->endInsertColumns();
  // The header has the new section only after endInsertColumns, so width and visibility are set
  // here. The flag keeps the resize from being taken for a user's drag.
  FMovingSections = true;
  FHeader->resizeSection(section, width);
  FHeader->setSectionHidden(section, !visible);
  FMovingSections = false;
  FHeader->TitlesChanged();
  UpdateSumFields();
  return result;
}

// FSortMarked and FColumns hold plain pointers to the objects in FOwned, so both are emptied
// before the columns are destroyed. Column pointers kept by callers are dead after this.
void TDBGridEh::ClearColumns() {
  FSortMarked.clear();
  FModel->beginResetModel();
  FColumns.clear();
  FOwned.clear();
  FModel->ColumnsChanged();
  FModel->endResetModel();
  UpdateSumFields();
  UpdateFooterGeometry();
}

// Gives the display position with hidden columns counted, or -1 for null or a column the grid does
// not hold.
int TDBGridEh::ColumnIndex(const TColumnEh *column) const {
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i] == column) return int(i);
  return -1;
}

// The index is the place the column has after the move, clamped to the existing positions. With A
// B C D, moving A to 2 first leaves B C D and then gives B C A D.
void TDBGridEh::MoveColumn(TColumnEh *column, int index) {
  const int from = ColumnIndex(column);
  if (from < 0) return;
  index = std::clamp(index, 0, ColumnCount() - 1);
  if (index == from) return;
  FColumns.erase(FColumns.begin() + from);
  FColumns.insert(FColumns.begin() + index, column);
  ApplyColumnsToHeader();
}

// Works from left to right: after step i the first i + 1 header positions are final, since a later
// section is moved leftwards to its place and shifts just those between. For header A B C and
// columns C A B, moving C from 2 to 0 already puts the other two right.
void TDBGridEh::ApplyColumnsToHeader() {
  FMovingSections = true;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TColumnEh *column = FColumns[i];
    const int visual = FHeader->visualIndex(column->Section());
    // A section the header does not have yet has no visual index and is passed over.
    if (visual < 0) continue;
    if (visual != int(i)) FHeader->moveSection(visual, int(i));
    FHeader->setSectionHidden(column->Section(), !column->Visible());
    if (column->Visible()) FHeader->resizeSection(column->Section(), column->Width());
  }
  FMovingSections = false;
  FHeader->TitlesChanged();
  UpdateFooterGeometry();
  FFooterBar->update();
}

// The current index carries a model section, which is turned into a display position here; -1
// means no current cell.
int TDBGridEh::SelectedIndex() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return -1;
  return ColumnIndex(ColumnBySection(current.column()));
}

TColumnEh *TDBGridEh::SelectedColumn() const {
  const int index = SelectedIndex();
  return index >= 0 ? Column(index) : nullptr;
}

// FSyncing makes CurrentChanging agree at once and silences currentChanged, so neither OnColExit
// nor OnColEnter runs. Without a current record the cell is placed in row 0 and the data set is
// not moved.
void TDBGridEh::SetSelectedIndex(int index) {
  if (index < 0 || index >= ColumnCount()) return;
  const int row = std::max(CurrentRow(), 0);
  if (row >= FModel->rowCount()) return;
  FSyncing = true;
  FSelection->setCurrentIndex(FModel->index(row, Column(index)->Section()), QItemSelectionModel::NoUpdate);
  FSyncing = false;
}

int TDBGridEh::CurrentRow() const { return FModel->CurrentRow(); }

void TDBGridEh::SetOptions(TGridOptions options) {
  FOptions = options;
  FHeader->setVisible(options & TGridOption::dgTitles);
  verticalHeader()->setVisible(options & TGridOption::dgIndicator);
  // The view has one switch for its grid lines, so either line option turns it on.
  setShowGrid((options & TGridOption::dgColLines) || (options & TGridOption::dgRowLines));
  setTabKeyNavigation(options & TGridOption::dgTabs);
  FHeader->setSectionResizeMode((options & TGridOption::dgColumnResize) ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
  setSelectionMode((options & TGridOption::dgMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::NoSelection);
  UpdateFooterGeometry();
}

void TDBGridEh::SetOptionsEh(TGridOptionsEh options) {
  FOptionsEh = options;
  viewport()->update();
}

// Negative counts are taken as 0, which hides the footer bar. The count belongs to the grid and is
// independent of how many footers a column has.
void TDBGridEh::SetFooterRowCount(int rows) {
  FFooterRowCount = std::max(rows, 0);
  UpdateFooterGeometry();
}

void TDBGridEh::SetFooterColor(const QColor &color) {
  FFooterColor = color;
  FFooterBar->update();
}

// The column must not be null; FooterText checks that before it calls.
double TDBGridEh::FooterSum(const TColumnEh *column) const {
  return FSums->Sum(FModel->FieldIndex(column->FieldName()));
}

// A column may have fewer footers than the grid has footer rows, so a row beyond its own gives an
// empty text. A sum is blank without active data, while a count shows 0.
QString TDBGridEh::FooterText(const TColumnEh *column, int row) const {
  if (!column || row < 0 || row >= column->FooterCount()) return {};
  const TColumnFooterEh &footer = column->Footer(row);
  switch (footer.ValueType) {
    case TFooterValueType::fvtNon: return {};
    case TFooterValueType::fvtStaticText: return footer.Value;
    // Records: a row being inserted is none until it is posted.
    case TFooterValueType::fvtCount:
      return QString::number(FModel->Active() ? FModel->DataSet()->RecordCount() : 0);
    case TFooterValueType::fvtSum: return FModel->Active() ? FormatNumber(FooterSum(column)) : QString();
  }
  return {};
}

// Collects the field indexes to be summed from the footers as they are now. The set holds a field
// once even if two columns sum it. When SetFields returns true, no Recount follows, whatever the
// argument.
void TDBGridEh::UpdateSumFields(bool recount) {
  std::set<int> fields;
  for (const TColumnEh *column : FColumns)
    for (int i = 0; i < column->FooterCount(); ++i)
      if (column->Footer(i).ValueType == TFooterValueType::fvtSum) {
        // A field the data does not have gives a negative index and is left out.
        const int field = FModel->FieldIndex(column->FieldName());
        if (field >= 0) fields.insert(field);
      }
  // Field indexes change with the data; a reset needs a full count even for known fields.
  if (!FSums->SetFields(fields) && recount) FSums->Recount();
}

// Translates a viewport x into one of the footer bar, which starts further left, under the
// indicator. With the 12 pixel indicator visible the offset is 12, without it 0.
int TDBGridEh::FooterLeftOffset() const {
  return viewport()->geometry().left() - FFooterBar->geometry().left();
}

void TDBGridEh::UpdateFooterGeometry() {
  updateGeometries();
  FFooterBar->update();
}

// The footer rows lie over the bottom of the viewport; the vertical range and scrollTo make
// room for them, so the last rows can still be brought into view above them.
void TDBGridEh::updateGeometries() {
  // The base range ignores the footers and would clamp a position near the end.
  const int value = verticalScrollBar()->value();
  // Has to run before the geometry is read, since it places the headers and thereby the viewport.
  QTableView::updateGeometries();
  if (!FFooterBar) return;
  const int height = FFooterRowCount * FFooterBar->RowHeight();
  const QRect view = viewport()->geometry();
  const int indicator = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
  // QRect::bottom() is the last row of pixels inside, hence the + 1. A viewport from y 20 with
  // height 300 ends at 319; a 40 pixel footer starts at 280 and ends at 319 too.
  FFooterBar->setGeometry(view.left() - indicator, view.bottom() - height + 1, view.width() + indicator, height);
  FFooterBar->setVisible(height > 0);
  FFooterBar->raise();
  if (height > 0) {
    // Kept at 1 or more so that the page step stays positive when the footers are taller than the
    // viewport.
    const int visible = std::max(view.height() - height, 1);
    // With 1000 pixels of rows, a 300 pixel viewport and 40 of footers, 260 are visible and the
    // range ends at 740. There the last row ends at 1000 - 740 = 260, just above the footers.
    verticalScrollBar()->setRange(0, std::max(verticalHeader()->length() - visible, 0));
    verticalScrollBar()->setPageStep(visible);
    // Restored once the wider range is set; the scroll bar clamps it if the rows have become
    // fewer.
    verticalScrollBar()->setValue(value);
  }
}

void TDBGridEh::scrollTo(const QModelIndex &index, ScrollHint hint) {
  // The base class counts the strip under the footers as visible, so its result is corrected
  // below, from the cell's position after this scroll.
  QTableView::scrollTo(index, hint);
  if (!index.isValid() || FFooterRowCount == 0) return;
  const int limit = viewport()->height() - FFooterRowCount * FFooterBar->RowHeight();
  const QRect rect = visualRect(index);
  // With the limit at 260 and a cell ending at 279, the view scrolls by 279 - 260 + 1 = 20 and the
  // cell ends at 259, the last free pixel.
  if (rect.bottom() >= limit) verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.bottom() - limit + 1);
}

void TDBGridEh::resizeEvent(QResizeEvent *event) {
  QTableView::resizeEvent(event);
  UpdateFooterGeometry();
}

// With layout set, titles and footer place are worked out again; otherwise a repaint is enough.
void TDBGridEh::ColumnChanged(TColumnEh *, bool layout) {
  if (layout) {
    FHeader->TitlesChanged();
    UpdateFooterGeometry();
  }
  FHeader->viewport()->update();
  viewport()->update();
}

// ColumnsChanged goes first, as UpdateSumFields asks the model for field indexes under the new
// name.
void TDBGridEh::ColumnFieldChanged(TColumnEh *) {
  FModel->ColumnsChanged();
  UpdateSumFields();
  viewport()->update();
}

// A hidden column just keeps the new width; ColumnVisibleChanged hands it to the header when the
// column is shown.
void TDBGridEh::ColumnWidthChanged(TColumnEh *column) {
  if (!column->Visible()) return;
  FMovingSections = true;
  FHeader->resizeSection(column->Section(), column->Width());
  FMovingSections = false;
}

void TDBGridEh::ColumnVisibleChanged(TColumnEh *column) {
  FMovingSections = true;
  FHeader->setSectionHidden(column->Section(), !column->Visible());
  if (column->Visible()) FHeader->resizeSection(column->Section(), column->Width());
  FMovingSections = false;
  FHeader->TitlesChanged();
  FFooterBar->update();
}

void TDBGridEh::ColumnFootersChanged(TColumnEh *) {
  UpdateSumFields();
  FFooterBar->update();
}

// The handler gets the display position together with the column, not the model section.
void TDBGridEh::DrawColumnCell(QPainter *painter, const QRect &rect, int section, const TGridDrawState &state) {
  if (!OnDrawColumnCell) return;
  TColumnEh *column = ColumnBySection(section);
  OnDrawColumnCell(this, painter, rect, ColumnIndex(column), column, state);
}

bool TDBGridEh::CanEditCell(int section) const {
  const TColumnEh *column = ColumnBySection(section);
  if (!column || FReadOnly || !(FOptions & TGridOption::dgEditing) || column->ReadOnly()) return false;
  if (!FModel->Active() || FModel->FieldIndex(column->FieldName()) < 0) return false;
  // Without alopUpdateEh a cell can still be edited while the record is already in an editing
  // state.
  return (FAllowedOperations & TDBGridEhAllowedOperation::alopUpdateEh) || FModel->Editing();
}

// ---- sorting ----

void TDBGridEh::OnTitleClicked(int section, Qt::KeyboardModifiers modifiers) {
  TColumnEh *column = ColumnBySection(section);
  if (!column || !column->TitleButton()) return;
  ClickTitle(column, modifiers & Qt::ControlModifier);
}

// Marks are changed first, then OnTitleBtnClick is called and the sort comes last, so the handler
// sees the new marks and can still alter them before ApplySort reads them. Without
// dghAutoSortMarking a click does nothing but call the handler.
void TDBGridEh::ClickTitle(TColumnEh *column, bool ctrl) {
  if (!column || !column->TitleButton()) return;
  if (FOptionsEh & TGridOptionEh::dghAutoSortMarking) {
    const bool multi = ctrl && (FOptionsEh & TGridOptionEh::dghMultiSortMarking);
    const TSortMarker marker = column->SortMarker();
    if (multi) {
      // Ctrl+click turns a column within the sort: ascending, descending, then out of it.
      if (marker == TSortMarker::smNone) {
        column->FSortMarker = TSortMarker::smAscending;
        FSortMarked.push_back(column);
      } else if (marker == TSortMarker::smAscending) {
        column->FSortMarker = TSortMarker::smDescending;
      } else {
        column->FSortMarker = TSortMarker::smNone;
        // The result of find is erased unchecked: a column is in FSortMarked exactly when its
        // marker is not smNone. The other methods that change marks must keep this so.
        FSortMarked.erase(std::find(FSortMarked.begin(), FSortMarked.end(), column));
      }
    } else {
      for (TColumnEh *other : FSortMarked)
        if (other != column) other->FSortMarker = TSortMarker::smNone;
      // Plain clicks turn an unmarked column ascending, then descending, then ascending again,
      // without going back to unsorted. A column out of a multi-column sort turns the same way and
      // stays as the sole key.
      column->FSortMarker =
          marker == TSortMarker::smAscending ? TSortMarker::smDescending : TSortMarker::smAscending;
      FSortMarked.assign(1, column);
    }
    RenumberSortMarks();
  }
  if (OnTitleBtnClick) OnTitleBtnClick(this, ColumnIndex(column), column);
  if (FOptionsEh & TGridOptionEh::dghAutoSortMarking) ApplySort();
}

// The column must not be null. If it is already marked it keeps its place among the keys: with A
// before B, changing A to descending with keepOthers leaves A first. A new key goes to the end,
// and smNone takes the column out.
void TDBGridEh::SetSortMarker(TColumnEh *column, TSortMarker marker, bool keepOthers) {
  if (!keepOthers) {
    for (TColumnEh *other : FSortMarked)
      if (other != column) other->FSortMarker = TSortMarker::smNone;
    FSortMarked.erase(std::remove_if(FSortMarked.begin(), FSortMarked.end(),
                                     [column](TColumnEh *c) { return c != column; }),
                      FSortMarked.end());
  }
  auto it = std::find(FSortMarked.begin(), FSortMarked.end(), column);
  if (marker == TSortMarker::smNone) {
    if (it != FSortMarked.end()) FSortMarked.erase(it);
  } else if (it == FSortMarked.end()) {
    FSortMarked.push_back(column);
  }
  column->FSortMarker = marker;
  RenumberSortMarks();
  ApplySort();
}

// The order of the list is the priority of the keys. Null columns and smNone entries are skipped,
// and of a repeated column the first entry counts. Setting the marks together costs one sort
// instead of one for each.
void TDBGridEh::SetSortMarks(const std::vector<std::pair<TColumnEh *, TSortMarker>> &marks) {
  for (TColumnEh *column : FSortMarked) column->FSortMarker = TSortMarker::smNone;
  FSortMarked.clear();
  for (const auto &[column, marker] : marks) {
    if (!column || marker == TSortMarker::smNone ||
        std::find(FSortMarked.begin(), FSortMarked.end(), column) != FSortMarked.end())
      continue;
    column->FSortMarker = marker;
    FSortMarked.push_back(column);
  }
  RenumberSortMarks();
  ApplySort();
}

// The empty key list is still passed to the model's Sort, and SortChanged is still emitted if the
// data is active.
void TDBGridEh::ClearSortMarks() {
  for (TColumnEh *column : FSortMarked) column->FSortMarker = TSortMarker::smNone;
  FSortMarked.clear();
  RenumberSortMarks();
  ApplySort();
}

// Columns that just left the sort are no longer in FSortMarked, so the numbers are cleared over
// FOwned first. With B and then A marked, B gets 1, A gets 2 and the rest 0.
void TDBGridEh::RenumberSortMarks() {
  for (auto &owned : FOwned) owned->FSortIndex = 0;
  for (size_t i = 0; i < FSortMarked.size(); ++i) FSortMarked[i]->FSortIndex = int(i) + 1;
  FHeader->viewport()->update();
}

void TDBGridEh::ApplySort() {
  // Without active data the marks stay as set, but nothing is sorted and SortChanged is not
  // emitted.
  if (!FModel->Active()) return;
  std::vector<std::pair<QString, bool>> fields;
  for (const TColumnEh *column : FSortMarked)
    fields.emplace_back(column->FieldName(), column->SortMarker() == TSortMarker::smDescending);
  FModel->Sort(fields);
  Q_EMIT SortChanged();
}

// ---- selection ----

std::vector<int> TDBGridEh::SelectedRows() const {
  // Ranges come in no fixed order and may share rows, so the list is sorted and freed of
  // duplicates: 4-5, 1-2 and 5-6 give 1, 2, 4, 5, 6.
  std::vector<int> rows;
  for (const QItemSelectionRange &range : FSelection->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// The Rows flag widens the index in column 0 to the whole row, which is why a column must exist.
// Other selected rows stay as they are.
void TDBGridEh::SelectRow(int row, bool selected) {
  if (row < 0 || row >= FModel->rowCount() || FModel->columnCount() == 0) return;
  FSelection->select(FModel->index(row, 0), (selected ? QItemSelectionModel::Select
                                                      : QItemSelectionModel::Deselect) |
                                                QItemSelectionModel::Rows);
}

// ---- rows ----

int TDBGridEh::RowCount() const { return FModel->rowCount(); }

QString TDBGridEh::DisplayText(int row, const TColumnEh *column) const {
  return column ? FModel->DisplayText(row, column->Section()) : QString();
}

int TDBGridEh::FirstVisibleColumnSection() const {
  for (const TColumnEh *column : FColumns)
    if (column->Visible()) return column->Section();
  return -1;
}

// Carries a record move over to the view. When CurrentChanging itself moved the record, FSyncing
// is set and the signal ends here; the cell is on its way already.
void TDBGridEh::SyncCurrentFromDataSet() {
  if (FSyncing) return;
  const int row = FModel->CurrentRow();
  if (row < 0 || row >= FModel->rowCount()) {
    viewport()->update();
    return;
  }
  // The row changes but the column stays; the first visible column is used when there was no
  // current cell, and section 0 if all are hidden.
  int section = currentIndex().isValid() ? currentIndex().column() : FirstVisibleColumnSection();
  if (section < 0) section = 0;
  if (section >= FModel->columnCount()) return;
  const QModelIndex target = FModel->index(row, section);
  // Without the flag this would count as a user's move, run the column handlers and move the data
  // set again.
  FSyncing = true;
  if (currentIndex() != target) FSelection->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
  FSyncing = false;
  scrollTo(target);
  viewport()->update();
  verticalHeader()->viewport()->update();
}

// Carries a cell move over to the data set, in a fixed order: commit the editor, ask OnColExit,
// then move the record. Returning false refuses the move. Moves within a column do not call
// OnColExit.
bool TDBGridEh::CurrentChanging(const QModelIndex &from, const QModelIndex &to) {
  if (FSyncing || !to.isValid()) return true;
  // The column-exit handler reads the record: what the open editor holds goes in first.
  if (QWidget *editor = FocusedEditor()) commitData(editor);
  if (from.isValid() && from.column() != to.column() && OnColExit) {
    bool allow = true;
    try {
      OnColExit(this, allow);
    } catch (...) {
      viewport()->update();
      throw;
    }
    if (!allow) {
      viewport()->update();
      return false;
    }
  }
  if (to.row() != FModel->CurrentRow()) {
    // MoveToRow signals the new record back to SyncCurrentFromDataSet, which must ignore it. The
    // flag is cleared on an exception too, or later record moves would no longer reach the view.
    FSyncing = true;
    try {
      FModel->MoveToRow(to.row());
    } catch (...) {
      FSyncing = false;
      throw;
    }
    FSyncing = false;
  }
  return true;
}

void TDBGridEh::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous);
  viewport()->update();
  verticalHeader()->viewport()->update();
  // The first current cell has no valid predecessor and so raises no OnColEnter. Staying in the
  // column keeps the search text, which lets incremental search move between rows while the user
  // types.
  if (!FSyncing && current.isValid() && previous.isValid() && current.column() != previous.column()) {
    FIncText.clear();
    if (OnColEnter) OnColEnter(this);
  }
}

bool TDBGridEh::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
  if (!index.isValid()) return false;
  // With an editor open the base class decides. AllEditTriggers is what Qt's edit(index) passes,
  // so a request made by code goes through the checks below, except the one on triggers.
  if (state() == QAbstractItemView::EditingState && trigger != QAbstractItemView::AllEditTriggers)
    return QTableView::edit(index, trigger, event);
  // The view asks on every current change too; only a trigger in use may start editing.
  if (trigger != QAbstractItemView::AllEditTriggers && !(editTriggers() & trigger)) return false;
  if (!CanEditCell(index.column())) return false;
  // Arrow and function keys carry no printable text and must not open an editor.
  if (trigger == QAbstractItemView::AnyKeyPressed && event && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
  }
  // StartEdit takes no row and works on the current record, so a cell of another row is refused.
  // It is called before the editor opens, so that the editor works on a record already in its
  // editing state.
  if (index.row() != FModel->CurrentRow()) return false;
  if (!FModel->Editing()) FModel->StartEdit();
  return QTableView::edit(index, trigger, event);
}

void TDBGridEh::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
  // The delegate's queued close after Enter finds the editor closed already.
  if (state() != QAbstractItemView::EditingState || !editor || editor->parentWidget() != viewport()) return;
  QTableView::closeEditor(editor, hint);
  // SubmitModelCache is the hint keyPressEvent passes for Enter. The editor is closed before the
  // current cell moves on; other hints are left to the base class.
  if (hint == QAbstractItemDelegate::SubmitModelCache && (FOptionsEh & TGridOptionEh::dghEnterAsTab))
    EnterAsTab(false);
}

void TDBGridEh::focusOutEvent(QFocusEvent *event) {
  FIncText.clear();
  QTableView::focusOutEvent(event);
}

// The focus may sit in a child of the editor, so the search climbs to the widget directly under
// the viewport. It gives null when the focus is elsewhere, even if an editor is open.
QWidget *TDBGridEh::FocusedEditor() const {
  if (state() != QAbstractItemView::EditingState) return nullptr;
  for (QWidget *w = QApplication::focusWidget(); w && w != viewport(); w = w->parentWidget())
    if (w->parentWidget() == viewport()) return w;
  return nullptr;
}

// Goes to the next or previous visible column, wrapping into the neighbouring row. With 3 columns,
// leaving position 2 of row 4 makes the index 3, which becomes position 0 of row 5. At either end
// of the rows it returns false and the cell stays.
bool TDBGridEh::EnterAsTab(bool backwards) {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return false;
  int index = ColumnIndex(ColumnBySection(current.column()));
  int row = current.row();
  // A visible column turns up within one round of the columns, so the bound matters when they are
  // all hidden and the loop would otherwise run on through the rows.
  for (int step = 0; step < ColumnCount() * 2 + 2; ++step) {
    index += backwards ? -1 : 1;
    if (index >= ColumnCount()) {
      if (row + 1 >= FModel->rowCount()) return false;
      ++row;
      index = 0;
    } else if (index < 0) {
      if (row == 0) return false;
      --row;
      index = ColumnCount() - 1;
    }
    if (Column(index)->Visible()) {
      setCurrentIndex(FModel->index(row, Column(index)->Section()));
      return true;
    }
  }
  return false;
}

// ---- keys ----

void TDBGridEh::keyPressEvent(QKeyEvent *event) {
  // OnKeyDown comes before the grid's own keys and can take the event away from them.
  if (KeyDownConsumed(OnKeyDown, this, event)) return;
  // Keys of the number pad carry KeypadModifier; without removing it, Enter there would not count
  // as unmodified.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->matches(QKeySequence::Find) && (FOptionsEh & TGridOptionEh::dghDialogFind)) {
    ShowFindDialog();
    return;
  }
  if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
    DeleteCurrentRecord();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
    // Enter from an open editor: its text goes into the record before anything moves.
    if (QWidget *editor = FocusedEditor()) {
      commitData(editor);
      closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
      return;
    }
    if (FOptionsEh & TGridOptionEh::dghEnterAsTab) {
      EnterAsTab(false);
      return;
    }
    // If the cell refuses to open, the key goes on to the base class.
    if (currentIndex().isValid() && edit(currentIndex(), QAbstractItemView::EditKeyPressed, event)) return;
  }
  if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && FModel->Editing()) {
    FModel->CancelEdit();
    return;
  }
  const QString text = event->text();
  // Ctrl and Alt combinations are commands even if they carry text; Shift is allowed, for
  // capitals.
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(mods & (Qt::ControlModifier | Qt::AltModifier));
  if (printable && (FOptionsEh & TGridOptionEh::dghIncSearch) && currentIndex().isValid()) {
    // Typing into a cell that can be edited edits it; elsewhere it searches.
    if (!CanEditCell(currentIndex().column())) {
      // A pause of more than 1500 ms starts a new search: "a" and "b" typed quickly look for "ab",
      // typed slowly for "a" and then "b".
      if (!FIncTimer.isValid() || FIncTimer.elapsed() > 1500) FIncText.clear();
      FIncTimer.start();
      // FIncText grows only on a match. After "ab" was found and "x" failed with a beep, typing
      // "c" in time looks for "abc".
      if (!IncrementalSearch(FIncText + text)) QApplication::beep();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void TDBGridEh::mouseDoubleClickEvent(QMouseEvent *event) {
  QTableView::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick(this);
}

// ---- search ----

bool TDBGridEh::IncrementalSearch(const QString &text) {
  // The leading sort column is searched if there is one, where rows with the same beginning stand
  // together; otherwise the selected column.
  const TColumnEh *column = !FSortMarked.empty() ? FSortMarked.front() : SelectedColumn();
  if (!column || text.isEmpty()) return false;
  const int rows = FModel->rowCount();
  // The current row is tried first, so a longer text can stay on the row it already matches. With
  // 5 rows and row 3 current the order is 3, 4, then 0, 1, 2.
  const int start = std::max(CurrentRow(), 0);
  for (int pass = 0; pass < 2; ++pass)
    for (int row = pass == 0 ? start : 0; row < (pass == 0 ? rows : start); ++row)
      if (DisplayText(row, column).startsWith(text, Qt::CaseInsensitive)) {
        FIncText = text;
        // The cell stays in its own column even if another is searched; a change of column would
        // make currentChanged clear the text just stored.
        const int section = currentIndex().isValid() ? currentIndex().column() : column->Section();
        setCurrentIndex(FModel->index(row, section));
        return true;
      }
  return false;
}

// Looks through display texts without regard to case, row by row and within a row in display
// order, and makes the first match current. fromStart demands a match at the beginning of the
// text.
bool TDBGridEh::FindText(const QString &text, bool allColumns, bool fromStart, bool next) {
  if (text.isEmpty() || !FModel->Active()) return false;
  std::vector<const TColumnEh *> columns;
  if (allColumns) {
    for (const TColumnEh *column : FColumns)
      if (column->Visible()) columns.push_back(column);
  } else if (const TColumnEh *column = SelectedColumn()) {
    columns.push_back(column);
  }
  const int rows = FModel->rowCount();
  if (rows == 0 || columns.empty()) return false;
  const int start = std::max(CurrentRow(), 0);
  // Wraps around the end of the rows. With 5 rows and row 3 current, next visits 4, 0, 1, 2, 3, so
  // the current row comes last and a lone match is found again; without next the search begins at
  // row 3 itself.
  for (int i = next ? 1 : 0; i <= rows; ++i) {
    const int row = (start + i) % rows;
    for (const TColumnEh *column : columns) {
      const QString value = DisplayText(row, column);
      if (fromStart ? value.startsWith(text, Qt::CaseInsensitive) : value.contains(text, Qt::CaseInsensitive)) {
        setCurrentIndex(FModel->index(row, column->Section()));
        return true;
      }
    }
  }
  return false;
}

TGridFindDialog *TDBGridEh::ShowFindDialog() {
  // Made on first use and shown again on later calls.
  if (!FFindDialog) FFindDialog = new TGridFindDialog(this);
  FFindDialog->show();
  FFindDialog->raise();
  FFindDialog->TextEdit()->setFocus();
  return FFindDialog;
}

// The conditions are tested before the question, so nobody is asked to confirm a deletion that is
// not allowed. False means nothing was deleted, be it by a rule, for lack of rows or by the user's
// answer.
bool TDBGridEh::DeleteCurrentRecord() {
  if (FReadOnly || !(FAllowedOperations & TDBGridEhAllowedOperation::alopDeleteEh) || !FModel->Active() ||
      FModel->rowCount() == 0)
    return false;
  if (FOptions & TGridOption::dgConfirmDelete) {
    const TMsgResult answer =
        TMessageBoxService::Show(QStringLiteral("删除当前记录吗？"), QStringLiteral("提示"), TMsgIcon::Question,
                                 TMsgButtons::OKCancel, TMsgResult::Cancel);
    if (answer != TMsgResult::OK) return false;
  }
  FModel->DeleteCurrent();
  return true;
}
