// Both frame parsers over arbitrary bytes: no crash, no undefined behaviour, and a
// reading that is always a finite number.
#include "tests/fuzz-scale/FuzzScaleFrames.h"

#include "devices/scale/formats/ParseIndicatorFrame.h"
#include "devices/scale/formats/TFrameScanner.h"
#include "weighing/pas_ElectronicWeigh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *bytes = reinterpret_cast<const char *>(data);
  const QByteArray raw = QByteArray::fromRawData(bytes, static_cast<qsizetype>(size));

  // Seven characters around a fixed point: at most "9999.e9" (an exponent after the point).
  const double hex = ParseHexFrameWeight(raw);
  if (!std::isfinite(hex) || std::fabs(hex) > 9999e9) std::abort();

  // The first two bytes choose the markers' lengths, the value offset and the weight
  // type; the markers follow, the rest is the raw text.
  TScaleSettings settings;
  if (size >= 2) {
    const size_t startLength = data[0] % 4;
    const size_t endLength = data[1] % 4;
    if (size >= 2 + startLength + endLength) {
      settings.Start = QByteArray(bytes + 2, static_cast<qsizetype>(startLength));
      settings.End = QByteArray(bytes + 2 + startLength, static_cast<qsizetype>(endLength));
      settings.ValueOffset = (data[1] & 0x80) ? static_cast<int>(data[1] >> 4) - 12
                                              : static_cast<int>(startLength);
      settings.WeightType = (data[0] & 0x80) ? 1 : 0;
      const size_t used = 2 + startLength + endLength;
      const double text = ParseTextFrameWeight(raw.mid(static_cast<qsizetype>(used)), settings);
      if (!std::isfinite(text)) std::abort();
    }
  }
  const double text = ParseTextFrameWeight(raw, TScaleSettings{});
  if (!std::isfinite(text)) std::abort();

  // Every table format's scanner over the same bytes, fed in pieces of the sizes the bytes
  // themselves choose: each frame it hands out reads as a finite weight, and whole frames
  // are what it counts.
  for (const TIndicatorFormat &format : IndicatorFormats()) {
    TFrameScanner scanner(format);
    size_t at = 0, frames = 0;
    while (at < size) {
      const size_t piece = std::min(size - at, size_t(1 + data[at] % 23));
      for (const QByteArray &frame : scanner.Feed(bytes + at, static_cast<qsizetype>(piece))) {
        const TIndicatorReading reading = ParseIndicatorFrame(format, frame);
        if (frame.size() != format.Length || !reading.Valid || !std::isfinite(reading.Kilograms)) std::abort();
        ++frames;
      }
      at += piece;
    }
    if (scanner.Counters().Frames != frames) std::abort();
    if (size >= size_t(format.Length)) {
      const TIndicatorReading reading = ParseIndicatorFrame(format, raw.left(format.Length));
      if (!std::isfinite(reading.Kilograms)) std::abort();
    }
  }
  return 0;
}
