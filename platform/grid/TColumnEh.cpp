/*
 * Holds one grid column's settings and passes changes on to the grid. Setters for field name,
 * caption, width, visibility and title button return early on an equal value, while the alignment
 * setters report each call. Read-only state, pick list, drop-down and ellipsis button are stored
 * without a notice. The grid knows the column's position, so Index and SetIndex go through it.
 */
#include "platform/grid/TColumnEh.h"

#include "platform/grid/TDBGridEh.h"

#include <QRegularExpression>

TColumnEh::TColumnEh(TDBGridEh *grid, int section) : FGrid(grid), FSection(section) {}

void TColumnEh::SetFieldName(const QString &name) {
  if (name == FFieldName) return;
  FFieldName = name;
  FGrid->ColumnFieldChanged(this);
}

void TColumnEh::SetTitleCaption(const QString &caption) {
  if (caption == FTitleCaption) return;
  FTitleCaption = caption;
  Changed(true);
}

// "A|B" gives two lines; an empty caption gives one empty line.
QStringList TColumnEh::TitleLines() const {
  static const QRegularExpression separators(QStringLiteral("[|\\n]"));
  return FTitleCaption.split(separators);
}

void TColumnEh::SetTitleAlignment(Qt::Alignment alignment) {
  FTitleAlignment = alignment;
  Changed(false);
}

void TColumnEh::SetWidth(int width) {
  // Clamped before the comparison, so a negative width on a column already at 0 notifies nobody.
  width = std::max(width, 0);
  if (width == FWidth) return;
  FWidth = width;
  FGrid->ColumnWidthChanged(this);
}

void TColumnEh::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  FGrid->ColumnVisibleChanged(this);
}

void TColumnEh::SetAlignment(Qt::Alignment alignment) {
  FAlignment = alignment;
  Changed(false);
}

void TColumnEh::SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

int TColumnEh::Index() const { return FGrid->ColumnIndex(this); }

void TColumnEh::SetIndex(int index) { FGrid->MoveColumn(this, index); }

void TColumnEh::SetPickList(const QStringList &items) { FPickList = items; }

void TColumnEh::SetDropDown(const TColumnDropDownEh &dropDown) { FDropDown = dropDown; }

void TColumnEh::SetEllipsisButton(bool on) { FEllipsisButton = on; }

void TColumnEh::SetTitleButton(bool on) {
  if (on == FTitleButton) return;
  FTitleButton = on;
  Changed(false);
}

void TColumnEh::AddFooter(TFooterValueType type, const QString &value, Qt::Alignment alignment) {
  FFooters.push_back({type, value, alignment});
  FGrid->ColumnFootersChanged(this);
}

// Setting footer 2 on a column without any also creates footers 0 and 1 with default values; a
// negative index is ignored.
void TColumnEh::SetFooter(int i, const TColumnFooterEh &footer) {
  if (i < 0) return;
  if (size_t(i) >= FFooters.size()) FFooters.resize(size_t(i) + 1);
  FFooters[size_t(i)] = footer;
  FGrid->ColumnFootersChanged(this);
}

void TColumnEh::ClearFooters() {
  FFooters.clear();
  FGrid->ColumnFootersChanged(this);
}

void TColumnEh::Changed(bool layout) { FGrid->ColumnChanged(this, layout); }
