// The camera module against the camera simulator, through the real video library. The
// library's operations are wrapped only to record which ones the module calls.

#include "weighing/UDVRClass.h"

#include "devices/video/StreamPlayerCounters.h"
#include "devices/video/TCameraSimProcess.h"
#include "devices/video/TestWaits.h"

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every call the module makes, in order, from whichever thread.
namespace Calls {
// Guards List and PlayThreads alike, since the module may call from several threads. It is not
// recursive, so Add and Take must not be called while it is held.
std::mutex Mutex;
std::vector<std::string> List;

void Add(std::string call) {
  std::lock_guard lock(Mutex);
  List.push_back(std::move(call));
}
// Hands over the calls so far and leaves the list empty in one locked step, so no call is lost or
// seen twice. Tests also use it with the result ignored, to drop what came before the part they
// check.
std::vector<std::string> Take() {
  std::lock_guard lock(Mutex);
  return std::exchange(List, {});
}
// Keeps the calls whose name starts with NET_DVR_, in their order. The player's calls depend on
// when stream data arrives, so an exact comparison is made on this part only.
std::vector<std::string> DeviceCalls(const std::vector<std::string> &calls) {
  std::vector<std::string> device;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(device),
               [](const std::string &call) { return call.rfind("NET_DVR_", 0) == 0; });
  return device;
}
// Counts whole entries, so "PlayM4_InputData refused" does not count as "PlayM4_InputData".
size_t CountOf(const std::vector<std::string> &calls, const std::string &name) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

// How many calls of one operation were under way at the same moment, at most.
struct TOverlap {
  std::atomic<int> Now{0};
  std::atomic<int> Most{0};
  // To be used only while no counted call is under way: a call that ends after the reset would
  // bring Now below zero.
  void Reset() { Now = 0; Most = 0; }
};
TOverlap Logins, RealPlays;

// Counts itself in, runs the call and counts itself out. The call must return a value, because the
// result is held while the count is lowered.
template <typename Call>
auto Overlapping(TOverlap &overlap, Call call) {
  const int now = ++overlap.Now;
  int most = overlap.Most;
  // Raises Most without a lock. With two threads, the first gets now = 1 and lifts Most from 0 to
  // 1, the second gets 2 and lifts it to 2. When the exchange fails it reloads most, so the loop
  // ends as soon as another thread has stored a value at least as high.
  while (now > most && !overlap.Most.compare_exchange_weak(most, now)) {
  }
  auto result = call();
  --overlap.Now;
  return result;
}

// The threads PlayM4_Play was called on.
std::vector<std::thread::id> PlayThreads;
}  // namespace Calls

