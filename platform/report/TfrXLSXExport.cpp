#include "platform/report/TfrXLSXExport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrCellGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

void TfrXLSXExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  const TfrCellGrid grid(report);
  // libxlsxwriter writes the whole file at close; write beside it, then rename over it.
  const QString temporary = fileName + QStringLiteral(".part");
  lxw_workbook *book = workbook_new(QFile::encodeName(temporary).constData());
  if (!book) throw Exception(CannotWrite(fileName, QStringLiteral("无法创建工作簿")));
  lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
  const std::vector<double> &lefts = grid.ColumnLefts();
  for (size_t c = 0; c < lefts.size(); ++c) {
    // Column widths follow the report's columns (in characters, about 2 mm each).
    const double next = c + 1 < lefts.size() ? lefts[c + 1] : lefts[c] + 30;
    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(4.0, (next - lefts[c]) / 2.0), nullptr);
  }
  lxw_row_t row = 0;
  for (const TfrCellGrid::TPage &page : grid.Pages())
    for (const TfrCellGrid::TRow &r : page.Rows) {
      for (const TfrCellGrid::TCell &cell : r.Cells) {
        bool number = false;
        const double value = cell.Text.trimmed().toDouble(&number);
        if (number && !cell.Text.trimmed().isEmpty())
          worksheet_write_number(sheet, row, lxw_col_t(cell.Column), value, nullptr);
        else
          worksheet_write_string(sheet, row, lxw_col_t(cell.Column), cell.Text.toUtf8().constData(), nullptr);
      }
      ++row;
    }
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) {
    QFile::remove(temporary);
    throw Exception(CannotWrite(fileName, QString::fromUtf8(lxw_strerror(error))));
  }
  QFile::remove(fileName);
  if (!QFile::rename(temporary, fileName)) {
    QFile::remove(temporary);
    throw Exception(CannotWrite(fileName, QStringLiteral("无法替换原文件")));
  }
}
