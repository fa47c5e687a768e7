// The stream reader against an MJPEG producer written elsewhere: ffmpeg's mpjpeg muxer
// served over HTTP on loopback.

#include "devices/video/TMjpegStream.h"

#include "devices/video/TestWaits.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Binding to port 0 lets the system pick an unused port. The probe closes when it goes out of
// scope, so ffmpeg can then listen on the number returned; 0 means that no port could be had.
quint16 FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  return probe.serverPort();
}

struct TFfmpegCase {
  const char *Name;
  QStringList ExtraOutputOptions;  // before the URL
};

class MjpegStreamFfmpegTest : public testing::TestWithParam<TFfmpegCase> {};

TEST_P(MjpegStreamFfmpegTest, ReadsEveryPicture) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is needed for this test";
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  QProcess producer;
  producer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // -re paces the endless test pattern at its own rate of 10 pictures a second, and -listen 1
  // makes ffmpeg the HTTP server. Output options apply to the URL that follows them, so the case's
  // own must stand before it.
  producer.start(ffmpeg, QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                     QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("testsrc=size=320x240:rate=10"), QStringLiteral("-f"), QStringLiteral("mpjpeg")} +
                         GetParam().ExtraOutputOptions +
                         QStringList{QStringLiteral("-listen"), QStringLiteral("1"),
                                     QStringLiteral("http://127.0.0.1:%1/live.mjpg").arg(port)});
  ASSERT_TRUE(producer.waitForStarted(10000));

  // Guards frames and connected, which the stream's handlers write while this function reads them.
  std::mutex mutex;
  std::vector<QByteArray> frames;
  bool connected = false;
  THttpDevice device;
  ASSERT_TRUE(THttpDevice::Make("127.0.0.1", port, "", "", device));
  std::unique_ptr<TMjpegStream> stream;
  // ffmpeg needs a moment before it listens; until then connections are refused.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Each attempt builds a new stream and drops the one whose Start failed, so the attempt
        // that connects begins with a fresh object.
        stream = std::make_unique<TMjpegStream>(
            device, "/live.mjpg",
            TMjpegStream::THandlers{[&] { std::lock_guard lock(mutex); connected = true; },
                                    [&](const uint8_t *data, size_t size) {
                                      std::lock_guard lock(mutex);
                                      frames.emplace_back(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
                                    }});
        return stream->Start(true, 3000);
      },
      10000));
  // An EXPECT, so that a timeout still goes on to stop the stream and kill ffmpeg below. Five
  // pictures take about half a second at 10 a second.
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::lock_guard lock(mutex);
        return frames.size() >= 5;
      },
      15000));
  // Stopped without holding the mutex, so a handler waiting for it can still finish.
  stream->Stop();
  producer.kill();
  producer.waitForFinished(5000);

  std::lock_guard lock(mutex);
  EXPECT_TRUE(connected);
  ASSERT_GE(frames.size(), 5u);
  for (const QByteArray &frame : frames) {
    // Decoding to the producer's 320x240 shows that a frame begins with the JPEG itself and not
    // with the part's header lines.
    const QImage picture = QImage::fromData(frame, "JPEG");
    EXPECT_EQ(picture.size(), QSize(320, 240));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, MjpegStreamFfmpegTest,
    testing::Values(TFfmpegCase{"MultipartContentType", {QStringLiteral("-content_type"), QStringLiteral("multipart/x-mixed-replace;boundary=ffmpeg")}},
                    TFfmpegCase{"OctetStreamContentType", {}},
                    // ffmpeg writes "--" + tag on each delimiter line, as RFC 2046 reads the parameter.
                    TFfmpegCase{"DashedBoundary",
                                {QStringLiteral("-boundary_tag"), QStringLiteral("--frame"), QStringLiteral("-content_type"),
                                 QStringLiteral("multipart/x-mixed-replace;boundary=--frame")}}),
    [](const testing::TestParamInfo<TFfmpegCase> &info) { return std::string(info.param.Name); });

}  // namespace
