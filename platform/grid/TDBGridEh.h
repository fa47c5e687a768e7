#pragma once

#include "platform/grid/TColumnEh.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFlags>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TDataSource;
class TGridDataModel;
class TGridFindDialog;
class TGridFooterBar;
class TGridFooterSums;
class TGridSelectionModel;
class TGridTitleHeader;

enum class TGridOption : unsigned {
  dgEditing = 1u << 0,
  dgTitles = 1u << 1,
  dgIndicator = 1u << 2,
  dgColumnResize = 1u << 3,
  dgColLines = 1u << 4,
  dgRowLines = 1u << 5,
  dgTabs = 1u << 6,
  dgConfirmDelete = 1u << 7,
  dgMultiSelect = 1u << 8,
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

enum class TGridOptionEh : unsigned {
  dghFixed3D = 1u << 0,
  dghHighlightFocus = 1u << 1,
  dghClearSelection = 1u << 2,
  dghAutoSortMarking = 1u << 3,
  dghMultiSortMarking = 1u << 4,
  dghEnterAsTab = 1u << 5,
  dghTraceColSizing = 1u << 6,
  dghIncSearch = 1u << 7,
  dghPreferIncSearch = 1u << 8,
  dghRowHighlight = 1u << 9,
  dghDialogFind = 1u << 10,
};
Q_DECLARE_FLAGS(TGridOptionsEh, TGridOptionEh)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptionsEh)

enum class TDBGridEhAllowedOperation : unsigned {
  alopInsertEh = 1u << 0,
  alopUpdateEh = 1u << 1,
  alopDeleteEh = 1u << 2,
  alopAppendEh = 1u << 3,
};
Q_DECLARE_FLAGS(TDBGridEhAllowedOperations, TDBGridEhAllowedOperation)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridEhAllowedOperations)

struct TGridDrawState {
  bool Selected = false;  // the current cell
  bool Focused = false;   // the grid has the focus
  bool RowSelected = false;
  int Row = -1;  // the dataset's row the cell shows
};

// The data grid: a lazy view over the dataset of a TDataSource. Rows are read from the
// dataset as they are painted; nothing is copied per row. Columns (display order = their
// order here) name a field each; footers show texts, sums and record counts kept current as
// rows change; title buttons sort the dataset by local indexes.
class TDBGridEh : public QTableView {
  Q_OBJECT

public:
  explicit TDBGridEh(QWidget *parent = nullptr);
  ~TDBGridEh() override;

  TDataSource *DataSource() const;
  void SetDataSource(TDataSource *source);

  // Columns, in display order.
  int ColumnCount() const { return int(FColumns.size()); }
  TColumnEh *Column(int index) const { return FColumns.at(size_t(index)); }
  TColumnEh *ColumnBySection(int section) const;
  TColumnEh *ColumnByField(const QString &fieldName) const;  // first, letter case ignored
  TColumnEh *AddColumn(const QString &fieldName = {}, const QString &title = {}, int width = 64,
                       bool visible = true);
  void ClearColumns();
  int ColumnIndex(const TColumnEh *column) const;
  void MoveColumn(TColumnEh *column, int index);

