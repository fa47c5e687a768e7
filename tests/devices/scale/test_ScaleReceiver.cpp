/*
 * Tests how the receiver keeps, ages and recovers its bytes, without any serial port. Three plain
 * functions play the transport and take their orders from the global GPort. A test queues bytes or
 * sets a fault there under the mutex, then polls the receiver until the effect shows, because the
 * receiver reads and reopens in the background. Each test resets GPort first, so no bytes, faults
 * or counts carry over.
 */
#include "devices/scale/TScaleReceiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A transport whose port the test drives: bytes to deliver, a failure, a refused open.
struct TFakePort {
  std::mutex Mutex;
  std::deque<std::string> Pending;
  // This works once, as FakeRead clears it when it fails. RefuseOpen holds until the test takes it
  // back.
  bool FailRead = false;
  bool RefuseOpen = false;
  int Opens = 0;
  int Closes = 0;
};
// Global, because the transport's functions have no argument through which a test could hand them
// its own port.
TFakePort GPort;

// The attempt is counted before it can be refused, so Opens includes refused ones; the retry test
// depends on that.
int FakeOpen(const TSerialSettings &, TSerialError *error) {
  std::lock_guard lock(GPort.Mutex);
  ++GPort.Opens;
  if (GPort.RefuseOpen) {
    if (error) *error = {TSerialFault::Busy, QStringLiteral("busy")};
    return -1;
  }
  return 7;
}

// Returns the number of bytes, 0 when nothing came in time, or -1 for a failed port.
long FakeRead(int, char *buffer, size_t size, int timeoutMs) {
  {
    std::lock_guard lock(GPort.Mutex);
    if (GPort.FailRead) {
      GPort.FailRead = false;
      return -1;
    }
    if (!GPort.Pending.empty()) {
      const std::string chunk = GPort.Pending.front();
      GPort.Pending.pop_front();
      const size_t n = std::min(size, chunk.size());
      std::memcpy(buffer, chunk.data(), n);
      return static_cast<long>(n);
    }
  }
  // The sleep is outside the lock, so Send and the fault flags are not held up by it. The cap of
  // 10 ms lets queued bytes be noticed soon even with a long timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 10)));
  return 0;
}

void FakeClose(int) {
  std::lock_guard lock(GPort.Mutex);
  ++GPort.Closes;
}

const TSerialTransport KFake{&FakeOpen, &FakeRead, &FakeClose};

bool Eventually(const std::function<bool()> &condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

class ScaleReceiverTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::lock_guard lock(GPort.Mutex);
    GPort.Pending.clear();
    GPort.FailRead = GPort.RefuseOpen = false;
    GPort.Opens = GPort.Closes = 0;
    FSettings.Device = QStringLiteral("/dev/fake");
  }

  void Send(const std::string &bytes) {
    std::lock_guard lock(GPort.Mutex);
    GPort.Pending.push_back(bytes);
  }
  // Reads the count under the lock, since the receiver may be opening the port at the same moment.
  int Opens() {
    std::lock_guard lock(GPort.Mutex);
    return GPort.Opens;
  }

  TSerialSettings FSettings;
};

}  // namespace

TEST_F(ScaleReceiverTest, KeepsOnlyTheLatestBytes) {
  // The two chunks join to =00.0510=00.0510, of which the last six bytes are 0.0510: the limit
  // cuts across chunks and weights alike.
  FSettings.BufferBytes = 6;
  TScaleReceiver receiver(KFake);
  ASSERT_TRUE(receiver.Start(FSettings));
  Send("=00.05");
  Send("10=00.0510");
  EXPECT_TRUE(Eventually([&] { return receiver.Latest() == QByteArray("0.0510"); })) << receiver.Latest().constData();
}

TEST_F(ScaleReceiverTest, BytesOlderThanTheMaximumAgeAreNotHandedOut) {
  TScaleReceiver receiver(KFake, 400ms);
  ASSERT_TRUE(receiver.Start(FSettings));
  Send("=54.3210");
  ASSERT_TRUE(Eventually([&] { return receiver.Latest() == QByteArray("=54.3210"); }));
  // Longer than the 400 ms allowed above, so the bytes have expired without any new ones to push
  // them out.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(receiver.Latest().isEmpty());
  Send("=00.0510");
  // Only the fresh bytes, none of the stale ones before them.
  EXPECT_TRUE(Eventually([&] { return receiver.Latest() == QByteArray("=00.0510"); })) << receiver.Latest().constData();
}

