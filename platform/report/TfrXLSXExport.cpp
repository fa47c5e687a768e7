#include "platform/report/TfrXLSXExport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrCellGrid.h"
#include "platform/report/TfrObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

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
  // One format per display format used; the workbook owns them.
  QHash<QString, lxw_format *> formats;
  const auto numberFormat = [&](const QString &text) -> lxw_format * {
    if (text.isEmpty()) return nullptr;
    lxw_format *&format = formats[text];
    if (!format) {
      format = workbook_add_format(book);
      format_set_num_format(format, text.toUtf8().constData());
    }
    return format;
  };
  lxw_row_t row = 0;
  for (const TfrCellGrid::TPage &page : grid.Pages())
    for (const TfrCellGrid::TRow &r : page.Rows) {
      for (const TfrCellGrid::TCell &cell : r.Cells) {
        if (cell.Object && cell.Object->Number)
          worksheet_write_number(sheet, row, lxw_col_t(cell.Column), *cell.Object->Number,
                                 numberFormat(cell.Object->NumberFormat));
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
