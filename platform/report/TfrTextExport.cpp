/*
 * Turns each prepared page into lines of characters: TfrCellGrid groups the page's cells into
 * rows, and Export converts each row's top and each cell's left edge from millimetres to a line
 * and a column. It pads up to them with line breaks and spaces, and the text of all pages is
 * gathered in one string before the file is written.
 */
#include "platform/report/TfrTextExport.h"

#include "platform/report/TfrCellGrid.h"
#include "platform/report/TfrObject.h"
#include "platform/report/TfrPreparedReport.h"


namespace {
constexpr double CharWidthMm = 2.54;
constexpr double LineHeightMm = 25.4 / 6;

int DisplayWidth(const QString &text) {
  int width = 0;
  for (QChar c : text) width += c.unicode() >= 0x1100 ? 2 : 1;  // CJK and full-width forms
  return width;
}
}  // namespace

void TfrTextExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  const TfrCellGrid grid(report, 1.0 / ScaleY);
  QString out;
  for (size_t p = 0; p < grid.Pages().size(); ++p) {
    const auto &rows = grid.Pages()[p].Rows;
    const TfrPreparedPage &page = report.Pages[p];
    int line = 0;
    for (const TfrCellGrid::TRow &row : rows) {
      const int wanted = int(row.Top / LineHeightMm * ScaleY + 0.5);
      for (; line < wanted; ++line) out += QLatin1Char('\n');
      QString text;
      int width = 0;
      for (const TfrCellGrid::TCell &cell : row.Cells) {
        const int column = int(cell.Object->Rect.left() / CharWidthMm * ScaleX + 0.5);
        // The text before has reached this column: one space keeps the two apart, and the cell
        // starts late instead of overwriting.
        if (width > 0 && column <= width) {
          text += QLatin1Char(' ');
          ++width;
        }
        for (; width < column; ++width) text += QLatin1Char(' ');
        QString value = cell.Text;
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += value;
        width += DisplayWidth(value);
      }
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
      out += text + QLatin1Char('\n');
      ++line;
    }
    // Cut down, not rounded: a 297 mm page at ScaleY 1 is filled up to 70 lines.
    const int lines = int(page.Size.height() / LineHeightMm * ScaleY);
    for (; line < lines; ++line) out += QLatin1Char('\n');
    out += QLatin1Char('\f');
  }
  WriteFile(fileName, out.toUtf8());
}
