#include "platform/report/TfrHTMLTableExport.h"

#include "platform/report/TfrCellGrid.h"
#include "platform/report/TfrObject.h"


void TfrHTMLTableExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  const TfrCellGrid grid(report);
  const int columns = int(grid.ColumnLefts().size());
  QString out = QStringLiteral(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>报表</title>\n"
      "<style>table{border-collapse:collapse;margin-bottom:2em;page-break-after:always}"
      "td{padding:2px 6px;vertical-align:top}</style>\n</head>\n<body>\n");
  int pageNo = 0;
  for (const TfrCellGrid::TPage &page : grid.Pages()) {
    out += QStringLiteral("<table id=\"page%1\">\n").arg(++pageNo);
    for (const TfrCellGrid::TRow &row : page.Rows) {
      out += QStringLiteral("<tr>");
      int column = 0;
      for (const TfrCellGrid::TCell &cell : row.Cells) {
        for (; column < cell.Column; ++column) out += QStringLiteral("<td></td>");
        QString style;
        if (cell.Object->HAlign == TfrHAlign::Center) style += QStringLiteral("text-align:center;");
        if (cell.Object->HAlign == TfrHAlign::Right) style += QStringLiteral("text-align:right;");
        if (cell.Object->Font.Bold) style += QStringLiteral("font-weight:bold;");
        QString text = cell.Text.toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        out += style.isEmpty() ? QStringLiteral("<td>") : QStringLiteral("<td style=\"%1\">").arg(style);
        out += text + QStringLiteral("</td>");
        ++column;
      }
      for (; column < columns; ++column) out += QStringLiteral("<td></td>");
      out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n");
  }
  out += QStringLiteral("</body>\n</html>\n");
  WriteFile(fileName, out.toUtf8());
}