// Builds the table of operations that stands in for the module's own. Each wrapper passes its
// arguments on and returns the library's result, so the module behaves as it would without the
// recording. All but the PlayM4_InputData wrapper record before they call, so the list shows the
// order in which calls began.
TCameraSdk RecordingSdk() {
  TCameraSdk sdk;
  sdk.NET_DVR_Init = [] { Calls::Add("NET_DVR_Init"); return NET_DVR_Init(); };
  sdk.NET_DVR_Cleanup = [] { Calls::Add("NET_DVR_Cleanup"); return NET_DVR_Cleanup(); };
  sdk.NET_DVR_Login_V30 = [](const char *a, uint16_t p, const char *u, const char *w, TDeviceInfo *i) {
    Calls::Add("NET_DVR_Login_V30");
    return Calls::Overlapping(Calls::Logins, [&] { return NET_DVR_Login_V30(a, p, u, w, i); });
  };
  sdk.NET_DVR_Logout_V30 = [](int32_t u) { Calls::Add("NET_DVR_Logout_V30"); return NET_DVR_Logout_V30(u); };
  sdk.NET_DVR_RealPlay_V30 = [](int32_t u, TClientInfo *c, TStreamCallback f, void *x, bool b) {
    Calls::Add("NET_DVR_RealPlay_V30");
    return Calls::Overlapping(Calls::RealPlays, [&] { return NET_DVR_RealPlay_V30(u, c, f, x, b); });
  };
  sdk.NET_DVR_StopRealPlay = [](int32_t h) { Calls::Add("NET_DVR_StopRealPlay"); return NET_DVR_StopRealPlay(h); };
  // Named with what it asks for: the parameters, each picture's channel and a plate asked with it.
  sdk.NET_DVR_CaptureJPEGPictures = [](TJpegCapture *c, uint32_t n, TJpegParams *p) {
    // Two pictures without a plate give "NET_DVR_CaptureJPEGPictures 0/1 ch1 ch2". With a plate
    // asked on channel 1, "ch1" is followed directly by "+plate " and the path.
    std::string call = "NET_DVR_CaptureJPEGPictures " + std::to_string(p->pictureSize) + "/" + std::to_string(p->pictureQuality);
    for (uint32_t i = 0; i < n; ++i) {
      call += " ch" + std::to_string(c[i].channel);
      // A null path means that no plate is asked with this picture, and must not reach the string.
      if (c[i].platePath != nullptr)
        call += std::string("+plate ") + c[i].platePath;
    }
    Calls::Add(call);
    return NET_DVR_CaptureJPEGPictures(c, n, p);
  };
  sdk.PlayM4_GetPort = [](int32_t *p) { Calls::Add("PlayM4_GetPort"); return PlayM4_GetPort(p); };
  sdk.PlayM4_SetStreamOpenMode = [](int32_t p, uint32_t m) {
    Calls::Add("PlayM4_SetStreamOpenMode");
    return PlayM4_SetStreamOpenMode(p, m);
  };
  sdk.PlayM4_OpenStream = [](int32_t p, uint8_t *h, uint32_t s, uint32_t b) {
    Calls::Add("PlayM4_OpenStream");
    return PlayM4_OpenStream(p, h, s, b);
  };
  sdk.PlayM4_Play = [](int32_t p, void *w) {
    Calls::Add("PlayM4_Play");
    {
      // Locked in a block of its own, after Add has released the same mutex and before the library
      // is entered, so that the lock is not held during the call.
      std::lock_guard lock(Calls::Mutex);
      Calls::PlayThreads.push_back(std::this_thread::get_id());
    }
    return PlayM4_Play(p, w);
  };
  sdk.PlayM4_InputData = [](int32_t p, uint8_t *b, uint32_t s) {
    // Called before it is recorded, unlike the others, because the entry tells whether the player
    // took the data.
    const bool taken = PlayM4_InputData(p, b, s);
    Calls::Add(taken ? "PlayM4_InputData" : "PlayM4_InputData refused");
    return taken;
  };
  sdk.PlayM4_Stop = [](int32_t p) { Calls::Add("PlayM4_Stop"); return PlayM4_Stop(p); };
  sdk.PlayM4_CloseStream = [](int32_t p) { Calls::Add("PlayM4_CloseStream"); return PlayM4_CloseStream(p); };
  sdk.PlayM4_FreePort = [](int32_t p) { Calls::Add("PlayM4_FreePort"); return PlayM4_FreePort(p); };
  return sdk;
}

// Draws the panel into an image and looks for one pixel that is not black. An image without pixels
// counts as black, so a panel with no area would pass.
bool IsAllBlack(QWidget *panel) {
  const QImage image = panel->grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != QColor(Qt::black))
        return false;
  return true;
}

// Puts the recording table in place of the module's global one for the length of a test. Most
// tests start a simulator of their own and set CameraPort to it before they start the preview.
class CameraModuleTest : public testing::Test {
protected:
  void SetUp() override {
    // Saved before anything can fail: gtest runs TearDown even after a failed ASSERT in SetUp, and
    // TearDown puts this table back.
    FSavedSdk = CameraSdk;
    CameraSdk = RecordingSdk();
    ASSERT_TRUE(InitCameraSdk());
    CameraAddress = QStringLiteral("127.0.0.1");
    CameraUser = QLatin1String(TCameraSimProcess::User);
    CameraPassword = QLatin1String(TCameraSimProcess::Password);
    CameraPort = 9;  // nothing listens there
    FHost.resize(352, 577);
    FHost.show();
    ASSERT_TRUE(QDir(FStation.Path()).mkpath(QStringLiteral("TruckPicture/UNPUT")));
    // Drops what the initialisation recorded, so each test begins with an empty list.
    Calls::Take();
    for (Calls::TOverlap *overlap : {&Calls::Logins, &Calls::RealPlays})
      overlap->Reset();
    // Taken only after Calls::Take, which locks the same mutex; the other way round the test would
    // block on itself.
    std::lock_guard lock(Calls::Mutex);
    Calls::PlayThreads.clear();
  }
  // The order matters: the streams end while the library is still initialised, and the recording
  // table is replaced only when the module has made its last call through it.
  void TearDown() override {
    StopCameraPreview();
    CleanupCameraSdk();
    CameraSdk = FSavedSdk;
  }