TEST_F(ScaleReceiverTest, AFailedPortIsForgottenAndOpenedAgain) {
  TScaleReceiver receiver(KFake, 2s, 100ms);
  ASSERT_TRUE(receiver.Start(FSettings));
  Send("=54.3210");
  ASSERT_TRUE(Eventually([&] { return !receiver.Latest().isEmpty(); }));
  {
    std::lock_guard lock(GPort.Mutex);
    // Both flags are set under one lock. Otherwise the receiver could fail and reopen in between,
    // and the poll below might miss the closed port.
    GPort.FailRead = true;
    GPort.RefuseOpen = true;
  }
  EXPECT_TRUE(Eventually([&] { return !receiver.PortOpen(); }));
  EXPECT_TRUE(receiver.Latest().isEmpty());  // no stale weight while the port is gone
  // The first open succeeded, so three opens mean at least two refused retries.
  EXPECT_TRUE(Eventually([&] { return Opens() >= 3; }));  // retried, not given up
  {
    std::lock_guard lock(GPort.Mutex);
    GPort.RefuseOpen = false;
  }
  EXPECT_TRUE(Eventually([&] { return receiver.PortOpen(); }));
  Send("=00.0510");
  EXPECT_TRUE(Eventually([&] { return receiver.Latest() == QByteArray("=00.0510"); }));
}

TEST_F(ScaleReceiverTest, APortRefusedAtStartIsTakenLater) {
  {
    std::lock_guard lock(GPort.Mutex);
    GPort.RefuseOpen = true;
  }
  TScaleReceiver receiver(KFake, 2s, 50ms);
  TSerialError error;
  EXPECT_FALSE(receiver.Start(FSettings, &error));
  EXPECT_EQ(error.Fault, TSerialFault::Busy);  // the transport's reason, passed on
  // A busy port is only a delay: Start reports it but the receiver goes on trying, unlike with the
  // unusable settings in the next test.
  EXPECT_TRUE(receiver.Running());
  {
    std::lock_guard lock(GPort.Mutex);
    GPort.RefuseOpen = false;
  }
  EXPECT_TRUE(Eventually([&] { return receiver.PortOpen(); }));
  receiver.Stop();
  EXPECT_FALSE(receiver.PortOpen());
  // Taken only after Stop, because FakeClose needs the same mutex.
  std::lock_guard lock(GPort.Mutex);
  // Refused opens gave no handle, so there is one close for the one open that succeeded.
  EXPECT_EQ(GPort.Closes, 1);
}

TEST_F(ScaleReceiverTest, UnusableSettingsAreRefused) {
  struct TCase {
    const char *Name;
    std::function<void(TSerialSettings &)> Spoil;
    TSerialFault Fault;
  };
  const TCase cases[] = {
      {"no device", [](TSerialSettings &s) { s.Device.clear(); }, TSerialFault::NoDevice},
      {"data bits", [](TSerialSettings &s) { s.DataBits = 9; }, TSerialFault::SettingsRefused},
      {"parity", [](TSerialSettings &s) { s.Parity = 'X'; }, TSerialFault::SettingsRefused},
      {"stop bits", [](TSerialSettings &s) { s.StopBits = 3; }, TSerialFault::SettingsRefused},
      {"buffer", [](TSerialSettings &s) { s.BufferBytes = 0; }, TSerialFault::SettingsRefused},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case spoils one field of a copy of the usable settings, so the fault reported belongs
    // to that field.
    TSerialSettings settings = FSettings;
    c.Spoil(settings);
    TScaleReceiver receiver(KFake);
    TSerialError error;
    EXPECT_FALSE(receiver.Start(settings, &error));
    EXPECT_FALSE(receiver.Running());
    EXPECT_EQ(error.Fault, c.Fault);
    EXPECT_FALSE(error.Detail.isEmpty());
  }
  // The settings are checked before the transport is called, so not one open was tried.
  EXPECT_EQ(Opens(), 0);
}
