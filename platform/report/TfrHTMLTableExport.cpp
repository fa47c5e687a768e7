/*
 * Writes a prepared report as one HTML page with a table for each report page. TfrCellGrid first
 * sorts the report's objects into rows and columns; Export then walks pages, rows and cells in
 * order, appending to one string, and MemoStyle adds the look of each memo. The file is written
 * only after the whole text is built.
 */
#include "platform/report/TfrHTMLTableExport.h"

#include "platform/report/TfrCellGrid.h"
#include "platform/report/TfrObject.h"
#include "platform/report/TfrPreparedReport.h"

namespace {

// A memo's frame, fill and vertical alignment as the cell's style. A cell aligned to its
// middle or bottom keeps the memo's height, or there would be no room to align it in.
QString MemoStyle(const TfrObject &o) {
  QString style;
  if (o.Type != TfrObjectType::Memo) return style;
  const QString border = QStringLiteral("%1mm solid %2;").arg(o.Frame.Width).arg(o.Frame.Color.name());
  // Each side is written on its own, since a frame may have only some of them.
  if (o.Frame.Drawn()) {
    if (o.Frame.Left) style += QStringLiteral("border-left:") + border;
    if (o.Frame.Top) style += QStringLiteral("border-top:") + border;
    if (o.Frame.Right) style += QStringLiteral("border-right:") + border;
    if (o.Frame.Bottom) style += QStringLiteral("border-bottom:") + border;
  }
  if (o.Fill.isValid()) style += QStringLiteral("background-color:%1;").arg(o.Fill.name());
  if (o.VAlign != TfrVAlign::Top)
    style += QStringLiteral("vertical-align:%1;height:%2mm;")
                 .arg(o.VAlign == TfrVAlign::Center ? QStringLiteral("middle") : QStringLiteral("bottom"))
                 .arg(o.Rect.height());
  return style;
}

}  // namespace

void TfrHTMLTableExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  const TfrCellGrid grid(report);
  const int columns = int(grid.ColumnLefts().size());
  // Printed from a browser, the pages come out on the report's paper.
  const QSizeF paper = report.IsEmpty() ? QSizeF(210, 297) : report.Pages.front().Size;
  QString out = QStringLiteral(
                    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>报表</title>\n"
                    "<style>@page{size:%1mm %2mm}"
                    "table{border-collapse:collapse;margin-bottom:2em;page-break-after:always}"
                    "td{padding:2px 6px;vertical-align:top}</style>\n</head>\n<body>\n")
                    .arg(paper.width())
                    .arg(paper.height());
  int pageNo = 0;
  for (const TfrCellGrid::TPage &page : grid.Pages()) {
    out += QStringLiteral("<table id=\"page%1\">\n").arg(++pageNo);
    for (const TfrCellGrid::TRow &row : page.Rows) {
      out += QStringLiteral("<tr>");
      int column = 0;
      for (const TfrCellGrid::TCell &cell : row.Cells) {
        // Fills the gap up to the cell's column. With 4 columns and cells in 1 and 3, the row
        // comes out as empty, cell, empty, cell. This needs the cells in rising column order.
        for (; column < cell.Column; ++column) out += QStringLiteral("<td></td>");
        QString style;
        if (cell.Object->HAlign == TfrHAlign::Center) style += QStringLiteral("text-align:center;");
        if (cell.Object->HAlign == TfrHAlign::Right) style += QStringLiteral("text-align:right;");
        if (cell.Object->Font.Bold) style += QStringLiteral("font-weight:bold;");
        style += MemoStyle(*cell.Object);
        QString text = cell.Text.toHtmlEscaped();
        // Line breaks are replaced after escaping, or the <br> itself would be escaped and shown
        // as text.
        text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        out += style.isEmpty() ? QStringLiteral("<td>") : QStringLiteral("<td style=\"%1\">").arg(style);
        out += text + QStringLiteral("</td>");
        ++column;
      }
      // Pads the row to the width of the grid, so each table has the same number of columns.
      for (; column < columns; ++column) out += QStringLiteral("<td></td>");
      out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n");
  }
  out += QStringLiteral("</body>\n</html>\n");
  // The bytes must be UTF-8 to match the charset declared in the head.
  WriteFile(fileName, out.toUtf8());
}