  // The start of the picture names. The module adds the channel number and the extension, which
  // gives names ending in _1.jpg and _2.jpg.
  QString Prefix() const { return FStation.FilePath(QStringLiteral("TruckPicture/UNPUT/")) + QStringLiteral("202612220830154711_"); }
  // Hidden files are listed too, so a leftover of that kind would show up as an extra name. The
  // list is sorted by name, which puts the first channel's picture first.
  QStringList Pictures() const {
    return QDir(FStation.FilePath(QStringLiteral("TruckPicture/UNPUT"))).entryList(QDir::Files | QDir::Hidden);
  }
  // The index counts from 0, while CameraStatus takes channel numbers from 1. Without a decoder
  // port there are no counters to ask for and the answer is no. Two frames are needed, so a stream
  // that stops after its first picture does not pass.
  bool ChannelShowsPictures(int index) const {
    const int32_t port = PreviewChannels[index].DecoderPort;
    TStreamPlayerCounters counters;
    return port >= 0 && GetStreamPlayerCounters(port, counters) && counters.FramesShown >= 2;
  }
  // Counts direct children only: the outer panel is one, and the channel panels inside it are not
  // counted.
  int HostChildren() const { return static_cast<int>(FHost.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size()); }

  TTemporaryStation FStation;
  QWidget FHost;
  TCameraSdk FSavedSdk{};
};

TEST_F(CameraModuleTest, StoppingWhenNothingRunsCallsNothing) {
  StopCameraPreview();
  EXPECT_TRUE(Calls::Take().empty());
  CaptureCameraPictures(Prefix());
  EXPECT_TRUE(Calls::Take().empty()) << "a capture without logins calls nothing";
  EXPECT_TRUE(Pictures().isEmpty());
}

TEST_F(CameraModuleTest, PreviewShowsBothChannelsAndASaveGetsBothPictures) {
  TCameraSimProcess sim;
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  // The handles are checked without waiting, so logins and stream starts must be finished when
  // StartCameraPreview returns. The pictures come later, which is why they get a wait of up to ten
  // seconds.
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_GE(channel.LoginHandle, 0);
    EXPECT_GE(channel.PreviewHandle, 0);
  }
  EXPECT_NE(PreviewChannels[0].LoginHandle, PreviewChannels[1].LoginHandle) << "one login per channel";
  EXPECT_EQ(CameraStatus(1), TCameraStatus::Live);
  EXPECT_EQ(CameraStatus(2), TCameraStatus::Live);
  ASSERT_TRUE(WaitUntil([this] { return ChannelShowsPictures(0) && ChannelShowsPictures(1); }, 10000));
  {
    // The panels are window objects: the player is pointed at them from the UI thread only.
    std::lock_guard lock(Calls::Mutex);
    ASSERT_EQ(Calls::PlayThreads.size(), 2u);
    for (const std::thread::id thread : Calls::PlayThreads)
      EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_FALSE(IsAllBlack(PreviewChannels[0].PreviewPanel));
  EXPECT_FALSE(IsAllBlack(PreviewChannels[1].PreviewPanel));

  CaptureCameraPictures(Prefix());
  EXPECT_EQ(Pictures(), (QStringList{QStringLiteral("202612220830154711_1.jpg"), QStringLiteral("202612220830154711_2.jpg")}));
  // Reading the files as JPEG checks their content and not just their names: a file that cannot be
  // decoded gives a null image, whose size is 0 by 0.
  for (const QString &name : Pictures())
    EXPECT_EQ(QImage(FStation.FilePath(QStringLiteral("TruckPicture/UNPUT/")) + name, "JPEG").size(), QSize(704, 576)) << qPrintable(name);
}

