#pragma once

#include "devices/scale/formats/TIndicatorFormat.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

struct TFrameCounters {
  std::uint64_t Frames = 0;          // whole frames with a good checksum and good fields
  std::uint64_t ChecksumErrors = 0;  // marks in place, checksum wrong
  std::uint64_t BadFrames = 0;       // marks and checksum right, a field unreadable
  std::uint64_t SyncLosses = 0;      // a start mark not followed by a whole frame (cut, noise)
  std::uint64_t SkippedBytes = 0;    // bytes outside any frame
};

// Finds a format's frames in a byte stream as it arrives: a frame is taken only between its
// marks and with a good checksum; bytes between frames are skipped, and a stream that loses
// sync finds it again at the next start mark.
class TFrameScanner {
public:
  explicit TFrameScanner(const TIndicatorFormat &format) : FFormat(&format) {}

  // The good frames completed by these bytes, oldest first.
  std::vector<QByteArray> Feed(const char *data, qsizetype size);
  // The port was closed: a frame begun before is not finished by what comes after.
  void Reset() { FPending.clear(); }

  const TFrameCounters &Counters() const { return FCounters; }
  const TIndicatorFormat &Format() const { return *FFormat; }

private:
  const TIndicatorFormat *FFormat;
  QByteArray FPending;
  TFrameCounters FCounters;
};
