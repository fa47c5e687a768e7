/*
 * Lays a grid out on pages and paints it to any paged device. Print fixes the column positions
 * once, then fills page after page: both bands first, since their heights bound the body, then
 * titles, as many rows as fit, and the footer rows after the last data row. PrintToPdf only
 * supplies a PDF device to the same routine. The grid must be set beforehand, and its texts are
 * read while printing.
 */
#include "platform/grid/TPrintDBGridEh.h"

#include "platform/base/Exception.h"
#include "platform/grid/TColumnEh.h"
#include "platform/grid/TDBGridEh.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

TPrintDBGridEh::TPrintDBGridEh(QObject *owner) : QObject(owner) {}

namespace {

// Returns the height the band takes from the page, 0 for an empty one. Half a line is added to the
// text for the rule: 2 lines of 20 take 40 + 10 = 50. A top band has its rule under the text; a
// bottom band is anchored to the area's lower edge with the rule above the text.
int DrawBand(QPainter &painter, const TPrintDBGridEh::TPageBand &band, const QRect &area,
             bool top) {
  if (band.CenterText.isEmpty() && band.LineType == TPrintDBGridEh::TLineType::ltNone) return 0;
  painter.save();
  painter.setFont(band.Font);
  const int lineHeight = painter.fontMetrics().height();
  const int textHeight = int(band.CenterText.size()) * lineHeight;
  const int height = textHeight + lineHeight / 2;
  const QRect bandRect = top ? QRect(area.left(), area.top(), area.width(), height)
                             : QRect(area.left(), area.bottom() - height + 1, area.width(), height);
  int y = top ? bandRect.top() : bandRect.top() + lineHeight / 2;
  for (const QString &line : band.CenterText) {
    painter.drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignCenter, line);
    y += lineHeight;
  }
  // A quarter line in from the inner edge puts the rule in the middle of that half-line gap.
  const int lineY = top ? bandRect.bottom() - lineHeight / 4 : bandRect.top() + lineHeight / 4;
  if (band.LineType != TPrintDBGridEh::TLineType::ltNone) {
    painter.drawLine(area.left(), lineY, area.right(), lineY);
    if (band.LineType == TPrintDBGridEh::TLineType::ltDouble)
      painter.drawLine(area.left(), lineY + 2, area.right(), lineY + 2);
  }
  painter.restore();
  return height;
}

}  // namespace

int TPrintDBGridEh::Print(QPagedPaintDevice &device) {
  if (!FGrid) throw Exception(QStringLiteral("打印表格：没有指定表格"));
  QPainter painter;
  if (!painter.begin(&device)) throw Exception(QStringLiteral("打印表格：无法开始打印"));
  painter.setFont(FGrid->font());

  // Millimetres to device pixels.
  const double perMm = device.logicalDpiX() / 25.4;
  // At 300 dpi a millimetre is about 11.8 pixels, so a 10 mm margin starts the page area at 118.
  const QRect page(int(LeftMargin * perMm), int(TopMargin * perMm),
                   int(device.width() - (LeftMargin + RightMargin) * perMm),
                   int(device.height() - (TopMargin + BottomMargin) * perMm));

  std::vector<const TColumnEh *> columns;
  double screenWidth = 0;
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    const TColumnEh *column = FGrid->Column(i);
    if (!column->Visible()) continue;
    columns.push_back(column);
    screenWidth += column->Width();
  }
  // Screen pixels to device pixels, then down to the page width when the columns are wider.
  double scale = device.logicalDpiX() / 96.0;
  // The scale is only ever reduced, so narrow grids are not stretched. At 300 dpi it starts at
  // 3.125; columns of 1000 pixels would need 3125, and a page 2250 wide brings it down to 2.25.
  if (screenWidth * scale > page.width() && screenWidth > 0) scale = page.width() / screenWidth;
  std::vector<int> lefts, widths;
  double x = page.left();
  for (const TColumnEh *column : columns) {
    // x stays a double and is truncated separately for each column, so rounding losses do not add
    // up across the page.
    lefts.push_back(int(x));
    widths.push_back(int(column->Width() * scale));
    x += column->Width() * scale;
  }

  const int lineHeight = painter.fontMetrics().height() + 4;
  int titleLines = 1;
  for (const TColumnEh *column : columns) titleLines = std::max(titleLines, int(column->TitleLines().size()));

  int pages = 0;
  int row = 0;
  const int rows = FGrid->RowCount();
  bool footerDone = FGrid->FooterRowCount() == 0;
  // The test on pages gives an empty grid one page with its titles. Otherwise pages follow until
  // both the rows and the footers are done.
  while (pages == 0 || row < rows || !footerDone) {
    if (pages > 0) device.newPage();
    ++pages;
    const int headerHeight = DrawBand(painter, PageHeader, page, true);
    const int footerHeight = DrawBand(painter, PageFooter, page, false);
    int y = page.top() + headerHeight;
    const int bottom = page.bottom() - footerHeight;
    auto cell = [&](size_t i, int top, int height, const QString &text, Qt::Alignment alignment) {
      const QRect r(lefts[i], top, widths[i], height);
      painter.drawRect(r);
      painter.drawText(r.adjusted(2, 0, -2, 0), int(alignment | Qt::AlignVCenter), text);
    };
    const int titleHeight = titleLines * painter.fontMetrics().height() + 4;
    for (size_t i = 0; i < columns.size(); ++i)
      cell(i, y, titleHeight, columns[i]->TitleLines().join(QLatin1Char('\n')), Qt::AlignHCenter);
    y += titleHeight;
    // row lives outside the page loop, so the next page goes on where this one stopped. A row is
    // printed only when its full height fits above the page footer.
    for (; row < rows && y + lineHeight <= bottom; ++row, y += lineHeight)
      for (size_t i = 0; i < columns.size(); ++i)
        cell(i, y, lineHeight, FGrid->DisplayText(row, columns[i]),
             columns[i]->Alignment() & Qt::AlignHorizontal_Mask);
    // The footer rows stay together: three rows of 20 need 60 free pixels, otherwise all of them
    // wait for the next page.
    if (row >= rows && !footerDone &&
        y + lineHeight * FGrid->FooterRowCount() <= bottom) {
      for (int f = 0; f < FGrid->FooterRowCount(); ++f, y += lineHeight)
        for (size_t i = 0; i < columns.size(); ++i)
          cell(i, y, lineHeight, f < columns[i]->FooterCount() ? FGrid->FooterText(columns[i], f) : QString(),
               f < columns[i]->FooterCount() ? columns[i]->Footer(f).Alignment & Qt::AlignHorizontal_Mask
                                             : Qt::AlignLeft);
      footerDone = true;
    }
    // y still being right under the titles means this page held no rows and the footers did not
    // fit even so. A further page would offer no more room, so they are left out and the loop can
    // end.
    if (row >= rows && !footerDone && y == page.top() + headerHeight + titleHeight) footerDone = true;
  }
  painter.end();
  return pages;
}

int TPrintDBGridEh::PrintToPdf(const QString &fileName) {
  QPdfWriter writer(fileName);
  // Must come before Print, which derives margins and column widths from the device's resolution.
  writer.setResolution(300);
  return Print(writer);
}
