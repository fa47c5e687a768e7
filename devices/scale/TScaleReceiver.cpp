#include "devices/scale/TScaleReceiver.h"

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
  Stop();
  if (error) *error = {};
  FSettings = settings;
  {
    std::lock_guard lock(FMutex);
    FBytes.clear();
  }
  if (const QString problem = settings.Problem(); !problem.isEmpty()) {
    // Nothing to retry with.
    if (error)
      *error = {settings.Device.isEmpty() ? TSerialFault::NoDevice : TSerialFault::SettingsRefused, problem};
    return false;
  }
  const bool opened = TryOpen(error);
  FStop.store(false);
  FThread = std::thread([this] { Run(); });
  return opened;
}

void TScaleReceiver::Stop() {
  if (FThread.joinable()) {
    {
      std::lock_guard lock(FMutex);
      FStop.store(true);
    }
    FWake.notify_all();
    FThread.join();
  }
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
      FTransport.Close(FHandle.exchange(-1));
      // What came before the failure must not pass for a current reading.
      std::lock_guard lock(FMutex);
      FBytes.clear();
    }
  }
}

void TScaleReceiver::Append(const char *data, long size) {
  const TClock::time_point now = TClock::now();
  std::lock_guard lock(FMutex);
  for (long i = 0; i < size; ++i) FBytes.push_back({data[i], now});
  while (FBytes.size() > static_cast<size_t>(FSettings.BufferBytes)) FBytes.pop_front();
}

QByteArray TScaleReceiver::Latest() const {
  const TClock::time_point oldest = TClock::now() - FMaxAge;
  std::lock_guard lock(FMutex);
  auto first = FBytes.begin();
  while (first != FBytes.end() && first->At < oldest) ++first;
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(FBytes.end() - first));
  for (auto it = first; it != FBytes.end(); ++it) bytes.append(it->Value);
  return bytes;
}
