#pragma once

#include "devices/scale/TSerialSettings.h"
#include "devices/scale/TSerialTransport.h"
#include "devices/scale/formats/TFrameScanner.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// What the receiver has seen of the indicator's stream.
struct TScaleStatistics {
  bool Framed = false;      // a table format is read: the frame figures below are counted
  TFrameCounters Counters;
  double FramesPerSecond = 0;  // over the last two seconds
  long long LastFrameAgeMs = -1;  // -1: no frame yet
  long long LastByteAgeMs = -1;   // -1: no byte yet
};

// Reads the indicator's port on a thread of its own and keeps its latest bytes. A port
// that fails is closed and opened again every second until it answers; the caller of
// Latest() never waits for the port.
class TScaleReceiver {
public:
  using TClock = std::chrono::steady_clock;

  explicit TScaleReceiver(const TSerialTransport &transport,
                          TClock::duration maxAge = std::chrono::seconds(2),
                          TClock::duration retryEvery = std::chrono::seconds(1));
  ~TScaleReceiver();
  TScaleReceiver(const TScaleReceiver &) = delete;
  TScaleReceiver &operator=(const TScaleReceiver &) = delete;

  // Opens the port now and returns whether it opened. The thread starts either way, so a
  // device that is missing or busy now is taken as soon as it can be. Unusable settings
  // start nothing. When it did not open, `error` says why.
  bool Start(const TSerialSettings &settings, TSerialError *error = nullptr);
  void Stop();

  bool Running() const { return FThread.joinable(); }
  bool PortOpen() const { return FHandle.load() >= 0; }
  const TSerialSettings &Settings() const { return FSettings; }

  // The last BufferBytes bytes, leaving out any older than the maximum age, so a silent
  // indicator gives nothing rather than its last weight. With a table format (the
  // settings' Format): the newest whole good frame instead, unless it is older.
  QByteArray Latest() const;
  TScaleStatistics Statistics() const;

private:
  struct TByte {
    char Value;
    TClock::time_point At;
  };

  void Run();
  bool TryOpen(TSerialError *error);
  void Append(const char *data, long size);

  const TSerialTransport &FTransport;
  const TClock::duration FMaxAge;
  const TClock::duration FRetryEvery;
  TSerialSettings FSettings;
  std::atomic<int> FHandle{-1};
  std::atomic<bool> FStop{false};
  std::thread FThread;

  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TByte> FBytes;
  std::optional<TFrameScanner> FScanner;
  QByteArray FNewestFrame;
  TClock::time_point FNewestAt{};
  TClock::time_point FLastByteAt{};
  std::deque<TClock::time_point> FFrameTimes;  // of the last two seconds
};
