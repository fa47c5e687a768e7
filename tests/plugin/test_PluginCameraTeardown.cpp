// The plug-in unloaded while the camera preview runs: its streams end before its code goes.

#include "tests/plugin/TPluginTestHost.h"

#include "devices/video/TCameraSimProcess.h"
#include "devices/video/TestWaits.h"

#include <QApplication>
#include <QWidget>

namespace {

TEST_F(PluginTest, UnloadingWithThePreviewOnEndsEveryCameraStream) {
  TCameraSimProcess sim({QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--size"), QStringLiteral("160x120")});
  ASSERT_TRUE(sim.IsRunning());
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  // The camera module's routines and settings, as the entry window reaches them.
  auto init = reinterpret_cast<bool (*)()>(Library.Symbol("_Z13InitCameraSdkv"));
  auto start = reinterpret_cast<void (*)(QWidget *)>(Library.Symbol("_Z18StartCameraPreviewP7QWidget"));
  auto *address = static_cast<QString *>(Library.Symbol("CameraAddress"));
  auto *port = static_cast<uint16_t *>(Library.Symbol("CameraPort"));
  auto *user = static_cast<QString *>(Library.Symbol("CameraUser"));
  auto *password = static_cast<QString *>(Library.Symbol("CameraPassword"));
  ASSERT_TRUE(init && start && address && port && user && password);
  *address = QStringLiteral("127.0.0.1");
  *port = sim.Port();
  *user = QLatin1String(TCameraSimProcess::User);
  *password = QLatin1String(TCameraSimProcess::Password);

  QWidget panel;  // the window's left panel, which the unload leaves alone
  panel.resize(352, 576);
  panel.show();
  ASSERT_TRUE(init());
  start(&panel);
  ASSERT_TRUE(WaitUntil([&] { return EstablishedTo(sim.Port()) == 2; }, 10000)) << "both streams run";
  WaitUntil([] { return false; }, 300);  // pictures on their way to the screen

  Library.Unload();
  ASSERT_FALSE(TPluginLibraryHandle::IsLoaded());
  // A stream still running, or a picture still queued for the screen, would run code that is gone.
  WaitUntil([] { return false; }, 500);
  EXPECT_EQ(EstablishedTo(sim.Port()), 0);
  panel.repaint();
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
