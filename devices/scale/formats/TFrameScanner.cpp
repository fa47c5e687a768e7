/*
 * Cuts a byte stream into frames, whatever pieces it arrives in. Each full-length candidate is
 * tested for marks, then checksum, then fields, and counted under the first test it fails. Bytes
 * that may still become a frame wait in FPending for the next call.
 */
#include "devices/scale/formats/TFrameScanner.h"

#include "devices/scale/formats/ParseIndicatorFrame.h"

#include <algorithm>

std::vector<QByteArray> TFrameScanner::Feed(const char *data, qsizetype size) {
  std::vector<QByteArray> frames;
  FPending.append(data, size);
  qsizetype longestStart = 1;
  for (const QByteArray &start : FFormat->Starts) longestStart = std::max(longestStart, start.size());
  qsizetype at = 0;
  while (true) {
    qsizetype start = at;
    while (start < FPending.size() && !StartsFrame(*FFormat, FPending, start)) {
      // A start mark cut by the end of what arrived may still be completed.
      if (FPending.size() - start < longestStart) {
        // With "ST," as a mark, a trailing "S" is kept rather than skipped.
        bool prefix = false;
        const QByteArray tail = FPending.mid(start);
        for (const QByteArray &mark : FFormat->Starts) prefix = prefix || mark.startsWith(tail);
        if (prefix) break;
      }
      ++start;
    }
    FCounters.SkippedBytes += std::uint64_t(start - at);
    at = start;
    if (FPending.size() - at < FFormat->Length || !StartsFrame(*FFormat, FPending, at)) break;
    const QByteArray frame = FPending.mid(at, FFormat->Length);
    if (!MarksInPlace(*FFormat, frame)) {
      // Cut short by the next frame or by noise: look again one byte further.
      ++FCounters.SyncLosses;
      // Only one byte, because a real frame may begin inside this candidate.
      ++at;
      continue;
    }
    at += FFormat->Length;
    if (!ChecksumMatches(*FFormat, frame)) {
      ++FCounters.ChecksumErrors;
    } else if (!ParseIndicatorFrame(*FFormat, frame).Valid) {
      ++FCounters.BadFrames;
    } else {
      ++FCounters.Frames;
      frames.push_back(frame);
    }
  }
  // What stays is always shorter than one frame.
  FPending.remove(0, at);
  return frames;
}
