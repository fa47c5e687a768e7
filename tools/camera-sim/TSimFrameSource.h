#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>

// The pictures of one simulated channel: each shows the channel, the time and a frame
// counter over a moving pattern, so consecutive frames differ as a real scene does.
class TSimFrameSource {
public:
  TSimFrameSource(int channel, QSize size, int quality);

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
};
