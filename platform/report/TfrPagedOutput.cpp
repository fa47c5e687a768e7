/*
 * Paints a range of prepared pages with one painter that stays open for the whole run. Each
 * sheet's layout must be set before that sheet begins: the first before the painter starts, later
 * ones before newPage().
 */
#include "platform/report/TfrPagedOutput.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPreparedReport.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {
QPageLayout LayoutFor(const QSizeF &mm) {
  // A 297 × 210 page becomes an upright 210 × 297 sheet marked landscape. The device margins are
  // zero because object positions already include the report's own.
  const bool landscape = mm.width() > mm.height();
  const QSizeF upright = landscape ? mm.transposed() : mm;
  return QPageLayout(QPageSize(upright, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}
}  // namespace

void PaintPreparedPages(QPagedPaintDevice &device, const TfrPreparedReport &report, int first, int last) {
  if (report.IsEmpty()) return;
  if (last < 0 || last >= report.Count()) last = report.Count() - 1;
  // Clamped after `last` is settled, so a start beyond the end prints just page `last`.
  first = std::clamp(first, 0, last);
  device.setPageLayout(LayoutFor(report.Pages[size_t(first)].Size));
  QPainter painter;
  if (!painter.begin(&device)) throw Exception(QStringLiteral("无法开始打印输出"));
  // At 300 dpi this gives about 11.8 dots per millimetre.
  const double dotsPerMm = device.logicalDpiX() / 25.4;
  for (int p = first; p <= last; ++p) {
    const TfrPreparedPage &page = report.Pages[size_t(p)];
    if (p > first) {
      const QPageLayout layout = LayoutFor(page.Size);
      if (!layout.isEquivalentTo(device.pageLayout())) device.setPageLayout(layout);
      device.newPage();
    }
    TfrPagePainter::PaintPage(painter, page, dotsPerMm);
  }
  painter.end();
}
