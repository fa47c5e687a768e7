#pragma once

#include <QString>

#include <vector>

class TfrPreparedReport;
struct TfrObject;

// The texts of prepared pages as a table, for the exporters that write cells rather than
// drawings (text, CSV, Excel, HTML): objects whose tops lie within `rowTolerance` mm form a
// row, objects whose lefts lie within `columnTolerance` mm share a column (the columns are
// those of the whole report, so they line up from page to page). Memos and bar codes give
// cells; lines, rectangles and pictures none.
class TfrCellGrid {
public:
  struct TCell {
    int Column;
    QString Text;  // line breaks of a memo kept
    const TfrObject *Object;
  };
  struct TRow {
    double Top;  // mm from the page's top
    std::vector<TCell> Cells;  // by column, at most one per column
  };
  struct TPage {
    std::vector<TRow> Rows;
  };

  TfrCellGrid(const TfrPreparedReport &report, double rowTolerance = 1.0, double columnTolerance = 1.0);

  const std::vector<double> &ColumnLefts() const { return FColumns; }  // mm, ascending
  const std::vector<TPage> &Pages() const { return FPages; }

private:
  std::vector<double> FColumns;
  std::vector<TPage> FPages;
};
