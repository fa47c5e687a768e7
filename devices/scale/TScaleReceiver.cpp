/*
 * Reads a serial port on a thread of its own and keeps either recent raw bytes or, when the
 * settings name a table format, the newest whole frame. Start clears the old data, tries the port
 * once on the caller's thread and then launches Run, which passes what it reads to Append and
 * reopens a failed port. Latest and Statistics read the stored data under FMutex. Start and Stop
 * take no lock against each other, so the owner must keep them apart.
 */
#include "devices/scale/TScaleReceiver.h"

#include "devices/scale/formats/TIndicatorFormat.h"

#include <algorithm>

namespace {

constexpr auto kRateWindow = std::chrono::seconds(2);

}  // namespace

TScaleReceiver::TScaleReceiver(const TSerialTransport &transport, TClock::duration maxAge,
                               TClock::duration retryEvery)
    : FTransport(transport), FMaxAge(maxAge), FRetryEvery(retryEvery) {}

TScaleReceiver::~TScaleReceiver() { Stop(); }

bool TScaleReceiver::TryOpen(TSerialError *error) {
  const int handle = FTransport.Open(FSettings, error);
  FHandle.store(handle);
  return handle >= 0;
}

bool TScaleReceiver::Start(const TSerialSettings &settings, TSerialError *error) {
  // The old thread uses FSettings without a lock, so it must have ended before the settings are
  // replaced.
  Stop();
  if (error) *error = {};
  FSettings = settings;
  {
    std::lock_guard lock(FMutex);
    FBytes.clear();
    FScanner.reset();
    if (const TIndicatorFormat *format = FindIndicatorFormat(settings.Format)) FScanner.emplace(*format);
    FNewestFrame.clear();
    FNewestAt = FLastByteAt = {};
    FFrameTimes.clear();
  }
  if (const QString problem = settings.Problem(); !problem.isEmpty()) {
    // Nothing to retry with.
    if (error)
      *error = {settings.Device.isEmpty() ? TSerialFault::NoDevice : TSerialFault::SettingsRefused, problem};
    return false;
  }
  // The first attempt is made here so that its error reaches the caller. The thread starts even if
  // it failed, and goes on retrying.
  const bool opened = TryOpen(error);
  // Stop may have left this true, and Run would then return at once.
  FStop.store(false);
  FThread = std::thread([this] { Run(); });
  return opened;
}

void TScaleReceiver::Stop() {
  if (FThread.joinable()) {
    {
      // Set under the mutex Run waits with; otherwise the notification could fall between its
      // check of FStop and its sleep, and Stop would wait out the whole retry period.
      std::lock_guard lock(FMutex);
      FStop.store(true);
    }
    FWake.notify_all();
    FThread.join();
  }
  // Closed only after the join, so the thread cannot be reading from it.
  const int handle = FHandle.exchange(-1);
  if (handle >= 0) FTransport.Close(handle);
}

void TScaleReceiver::Run() {
  char buffer[512];
  while (!FStop.load()) {
    int handle = FHandle.load();
    if (handle < 0) {
      {
        std::unique_lock lock(FMutex);
        FWake.wait_for(lock, FRetryEvery, [this] { return FStop.load(); });
      }
      if (FStop.load()) break;
      TryOpen(nullptr);
      continue;
    }
    // A short time-out keeps Stop() prompt.
    const long n = FTransport.Read(handle, buffer, sizeof buffer, 100);
    if (n > 0) {
      Append(buffer, n);
    } else if (n < 0) {
      // Leaves -1 in FHandle, which sends the next pass to the wait and reopen branch. A read of 0
      // bytes changes nothing and just leads back to the FStop check.
      FTransport.Close(FHandle.exchange(-1));
      // What came before the failure must not pass for a current reading.
      std::lock_guard lock(FMutex);
      FBytes.clear();
      FNewestFrame.clear();
      if (FScanner) FScanner->Reset();
    }
  }
}

void TScaleReceiver::Append(const char *data, long size) {
  const TClock::time_point now = TClock::now();
  std::lock_guard lock(FMutex);
  FLastByteAt = now;
  if (FScanner) {
    // One read may complete several frames: the last is kept as the newest, but each adds a time
    // for the rate.
    for (QByteArray &frame : FScanner->Feed(data, size)) {
      FNewestFrame = std::move(frame);
      FNewestAt = now;
      FFrameTimes.push_back(now);
    }
    while (!FFrameTimes.empty() && FFrameTimes.front() < now - kRateWindow) FFrameTimes.pop_front();
    return;
  }
  // Every byte carries its arrival time so that Latest can drop stale ones singly. With
  // BufferBytes 64, the 70th byte pushes out the 6th.
  for (long i = 0; i < size; ++i) FBytes.push_back({data[i], now});
  while (FBytes.size() > static_cast<size_t>(FSettings.BufferBytes)) FBytes.pop_front();
}

QByteArray TScaleReceiver::Latest() const {
  const TClock::time_point oldest = TClock::now() - FMaxAge;
  std::lock_guard lock(FMutex);
  // With a scanner the answer is a whole frame or nothing, never raw bytes.
  if (FScanner) return FNewestAt >= oldest ? FNewestFrame : QByteArray();
  auto first = FBytes.begin();
  while (first != FBytes.end() && first->At < oldest) ++first;
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(FBytes.end() - first));
  for (auto it = first; it != FBytes.end(); ++it) bytes.append(it->Value);
  return bytes;
}

TScaleStatistics TScaleReceiver::Statistics() const {
  const TClock::time_point now = TClock::now();
  auto ageMs = [&](TClock::time_point at) {
    return at == TClock::time_point{} ? -1LL
                                      : std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
  };
  std::lock_guard lock(FMutex);
  TScaleStatistics statistics;
  statistics.LastByteAgeMs = ageMs(FLastByteAt);
  if (!FScanner) return statistics;
  statistics.Framed = true;
  statistics.Counters = FScanner->Counters();
  // A failed read empties FNewestFrame but leaves FNewestAt, so the age is -1 again until the next
  // frame.
  statistics.LastFrameAgeMs = FNewestFrame.isEmpty() ? -1 : ageMs(FNewestAt);
  // Append drops old times only when data arrives, so on a silent line they must be filtered here.
  // 20 frames within the 2 s window give 10 per second.
  const auto recent = std::count_if(FFrameTimes.begin(), FFrameTimes.end(),
                                    [&](TClock::time_point at) { return at >= now - kRateWindow; });
  statistics.FramesPerSecond = double(recent) / std::chrono::duration<double>(kRateWindow).count();
  return statistics;
}