TEST_F(CameraModuleTest, StartingTwiceEndsTheFirstLoginsAndStreams) {
  TCameraSimProcess sim({QStringLiteral("--auth"), QStringLiteral("basic")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  // Both channels must hold a decoder port before the restart, or the count of two released ports
  // below would not be certain.
  ASSERT_TRUE(WaitUntil([this] { return PreviewChannels[0].DecoderPort >= 0 && PreviewChannels[1].DecoderPort >= 0; }, 10000));
  // A QPointer turns null when its widget is deleted, so it can tell later whether the first outer
  // panel is gone.
  const QPointer<QWidget> firstOuter = OuterPreviewPanel;
  Calls::Take();

  StartCameraPreview(&FHost);
  const std::vector<std::string> calls = Calls::Take();
  std::vector<std::string> device = Calls::DeviceCalls(calls);
  // Two stops, two logouts, two logins and two stream starts. ASSERT is needed because the sort
  // below begins at the fifth entry and would run past a shorter list. Sorting the last four
  // removes the chance order between the two channels.
  ASSERT_EQ(device.size(), 8u);
  // The old ones end first, in order; the two channels then start side by side.
  std::sort(device.begin() + 4, device.end());
  EXPECT_EQ(device, (std::vector<std::string>{"NET_DVR_StopRealPlay", "NET_DVR_StopRealPlay", "NET_DVR_Logout_V30",
                                              "NET_DVR_Logout_V30", "NET_DVR_Login_V30", "NET_DVR_Login_V30",
                                              "NET_DVR_RealPlay_V30", "NET_DVR_RealPlay_V30"}));
  EXPECT_EQ(Calls::CountOf(calls, "PlayM4_FreePort"), 2u) << "the first streams' ports are released";
  EXPECT_TRUE(firstOuter.isNull());
  EXPECT_EQ(HostChildren(), 1);
  EXPECT_TRUE(WaitUntil([this] { return ChannelShowsPictures(0) && ChannelShowsPictures(1); }, 10000));
}

TEST_F(CameraModuleTest, StopEndsStreamsBeforeThePanelsGo) {
  // At 30 pictures a second, the 300 ms wait below spans about nine pictures per channel, enough
  // for a stream that is still running to show itself.
  TCameraSimProcess sim({QStringLiteral("--fps"), QStringLiteral("30")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  ASSERT_TRUE(WaitUntil([this] { return ChannelShowsPictures(0) && ChannelShowsPictures(1); }, 10000));
  StopCameraPreview();
  // Drops the calls that the stop itself made, so that whatever is recorded from here on came too
  // late.
  Calls::Take();
  // The condition is never true, so this simply waits the full 300 ms.
  WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(Calls::Take().empty()) << "a stream callback ran after the stop";
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_EQ(channel.LoginHandle, -1);
    EXPECT_EQ(channel.PreviewHandle, -1);
    EXPECT_EQ(channel.DecoderPort, -1);
    EXPECT_TRUE(channel.PreviewPanel.isNull());
  }
  EXPECT_TRUE(OuterPreviewPanel.isNull());
  EXPECT_EQ(HostChildren(), 0);
  // Off is the state of a stopped preview, apart from NoLogin and NoStream, which tell of a start
  // that failed.
  EXPECT_EQ(CameraStatus(1), TCameraStatus::Off);
}

TEST_F(CameraModuleTest, WrongPasswordLeavesBothChannelsDarkAndASaveWithoutPictures) {
  TCameraSimProcess sim;
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  // Set before the start, while the simulator still expects its own password. The device answers,
  // so this is a refused login and not a missing device.
  CameraPassword = QStringLiteral("not-the-password");
  StartCameraPreview(&FHost);
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_EQ(channel.LoginHandle, -1);
    EXPECT_EQ(channel.PreviewHandle, -1);
  }
  EXPECT_EQ(CameraStatus(1), TCameraStatus::NoLogin);
  EXPECT_EQ(CameraStatus(2), TCameraStatus::NoLogin);
  // Gives a late picture time to arrive before the panels are looked at. The panels exist even
  // though no channel could log in.
  WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(IsAllBlack(PreviewChannels[0].PreviewPanel));
  EXPECT_TRUE(IsAllBlack(PreviewChannels[1].PreviewPanel));
  Calls::Take();
  CaptureCameraPictures(Prefix());
  // With no login to use, the capture must not reach the library at all.
  EXPECT_TRUE(Calls::Take().empty());
  EXPECT_TRUE(Pictures().isEmpty());
}

TEST_F(CameraModuleTest, DeviceWithoutChannel2GivesOnlyTheFirstPicture) {
  TCameraSimProcess sim({QStringLiteral("--channels"), QStringLiteral("1")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  // The login is to the device, so it succeeds for the second channel too; only the stream of the
  // channel that is not there fails. The status must tell these two apart.
  EXPECT_GE(PreviewChannels[1].LoginHandle, 0);
  EXPECT_EQ(PreviewChannels[1].PreviewHandle, -1);
  EXPECT_EQ(CameraStatus(1), TCameraStatus::Live);
  EXPECT_EQ(CameraStatus(2), TCameraStatus::NoStream);
  CaptureCameraPictures(Prefix());
  // The missing channel leaves no file behind, not even an empty one, and does not cost the first
  // channel its picture.
  EXPECT_EQ(Pictures(), QStringList{QStringLiteral("202612220830154711_1.jpg")});
}

TEST_F(CameraModuleTest, CapturesNeedTheLoginsOnlyNotThePreview) {
  TCameraSimProcess sim;
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  // Sends the stream requests to a path without a stream, while logins and snapshots still work.
  // SetUp has already initialised the library by now, so the test relies on the file being read no
  // earlier than the start.
  FStation.WriteFile(QStringLiteral("VideoDevice.ini"), "[Paths]\nStream=/channels/{ch}/no-stream-here\n");
  StartCameraPreview(&FHost);
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_GE(channel.LoginHandle, 0);
    EXPECT_EQ(channel.PreviewHandle, -1);
  }
  CaptureCameraPictures(Prefix());
  EXPECT_EQ(Pictures(), (QStringList{QStringLiteral("202612220830154711_1.jpg"), QStringLiteral("202612220830154711_2.jpg")}));
}

// A plate-reading camera: the plate is asked with the named channel's snapshot, in the same
// call as both pictures, and its answer is handed back.
TEST_F(CameraModuleTest, ThePlateIsAskedWithItsChannelsSnapshot) {
  TCameraSimProcess sim({QStringLiteral("--plate"), QStringLiteral("粤A11223"), QStringLiteral("--slow"), QStringLiteral("200")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  // Both channels take a turn, so a plate that was always asked with the first picture would fail
  // in the second round.
  for (const int channel : {1, 2}) {
    SCOPED_TRACE(channel);
    // Clears the pictures of the round before, which have the same names and would otherwise hide
    // a capture that saved nothing.
    for (const QString &name : Pictures()) QFile::remove(FStation.FilePath(QStringLiteral("TruckPicture/UNPUT/")) + name);
    Calls::Take();
    const QByteArray answer =
        CaptureCameraPictures(Prefix(), {channel, QStringLiteral("/channels/%1/plate").arg(channel), 1000});
    EXPECT_TRUE(answer.contains(QStringLiteral("\"number\":\"粤A11223\"").toUtf8()) &&
                answer.contains(QStringLiteral("\"channel\":%1").arg(channel).toUtf8()))
        << answer.toStdString();
    EXPECT_EQ(Pictures(), (QStringList{QStringLiteral("202612220830154711_1.jpg"), QStringLiteral("202612220830154711_2.jpg")}));
    const std::string plate = "+plate /channels/" + std::to_string(channel) + "/plate";
    // The list has a single entry, so plate and pictures went out in one call. In the second round
    // it is "NET_DVR_CaptureJPEGPictures 0/1 ch1 ch2+plate /channels/2/plate".
    EXPECT_EQ(Calls::DeviceCalls(Calls::Take()),
              std::vector<std::string>{"NET_DVR_CaptureJPEGPictures 0/1 ch1" + std::string(channel == 1 ? plate : "") +
                                       " ch2" + std::string(channel == 2 ? plate : "")});
  }
  // Without a plate to ask for, none is asked.
  Calls::Take();
  EXPECT_TRUE(CaptureCameraPictures(Prefix()).isEmpty());
  EXPECT_EQ(Calls::DeviceCalls(Calls::Take()), std::vector<std::string>{"NET_DVR_CaptureJPEGPictures 0/1 ch1 ch2"});
}

// A slow device: each channel's login, stream start and capture wait on it side by side,
// so a device that has gone away holds the window for one time limit, not one per channel.
TEST_F(CameraModuleTest, BothChannelsLogInStartAndCaptureAtOnce) {
  TCameraSimProcess sim({QStringLiteral("--slow"), QStringLiteral("400")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_GE(channel.LoginHandle, 0);
    EXPECT_GE(channel.PreviewHandle, 0);
  }
  // The delay keeps the first login under way while the second begins. Had the channels gone one
  // after the other, Most would have stayed at 1.
  EXPECT_EQ(Calls::Logins.Most, 2);
  EXPECT_EQ(Calls::RealPlays.Most, 2);
  Calls::Take();
  CaptureCameraPictures(Prefix());
  // One call asks for both pictures; the library waits for them side by side.
  EXPECT_EQ(Calls::DeviceCalls(Calls::Take()), std::vector<std::string>{"NET_DVR_CaptureJPEGPictures 0/1 ch1 ch2"});
  EXPECT_EQ(Pictures(), (QStringList{QStringLiteral("202612220830154711_1.jpg"), QStringLiteral("202612220830154711_2.jpg")}));
}

// A device that takes the connection and never answers.
TEST_F(CameraModuleTest, ASilentDeviceIsWaitedForOnceForBothChannels) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  // The system still completes connections to a listening socket, but the server no longer accepts
  // them, so the module gets a connection on which nothing is ever answered.
  silent.pauseAccepting();
  CameraPort = silent.serverPort();
  StartCameraPreview(&FHost);
  // The overlap is checked instead of the elapsed time, which would depend on the machine and on
  // the library's time limit.
  EXPECT_EQ(Calls::Logins.Most, 2);
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_EQ(channel.LoginHandle, -1);
    EXPECT_EQ(channel.PreviewHandle, -1);
  }
}

TEST_F(CameraModuleTest, AHostPanelFreedWithThePreviewOnEndsTheStreamsFirst) {
  TCameraSimProcess sim({QStringLiteral("--fps"), QStringLiteral("30")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  // A host of its own, because FHost is a member of the fixture and cannot be deleted halfway
  // through a test.
  auto *host = new QWidget;
  host->resize(352, 576);
  host->show();
  StartCameraPreview(host);
  ASSERT_TRUE(WaitUntil([this] { return ChannelShowsPictures(0) && ChannelShowsPictures(1); }, 10000));
  // No stop is called first: deleting the host must be enough for the module to end its streams
  // and logins by itself.
  delete host;
  // Drops the calls made while the host was being deleted; only later ones would mean that a
  // stream went on.
  Calls::Take();
  WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(Calls::Take().empty()) << "a stream ran on into a freed panel";
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_EQ(channel.LoginHandle, -1);
    EXPECT_EQ(channel.PreviewHandle, -1);
    EXPECT_EQ(channel.DecoderPort, -1);
  }
}

TEST_F(CameraModuleTest, ShutdownEndsEveryStreamAndLeavesThePanels) {
  TCameraSimProcess sim({QStringLiteral("--fps"), QStringLiteral("30")});
  ASSERT_TRUE(sim.IsRunning());
  CameraPort = sim.Port();
  StartCameraPreview(&FHost);
  ASSERT_TRUE(WaitUntil([this] { return ChannelShowsPictures(0) && ChannelShowsPictures(1); }, 10000));
  // Unlike StopCameraPreview, this ends streams and logins but leaves the panels standing, as the
  // check on the first panel below shows.
  ShutdownCameraModule();
  Calls::Take();
  WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(Calls::Take().empty());
  for (const TPreviewChannel &channel : PreviewChannels) {
    EXPECT_EQ(channel.LoginHandle, -1);
    EXPECT_EQ(channel.PreviewHandle, -1);
  }
  EXPECT_FALSE(PreviewChannels[0].PreviewPanel.isNull()) << "the panels are the window's business";
  // The module starts again after a shutdown.
  StartCameraPreview(&FHost);
  EXPECT_TRUE(WaitUntil([this] { return ChannelShowsPictures(0) && ChannelShowsPictures(1); }, 10000));
}

TEST_F(CameraModuleTest, HeaderOfSizeZeroTakesAPortButOpensNoStream) {
  // The callbacks are called by hand here, without a device. The panels are built directly, so no
  // login or stream start gets into the recorded calls.
  BuildPreviewPanels(&FHost);
  PreviewStreamCallback1(0, VIDEO_STREAM_HEADER, nullptr, 0, nullptr);
  // The port is taken as soon as a header arrives, but with no header bytes the module neither
  // opens a stream nor starts the player.
  EXPECT_EQ(Calls::Take(), std::vector<std::string>{"PlayM4_GetPort"});
  ASSERT_GE(PreviewChannels[0].DecoderPort, 0);
  EXPECT_EQ(PreviewChannels[1].DecoderPort, -1);

  uint8_t data[] = {0xFF, 0xD8, 0xFF, 0xD9};
  PreviewStreamCallback1(0, VIDEO_STREAM_DATA, data, sizeof data, nullptr);
  // The module passes data on once it holds a port; it is the player that refuses it, since no
  // stream was opened on that port.
  EXPECT_EQ(Calls::Take(), std::vector<std::string>{"PlayM4_InputData refused"});
  // Three packets that must not reach the player: one of type 3, one for the second channel, which
  // has no port, and one of size 0.
  PreviewStreamCallback1(0, 3, data, sizeof data, nullptr);
  PreviewStreamCallback2(0, VIDEO_STREAM_DATA, data, sizeof data, nullptr);
  PreviewStreamCallback1(0, VIDEO_STREAM_DATA, data, 0, nullptr);
  EXPECT_TRUE(Calls::Take().empty());

  StopCameraPreview();
  // The port has to be given back although no stream was ever opened on it.
  EXPECT_EQ(Calls::CountOf(Calls::Take(), "PlayM4_FreePort"), 1u);
  EXPECT_EQ(PreviewChannels[0].DecoderPort, -1);
}

TEST_F(CameraModuleTest, PanelsSplitTheHostPanelsHeightInTwo) {
  // An odd height, an even one and the smallest. 577 gives two halves of 288 and leaves one row
  // uncovered, 576 gives two of 288 exactly, and 1 gives two panels of height 0.
  for (const int height : {577, 576, 1}) {
    SCOPED_TRACE(height);
    FHost.resize(352, height);
    StartCameraPreview(&FHost);  // nothing answers on the port: the panels come anyway
    const int half = height / 2;
    EXPECT_EQ(OuterPreviewPanel->geometry(), QRect(0, 0, 352, height));
    EXPECT_EQ(PreviewChannels[0].PreviewPanel->geometry(), QRect(0, 0, 352, half));
    // The position is relative to the outer panel, so the second panel begins where the first one
    // ends.
    EXPECT_EQ(PreviewChannels[1].PreviewPanel->geometry(), QRect(0, half, 352, half));
    EXPECT_EQ(PreviewChannels[1].PreviewPanel->parentWidget(), OuterPreviewPanel.data());
    FHost.resize(500, 700);
    EXPECT_EQ(PreviewChannels[1].PreviewPanel->geometry(), QRect(0, half, 352, half)) << "sizes stay until the next start";
    // Each round starts the preview again without a stop in between, so a start that left the old
    // outer panel behind would give a second child here.
    EXPECT_EQ(HostChildren(), 1);
  }
}

}  // namespace
