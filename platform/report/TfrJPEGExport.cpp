/*
 * Writes each page of a prepared report as its own JPEG: Export asks FileNames for all the paths
 * first, then has RenderPage paint each page into an image and stops at the first that cannot be
 * written.
 */
#include "platform/report/TfrJPEGExport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPreparedReport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

QStringList TfrJPEGExport::FileNames(const QString &fileName, int pages) {
  if (pages <= 1) return {fileName};
  const QFileInfo info(fileName);
  const QString suffix = info.suffix().isEmpty() ? QStringLiteral("jpg") : info.suffix();
  QStringList names;
  // Only the last suffix is split off: "a.b.jpg" with two pages gives "a.b_1.jpg" and "a.b_2.jpg".
  for (int p = 1; p <= pages; ++p)
    names << QDir(info.path()).filePath(QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(p).arg(suffix));
  return names;
}

QImage TfrJPEGExport::RenderPage(const TfrPreparedPage &page, double dotsPerMm) {
  // A 210 mm width at 150 dpi is 210 * 150 / 25.4 = 1240.2, so 1240 pixels.
  QImage image(QSize(qRound(page.Size.width() * dotsPerMm), qRound(page.Size.height() * dotsPerMm)), QImage::Format_RGB32);
  image.setDotsPerMeterX(qRound(dotsPerMm * 1000));
  image.setDotsPerMeterY(qRound(dotsPerMm * 1000));
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  TfrPagePainter::PaintPage(painter, page, dotsPerMm);
  // The painter must let go of the image before it is returned.
  painter.end();
  return image;
}

void TfrJPEGExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  const QStringList names = FileNames(fileName, report.Count());
  for (int p = 0; p < report.Count(); ++p) {
    QImageWriter writer(names[p], "jpeg");
    writer.setQuality(Quality);
    if (!writer.write(RenderPage(report.Pages[size_t(p)], Resolution / 25.4))) throw Exception(CannotWrite(names[p], writer.errorString()));
  }
}
