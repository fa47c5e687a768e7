// The LED board: frames as the settings describe them, through a real pseudo-terminal to the
// board's simulator; the frame reader with cut and noisy streams.
#include "devices/led/TLedBoard.h"
#include "devices/led/TLedSimProcess.h"
#include "platform/base/Exception.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

namespace {

// The hex texts serve both ends of the test: the simulator gets them on its command line and
// FormatOf turns the same texts into the board's settings. Sender and receiver therefore agree on
// the frame without sharing any parsed value.
struct TFormatCase {
  const char *Name;
  const char *Start, *Separator, *End;
  bool Gbk;
};

class LedBoardTest : public ::testing::TestWithParam<TFormatCase> {};

// "0D0A" becomes the two bytes CR LF, while an empty text gives no bytes at all, so the LinesGbk
// case sends frames without a start mark.
TLedFormat FormatOf(const TFormatCase &c) {
  TLedFormat f;
  f.Start = TLedFormat::BytesOfHex(QLatin1String(c.Start), QStringLiteral("Start"));
  f.Separator = TLedFormat::BytesOfHex(QLatin1String(c.Separator), QStringLiteral("Separator"));
  f.End = TLedFormat::BytesOfHex(QLatin1String(c.End), QStringLiteral("End"));
  f.Gbk = c.Gbk;
  return f;
}

}  // namespace

TEST_P(LedBoardTest, TheBoardShowsTheLinesSent) {
  const TFormatCase &c = GetParam();
  TLedSimProcess sim({QStringLiteral("--start"), QLatin1String(c.Start), QStringLiteral("--separator"),
                      QLatin1String(c.Separator), QStringLiteral("--end"), QLatin1String(c.End),
                      QStringLiteral("--encoding"), c.Gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8")});
  TLedBoardSettings s;
  s.Device = sim.Path();
  s.Format = FormatOf(c);
  TLedBoard board(s);
  // Each Show is asserted, because Lines(3) below expects three frames; a refused one ends the
  // test here with the board's own error text.
  ASSERT_TRUE(board.Show({QStringLiteral("粤A11223"), QStringLiteral("请停稳")})) << board.Error().toStdString();
  ASSERT_TRUE(board.Show({QStringLiteral("净重9000kg"), QStringLiteral("请通行")})) << board.Error().toStdString();
  ASSERT_TRUE(board.Show({QStringLiteral("欢迎过磅")})) << board.Error().toStdString();
  // Every Show call gives one entry, its lines joined by " | "; the single line of the third call
  // has no separator to show.
  EXPECT_EQ(sim.Lines(3), (QStringList{QStringLiteral("粤A11223 | 请停稳"), QStringLiteral("净重9000kg | 请通行"),
                                       QStringLiteral("欢迎过磅")}));
  EXPECT_TRUE(board.Online());
}

INSTANTIATE_TEST_SUITE_P(Formats, LedBoardTest,
                         ::testing::Values(TFormatCase{"LinesGbk", "", "09", "0D0A", true},
                                           TFormatCase{"StxEtxUtf8", "02", "0D", "03", false},
                                           TFormatCase{"HeaderGbk", "AA 55", "7C", "0D0A", true}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(LedFrame, BytesOnTheLine) {
  TLedFormat f;
  f.Start = QByteArray("\x02", 1);
  f.Separator = "|";
  f.End = QByteArray("\x03", 1);
  f.Gbk = true;
  EXPECT_EQ(LedFrame(f, {QStringLiteral("请通行"), QStringLiteral("A1")}),
            QByteArray("\x02", 1) + GbkCodec::FromUnicode(QStringLiteral("请通行")) + "|A1" + QByteArray("\x03", 1));
  f.Gbk = false;
  // In UTF-8 the character is E8 AF B7, so the frame is five bytes with the marks, and one line
  // alone gets no separator.
  EXPECT_EQ(LedFrame(f, {QStringLiteral("请")}), QByteArray("\x02\xe8\xaf\xb7\x03"));
}

TEST(LedFrame, TheReaderWaitsForACutFrameAndSkipsNoise) {
  TLedFormat f;
  f.Start = QByteArray("\x02", 1);
  f.Separator = "\r\n";
  f.End = QByteArray("\x03", 1);
  f.Gbk = false;
  QByteArray stream = "noise" + LedFrame(f, {QStringLiteral("一"), QStringLiteral("二")});
  const QByteArray next = LedFrame(f, {QStringLiteral("三")});
  // The cut falls inside a character: the frame is 02 E4 B8 89 03, and its first three bytes end
  // after B8.
  stream += next.left(3);
  EXPECT_EQ(TakeLedFrames(f, stream), (QList<QStringList>{{QStringLiteral("一"), QStringLiteral("二")}}));
  // TakeLedFrames takes the noise and the whole frame out of the stream but leaves the unfinished
  // one, so the caller can append the next bytes and call it again.
  EXPECT_EQ(stream, next.left(3));
  stream += next.mid(3);
  EXPECT_EQ(TakeLedFrames(f, stream), (QList<QStringList>{{QStringLiteral("三")}}));
  EXPECT_TRUE(stream.isEmpty());
}

TEST(LedFrame, HexSettingsAreBytesOrRefused) {
  // Spaces between bytes and the case of the digits make no difference.
  EXPECT_EQ(TLedFormat::BytesOfHex(QStringLiteral("0d 0A"), QStringLiteral("End")), QByteArray("\r\n"));
  EXPECT_EQ(TLedFormat::BytesOfHex(QString(), QStringLiteral("Start")), QByteArray());
  // Half a byte, a letter beyond F, an escape notation and a control character's name: each must
  // throw rather than give a partial mark.
  for (const char *bad : {"0", "0G", "\\x02", "STX"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TLedFormat::BytesOfHex(QLatin1String(bad), QStringLiteral("Start")), Exception);
  }
}

TEST(LedBoard, ABoardThatIsNotThereIsSaidSo) {
  TLedBoardSettings s;
  s.Device = QStringLiteral("/nonexistent/ttyLED");
  TLedBoard board(s);
  EXPECT_FALSE(board.Show({QStringLiteral("x")}));
  EXPECT_FALSE(board.Online());
  EXPECT_TRUE(board.Error().startsWith(QStringLiteral("open /nonexistent/ttyLED: "))) << board.Error().toStdString();
}
