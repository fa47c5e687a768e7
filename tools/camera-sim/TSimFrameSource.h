#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

// The pictures of one simulated channel: each shows the channel, the time and a frame
// counter over a moving pattern, so consecutive frames differ as a real scene does, and the
// truck's plate when there is one, as a plate-reading camera sees it.
class TSimFrameSource {
public:
  TSimFrameSource(int channel, QSize size, int quality);

  // The plate in the scene ("" for none): white on blue, in the lower middle of the picture.
  void SetPlate(const QString &plate);
  // Where the plate is drawn in a picture of this size.
  static QRect PlateRect(QSize size);

  // Moves on to the next frame.
  void Advance() { ++FCounter; }
  uint64_t Counter() const { return FCounter; }
  // The current frame as JPEG; encoded at most once per frame.
  const QByteArray &Jpeg();

private:
  int FChannel;
  QSize FSize;
  int FQuality;
  uint64_t FCounter = 0;
  uint64_t FEncodedCounter = UINT64_MAX;
  QByteArray FJpeg;
  QString FPlate;
};
