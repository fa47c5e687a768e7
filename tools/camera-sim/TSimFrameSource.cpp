/*
 * Paints a channel's current frame and compresses it to JPEG, keeping the bytes until the frame
 * counter or the plate changes. Jpeg draws the gradient, a moving block, the caption and the plate
 * if one is set, then notes which counter it encoded. The reference it returns is to the stored
 * bytes, so a later encoding changes what the caller sees.
 */
#include "TSimFrameSource.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>

TSimFrameSource::TSimFrameSource(int channel, QSize size, int quality)
    : FChannel(channel), FSize(size), FQuality(quality) {}

void TSimFrameSource::SetPlate(const QString &plate) {
  FPlate = plate;
  // The counter does not reach this value in practice, so the next Jpeg call encodes again.
  FEncodedCounter = UINT64_MAX;  // the current frame shows the new plate
}

QRect TSimFrameSource::PlateRect(QSize size) {
  // For 704x576 this gives a plate of 264x72 at x 220, y 432.
  const int w = size.width() * 3 / 8;
  const int h = std::max(8, size.height() / 8);
  return QRect((size.width() - w) / 2, size.height() * 3 / 4, w, h);
}

const QByteArray &TSimFrameSource::Jpeg() {
  if (FEncodedCounter == FCounter)
    return FJpeg;
  QImage image(FSize, QImage::Format_RGB32);
  QPainter painter(&image);
  const int w = FSize.width();
  const int h = FSize.height();
  // The remainder is taken in 64 bits before narrowing, so the result is below the width: at 704
  // wide, frame 101 gives 707 % 704 = 3.
  const int shift = static_cast<int>((FCounter * 7) % static_cast<uint64_t>(w));
  QLinearGradient gradient(shift, 0, shift + w / 2, h);
  gradient.setSpread(QGradient::ReflectSpread);
  gradient.setColorAt(0, FChannel == 1 ? QColor(30, 70, 140) : QColor(140, 60, 30));
  gradient.setColorAt(1, QColor(220, 220, 200));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 20, 20));
  // The block moves twice as fast as the gradient and wraps at the right edge: a shift of 400 puts
  // it at 800 % 704 = 96.
  painter.drawRect((shift * 2) % w, h / 2, w / 6, h / 5);

  QFont font = painter.font();
  font.setPixelSize(std::max(12, h / 14));
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString text = QStringLiteral("CH%1  %2  #%3")
                           .arg(FChannel)
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")))
                           .arg(FCounter);
  painter.drawText(QRect(8, 8, w - 16, h / 6), Qt::AlignLeft | Qt::AlignTop, text);
  if (!FPlate.isEmpty()) {
    // A CJK font of the station (scripts/install-deps): the province character is drawn,
    // not a box standing in for it.
    const QRect plate = PlateRect(FSize);
    painter.setPen(QPen(Qt::white, std::max(1, plate.height() / 16)));
    painter.setBrush(QColor(0, 60, 170));
    painter.drawRect(plate);
    QFont plateFont(QStringList{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    plateFont.setPixelSize(std::max(6, plate.height() * 2 / 3));
    plateFont.setBold(true);
    painter.setFont(plateFont);
    painter.drawText(plate, Qt::AlignCenter, FPlate);
  }
  painter.end();

  // Opening the buffer write-only does not empty it, so without this a shorter picture would keep
  // the tail of the longer one before it.
  FJpeg.clear();
  QBuffer buffer(&FJpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", FQuality);
  FEncodedCounter = FCounter;
  return FJpeg;
}