  // The current column (display index) and the current row (position in the dataset's order).
  int SelectedIndex() const;
  void SetSelectedIndex(int index);
  TColumnEh *SelectedColumn() const;
  int CurrentRow() const;
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
  // Whether a cell editor is open.
  bool EditorOpen() const { return state() == QAbstractItemView::EditingState; }

  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions options);
  TGridOptionsEh OptionsEh() const { return FOptionsEh; }
  void SetOptionsEh(TGridOptionsEh options);
  TDBGridEhAllowedOperations AllowedOperations() const { return FAllowedOperations; }
  void SetAllowedOperations(TDBGridEhAllowedOperations operations) { FAllowedOperations = operations; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

  int FooterRowCount() const { return FFooterRowCount; }
  void SetFooterRowCount(int rows);
  QColor FooterColor() const { return FFooterColor; }
  void SetFooterColor(const QColor &color);
  // The text footer `row` of `column` shows now.
  QString FooterText(const TColumnEh *column, int row) const;
  // The current sum of a column's field over all records; NULLs count as 0.
  double FooterSum(const TColumnEh *column) const;

  // Sorting by title clicks. The marked columns in marking order; the dataset follows them.
  int SortMarkedCount() const { return int(FSortMarked.size()); }
  TColumnEh *SortMarkedColumn(int i) const { return FSortMarked.at(size_t(i)); }
  // What a click on the title of `column` does (Ctrl: add to or turn within a multi-sort).
  void ClickTitle(TColumnEh *column, bool ctrl);
  void SetSortMarker(TColumnEh *column, TSortMarker marker, bool keepOthers = false);
  // Replaces every mark at once, in this order, and sorts once.
  void SetSortMarks(const std::vector<std::pair<TColumnEh *, TSortMarker>> &marks);
  void ClearSortMarks();

  // Multi-select: the selected rows, as positions in the dataset's current order.
  std::vector<int> SelectedRows() const;
  void SelectRow(int row, bool selected = true);

  // Rows as the grid shows them.
  int RowCount() const;
  QString DisplayText(int row, const TColumnEh *column) const;

  // Incremental search: finds from the current row (or the top when not found below it) the
  // first row whose text in the search column starts with `text`, letter case ignored, and
  // makes it current. The search column is the first sort-marked one, else the current one.
  bool IncrementalSearch(const QString &text);
  const QString &IncrementalSearchText() const { return FIncText; }
  // Find: the next row after the current one (wrapping) whose text contains `text` (or
  // starts with it) in the current column or in any visible column.
  bool FindText(const QString &text, bool allColumns, bool fromStart, bool next);
  TGridFindDialog *ShowFindDialog();

  // Deletes the current record if deleting is allowed (asks first with dgConfirmDelete).
  // Returns whether a record was deleted.
  bool DeleteCurrentRecord();

  // Events, named as the windows bind them.
  std::function<void(TDBGridEh *sender, QPainter *painter, const QRect &rect, int dataCol,
                     TColumnEh *column, const TGridDrawState &state)>
      OnDrawColumnCell;
  std::function<void(TDBGridEh *sender, int aCol, TColumnEh *column)> OnTitleBtnClick;
  std::function<void(TDBGridEh *sender)> OnColEnter;
  // Set `allow` false to refuse the move; the current cell then stays in the column. A
  // handler that throws refuses the move too, and the exception goes on.
  std::function<void(TDBGridEh *sender, bool &allow)> OnColExit;
  std::function<void(TDBGridEh *sender)> OnDblClick;
  // Set `key` to 0 to consume it.
  std::function<void(TDBGridEh *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
  std::function<void(TDBGridEh *sender, TColumnEh *column)> OnEditButtonClick;

  // Called by columns.
  void ColumnChanged(TColumnEh *column, bool layout);
  void ColumnFieldChanged(TColumnEh *column);
  void ColumnWidthChanged(TColumnEh *column);
  void ColumnVisibleChanged(TColumnEh *column);
  void ColumnFootersChanged(TColumnEh *column);

  // Called by the cell delegate.
  void DrawColumnCell(QPainter *painter, const QRect &rect, int section, const TGridDrawState &state);
  bool CanEditCell(int section) const;
  int FooterLeftOffset() const;
  TGridDataModel *DataModel() const { return FModel.get(); }

Q_SIGNALS:
  void SortChanged();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void updateGeometries() override;
  void resizeEvent(QResizeEvent *event) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  void ApplySort();
  void ApplyColumnsToHeader();
  void UpdateSumFields(bool recount = false);
  void OnTitleClicked(int section, Qt::KeyboardModifiers modifiers);
  bool CurrentChanging(const QModelIndex &from, const QModelIndex &to);
  void SyncCurrentFromDataSet();
  void UpdateFooterGeometry();
  void RenumberSortMarks();
  bool EnterAsTab(bool backwards);
  QWidget *FocusedEditor() const;  // the open cell editor holding the focus, if any
  int FirstVisibleColumnSection() const;

  std::unique_ptr<TGridDataModel> FModel;
  std::unique_ptr<TGridFooterSums> FSums;
  TGridSelectionModel *FSelection = nullptr;
  TGridTitleHeader *FHeader = nullptr;
  TGridFooterBar *FFooterBar = nullptr;
  std::vector<TColumnEh *> FColumns;             // display order
  std::vector<std::unique_ptr<TColumnEh>> FOwned;  // by section
  std::vector<TColumnEh *> FSortMarked;
  TGridOptions FOptions;
  TGridOptionsEh FOptionsEh;
  TDBGridEhAllowedOperations FAllowedOperations;
  bool FReadOnly = false;
  int FFooterRowCount = 0;
  QColor FFooterColor;
  QString FIncText;
  QElapsedTimer FIncTimer;
  bool FSyncing = false;
  bool FMovingSections = false;
  TGridFindDialog *FFindDialog = nullptr;
};
