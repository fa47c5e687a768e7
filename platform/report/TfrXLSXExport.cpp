/*
 * Writes the rows that TfrCellGrid finds on the report's pages to one worksheet. Export opens the
 * workbook under a temporary name, sets the paper and the column widths, then writes the cells,
 * with formatOf making each needed format at its first use. Only after the workbook has closed
 * without error does the file take its final name.
 */
#include "platform/report/TfrXLSXExport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrCellGrid.h"
#include "platform/report/TfrObject.h"
#include "platform/report/TfrPageSettings.h"
#include "platform/report/TfrPreparedReport.h"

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
  // Printed from the workbook, the sheet takes the report's paper where Excel names it.
  if (!report.IsEmpty()) {
    // A sheet has a single paper setting, so the first page decides for the whole report. A paper
    // whose name is not in the table leaves the sheet's paper as the library sets it.
    const QSizeF paper = report.Pages.front().Size;
    if (paper.width() > paper.height()) worksheet_set_landscape(sheet);
    const QString name = TfrPageSettings::PaperOf(paper);
    static const std::pair<const char *, uint8_t> excelPapers[] = {{"Letter", 1}, {"A4", 9}, {"A5", 11}};
    for (const auto &[paperName, number] : excelPapers)
      if (name == QLatin1String(paperName)) worksheet_set_paper(sheet, number);
  }
  const std::vector<double> &lefts = grid.ColumnLefts();
  // Columns starting at 10 and 50 mm make the first one (50 - 10) / 2 = 20 characters wide. The
  // last column has no right neighbour and counts as 30 mm, so 15 characters; none gets narrower
  // than 4.
  for (size_t c = 0; c < lefts.size(); ++c) {
    // Column widths follow the report's columns (in characters, about 2 mm each).
    const double next = c + 1 < lefts.size() ? lefts[c + 1] : lefts[c] + 30;
    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(4.0, (next - lefts[c]) / 2.0), nullptr);
  }
  // One format per display format and frame used; the workbook owns them.
  QHash<QString, lxw_format *> formats;
  // Returns nullptr, the workbook's default look, for a cell with neither a number format nor a
  // frame. A display format on an object without a number is ignored.
  const auto formatOf = [&](const TfrObject *o) -> lxw_format * {
    const QString numberFormat = o && o->Number ? o->NumberFormat : QString();
    const bool framed = o && o->Type == TfrObjectType::Memo && o->Frame.Drawn();
    if (numberFormat.isEmpty() && !framed) return nullptr;
    // Excel's three weights of line, nearest to the frame's width (0.26, 0.53, 0.79 mm).
    const uint8_t weight = !framed                 ? LXW_BORDER_NONE
                           : o->Frame.Width < 0.4  ? LXW_BORDER_THIN
                           : o->Frame.Width < 0.66 ? LXW_BORDER_MEDIUM
                                                   : LXW_BORDER_THICK;
    // Whatever tells two formats apart must be part of this key, or cells would share the wrong
    // look: a frame with only its left and top sides gives 1100 in the middle part.
    const QString key = framed ? QStringLiteral("%1|%2%3%4%5|%6|%7")
                                     .arg(numberFormat)
                                     .arg(int(o->Frame.Left))
                                     .arg(int(o->Frame.Top))
                                     .arg(int(o->Frame.Right))
                                     .arg(int(o->Frame.Bottom))
                                     .arg(weight)
                                     .arg(o->Frame.Color.name())
                               : numberFormat;
    // A key not met before gets a null pointer here, and assigning through the reference stores
    // the new format for the cells that follow.
    lxw_format *&format = formats[key];
    if (!format) {
      format = workbook_add_format(book);
      if (!numberFormat.isEmpty()) format_set_num_format(format, numberFormat.toUtf8().constData());
      if (framed) {
        // QColor::rgb carries the alpha in its top byte; the library wants RRGGBB alone.
        const lxw_color_t color = lxw_color_t(o->Frame.Color.rgb() & 0xFFFFFF);
        const std::tuple<bool, void (*)(lxw_format *, uint8_t), void (*)(lxw_format *, lxw_color_t)> sides[] = {
            {o->Frame.Left, format_set_left, format_set_left_color},
            {o->Frame.Top, format_set_top, format_set_top_color},
            {o->Frame.Right, format_set_right, format_set_right_color},
            {o->Frame.Bottom, format_set_bottom, format_set_bottom_color}};
        for (const auto &[drawn, setStyle, setColor] : sides)
          if (drawn) {
            setStyle(format, weight);
            setColor(format, color);
          }
      }
    }
    return format;
  };
  // Runs on across pages, so the first row of a page directly follows the last row of the page
  // before.
  lxw_row_t row = 0;
  for (const TfrCellGrid::TPage &page : grid.Pages())
    for (const TfrCellGrid::TRow &r : page.Rows) {
      for (const TfrCellGrid::TCell &cell : r.Cells) {
        if (cell.Object && cell.Object->Number)
          worksheet_write_number(sheet, row, lxw_col_t(cell.Column), *cell.Object->Number, formatOf(cell.Object));
        else
          worksheet_write_string(sheet, row, lxw_col_t(cell.Column), cell.Text.toUtf8().constData(),
                                 formatOf(cell.Object));
      }
      ++row;
    }
  // Frees the workbook with its sheet and formats even when it fails, so book, sheet and the
  // pointers in formats must not be used after this.
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) {
    QFile::remove(temporary);
    throw Exception(CannotWrite(fileName, QString::fromUtf8(lxw_strerror(error))));
  }
  // QFile::rename refuses a name that exists, so the old file has to go first. This comes after
  // the close, so a workbook that could not be written leaves the old file in place.
  QFile::remove(fileName);
  if (!QFile::rename(temporary, fileName)) {
    QFile::remove(temporary);
    throw Exception(CannotWrite(fileName, QStringLiteral("无法替换原文件")));
  }
}
