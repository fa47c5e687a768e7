#pragma once

#include <QByteArray>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <mutex>

class QWidget;
class TPlayerView;

// One port of the stream player. The stream's thread hands pictures in; the UI thread
// decodes the latest one and draws it. Only the newest undrawn picture is kept, so a
// screen that falls behind skips pictures instead of queueing them.
struct TPlayerPort {
  std::mutex Mutex;  // held for a few assignments only, never while decoding or drawing
  bool Taken = false;
  bool Open = false;
  bool Playing = false;
  uint32_t Mode = 0;
  uint32_t PoolSize = 0;
  QWidget *Window = nullptr;  // dereferenced on the UI thread only, and only while Playing
  uint64_t Generation = 0;    // moves on at every stop, so late UI work for a stream is dropped
  QByteArray Latest;
  bool Pending = false;  // a picture waits in Latest and the UI thread has been told

  QPointer<TPlayerView> View;  // UI thread only

  std::atomic<uint64_t> FramesIn{0};
  std::atomic<uint64_t> FramesShown{0};
  std::atomic<uint64_t> FramesSkipped{0};
};
