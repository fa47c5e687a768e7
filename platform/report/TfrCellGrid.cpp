/*
 * Sorts the memos and non-empty barcodes of a prepared report into a table. Column positions are
 * gathered over all pages first, so a column number means the same on every page; rows are then
 * formed page by page. Cells are given pointers into the report, so it must outlive their use.
 */
#include "platform/report/TfrCellGrid.h"

#include "platform/report/TfrPreparedReport.h"

#include <algorithm>

namespace {
bool GivesCell(const TfrObject &o) {
  return o.Type == TfrObjectType::Memo || (o.Type == TfrObjectType::Barcode && !o.Text.isEmpty());
}
}  // namespace

TfrCellGrid::TfrCellGrid(const TfrPreparedReport &report, double rowTolerance, double columnTolerance) {
  std::vector<double> lefts;
  for (const TfrPreparedPage &page : report.Pages)
    for (const TfrObject &o : page.Objects)
      if (GivesCell(o)) lefts.push_back(o.Rect.left());
  std::sort(lefts.begin(), lefts.end());
  for (double left : lefts)
    if (FColumns.empty() || left - FColumns.back() >= columnTolerance) FColumns.push_back(left);
  // Takes the last column starting at or before left plus half the tolerance. With tolerance 1,
  // lefts 10, 10.8 and 11.2 make columns 10 and 11.2, and 10.8 lands in the second because 11.3
  // reaches it.
  auto columnOf = [this, columnTolerance](double left) {
    auto it = std::upper_bound(FColumns.begin(), FColumns.end(), left + columnTolerance / 2);
    return int(std::max<std::ptrdiff_t>(0, it - FColumns.begin() - 1));
  };

  for (const TfrPreparedPage &page : report.Pages) {
    std::vector<const TfrObject *> objects;
    for (const TfrObject &o : page.Objects)
      if (GivesCell(o)) objects.push_back(&o);
    std::stable_sort(objects.begin(), objects.end(), [](const TfrObject *a, const TfrObject *b) {
      return a->Rect.top() < b->Rect.top();
    });
    TPage out;
    for (const TfrObject *o : objects) {
      // Measured from the row's first object, so a run of small steps cannot stretch a row without
      // end.
      if (out.Rows.empty() || o->Rect.top() - out.Rows.back().Top >= rowTolerance)
        out.Rows.push_back(TRow{o->Rect.top(), {}});
      std::vector<TCell> &cells = out.Rows.back().Cells;
      const int column = columnOf(o->Rect.left());
      auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                 [](const TCell &c, int col) { return c.Column < col; });
      // Two objects in one cell: their texts side by side.
      if (at != cells.end() && at->Column == column) at->Text += QLatin1Char(' ') + o->Text;
      else cells.insert(at, TCell{column, o->Text, o});
    }
    FPages.push_back(std::move(out));
  }
}
