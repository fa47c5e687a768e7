/*
 * Drives the PlayM4 player through its C-style calls: JPEG pictures go in with PlayM4_InputData,
 * and the port's counters and the colour in the middle of a real widget tell what came out. The
 * fixture leaves its port opened but not playing, so a test that wants pictures drawn calls
 * PlayM4_Play first. Pictures reach the window while the event loop of the test's thread runs,
 * which WaitUntil takes care of.
 */
#include "devices/video/VideoSdk.h"

#include "devices/video/MjpegStreamHeader.h"
#include "devices/video/StreamPlayerCounters.h"
#include "devices/video/TestWaits.h"

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

QByteArray JpegOf(QColor color, QSize size = QSize(176, 144)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

uint8_t *Bytes(QByteArray &data) { return reinterpret_cast<uint8_t *>(data.data()); }

// A port with an open real-time stream, freed at the end.
class StreamPlayerTest : public testing::Test {
protected:
  void SetUp() override {
    // The port comes first because the later calls name it; the mode is set before the stream
    // opens, and a port that is already open refuses a second open.
    ASSERT_TRUE(PlayM4_GetPort(&FPort));
    MjpegStreamHeader::Write(FHeader, 1);
    ASSERT_TRUE(PlayM4_SetStreamOpenMode(FPort, PLAYER_STREAM_REALTIME));
    ASSERT_TRUE(PlayM4_OpenStream(FPort, FHeader, MjpegStreamHeader::Size, 1048576));
    FWindow.resize(88, 72);
    FWindow.setAutoFillBackground(true);
    FWindow.setStyleSheet(QStringLiteral("background: black"));
    FWindow.show();
  }
  void TearDown() override { PlayM4_FreePort(FPort); }

  TStreamPlayerCounters Counters() const {
    TStreamPlayerCounters counters;
    // An EXPECT, because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(GetStreamPlayerCounters(FPort, counters));
    return counters;
  }
  // (44, 36) is the middle of the 88x72 window. Callers compare with loose thresholds, since JPEG
  // coding shifts colours a little.
  QColor CentreColour() { return FWindow.grab().toImage().pixelColor(44, 36); }

  int32_t FPort = -1;
  uint8_t FHeader[MjpegStreamHeader::Size];
  QWidget FWindow;
};

TEST_F(StreamPlayerTest, DrawsPicturesFedFromAnotherThreadIntoTheWindow) {
  ASSERT_TRUE(PlayM4_Play(FPort, &FWindow));
  QByteArray red = JpegOf(Qt::red);
  // The join blocks this thread, so no event is handled until the call returns; PlayM4_InputData
  // would hang here if it waited for the picture to be drawn.
  std::thread([&] { EXPECT_TRUE(PlayM4_InputData(FPort, Bytes(red), static_cast<uint32_t>(red.size()))); }).join();
  ASSERT_TRUE(WaitUntil([this] { return Counters().FramesShown >= 1; }, 5000));
  const QColor shown = CentreColour();
  EXPECT_GT(shown.red(), 200);
  EXPECT_LT(shown.green(), 60);

  QByteArray blue = JpegOf(Qt::blue);
  std::thread([&] { PlayM4_InputData(FPort, Bytes(blue), static_cast<uint32_t>(blue.size())); }).join();
  // The count goes on from the red picture, so 2 means that the blue one has been drawn too.
  ASSERT_TRUE(WaitUntil([this] { return Counters().FramesShown >= 2; }, 5000));
  EXPECT_GT(CentreColour().blue(), 200);

  // Stopped, the window shows its own background again.
  ASSERT_TRUE(PlayM4_Stop(FPort));
  QCoreApplication::processEvents();
  EXPECT_LT(CentreColour().blue(), 60);
}

// A screen that cannot keep up gets only the newest picture; the stream's thread never waits.
TEST_F(StreamPlayerTest, SkipsPicturesTheScreenHasNotTaken) {
  ASSERT_TRUE(PlayM4_Play(FPort, &FWindow));
  QCoreApplication::processEvents();
  QByteArray green = JpegOf(Qt::green);
  QByteArray white = JpegOf(Qt::white);
  // The event loop stands still until the join returns, so none of the 51 pictures can be drawn in
  // between. Pure green has no red in it; a red value over 200 further down therefore shows that
  // the last picture, the white one, was kept.
  std::thread([&] {
    for (int i = 0; i < 50; ++i)
      PlayM4_InputData(FPort, Bytes(green), static_cast<uint32_t>(green.size()));
    PlayM4_InputData(FPort, Bytes(white), static_cast<uint32_t>(white.size()));
  }).join();
  // A condition that never holds turns this into a plain 300 ms run of the event loop.
  WaitUntil([] { return false; }, 300);
  const TStreamPlayerCounters counters = Counters();
  EXPECT_EQ(counters.FramesIn, 51u);
  EXPECT_EQ(counters.FramesShown, 1u);
  EXPECT_EQ(counters.FramesSkipped, 50u);
  EXPECT_GT(CentreColour().green(), 200);
  EXPECT_GT(CentreColour().red(), 200);
}

TEST_F(StreamPlayerTest, RefusesWhatDoesNotFitThePortsState) {
  QByteArray picture = JpegOf(Qt::red);
  uint8_t other[MjpegStreamHeader::Size] = {};
  int32_t second = -1;
  // This port never gets a stream open, so it stands for the calls that need one; FPort, already
  // open, stands for the second open.
  ASSERT_TRUE(PlayM4_GetPort(&second));
  EXPECT_NE(second, FPort);
  EXPECT_FALSE(PlayM4_OpenStream(second, other, sizeof other, 1048576)) << "not a stream header";
  EXPECT_FALSE(PlayM4_OpenStream(second, FHeader, 0, 1048576)) << "empty header";
  EXPECT_FALSE(PlayM4_InputData(second, Bytes(picture), static_cast<uint32_t>(picture.size()))) << "no stream open";
  EXPECT_FALSE(PlayM4_Play(second, &FWindow)) << "no stream open";
  EXPECT_FALSE(PlayM4_SetStreamOpenMode(second, 7));
  EXPECT_TRUE(PlayM4_FreePort(second));
  EXPECT_FALSE(PlayM4_FreePort(second));
  EXPECT_FALSE(PlayM4_OpenStream(FPort, FHeader, MjpegStreamHeader::Size, 1048576)) << "already open";
  EXPECT_FALSE(PlayM4_InputData(FPort, Bytes(picture), 0));
  EXPECT_FALSE(PlayM4_GetPort(nullptr));
  EXPECT_FALSE(PlayM4_InputData(-1, Bytes(picture), 10));
}

// The window goes first: later pictures for it are dropped without harm.
TEST_F(StreamPlayerTest, OutlivesItsWindow) {
  // On the heap, so that it can be deleted while the port is still open.
  auto *window = new QWidget;
  window->resize(40, 40);
  window->show();
  ASSERT_TRUE(PlayM4_Play(FPort, window));
  QByteArray picture = JpegOf(Qt::red);
  PlayM4_InputData(FPort, Bytes(picture), static_cast<uint32_t>(picture.size()));
  ASSERT_TRUE(WaitUntil([this] { return Counters().FramesShown >= 1; }, 5000));
  ASSERT_TRUE(PlayM4_Stop(FPort));
  delete window;
  PlayM4_InputData(FPort, Bytes(picture), static_cast<uint32_t>(picture.size()));
  WaitUntil([] { return false; }, 100);
  // Still 1: the picture fed after the stop and the delete was not counted as shown.
  EXPECT_EQ(Counters().FramesShown, 1u);
}

}  // namespace
