/*
 * Writes the report as one text table: TfrCellGrid sorts the texts into rows and columns, and the
 * pages' rows follow one another with no mark between pages.
 */
#include "platform/report/TfrCSVExport.h"

#include "platform/report/TfrCellGrid.h"


void TfrCSVExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  // A scale of 2 halves the tolerance to 0.5.
  const TfrCellGrid grid(report, 1.0 / ScaleY, 1.0 / ScaleX);
  const int columns = int(grid.ColumnLefts().size());
  auto quoted = [this](const QString &text) {
    if (!text.contains(Delimiter) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
      return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
  };
  QString out = QString(QChar(0xFEFF));
  for (const TfrCellGrid::TPage &page : grid.Pages())
    for (const TfrCellGrid::TRow &row : page.Rows) {
      // Columns without a cell stay empty fields, so each line has the same number of fields.
      QStringList fields(columns);
      for (const TfrCellGrid::TCell &cell : row.Cells) fields[cell.Column] = quoted(cell.Text);
      out += fields.join(Delimiter) + QLatin1String("\r\n");
    }
  WriteFile(fileName, out.toUtf8());
}
