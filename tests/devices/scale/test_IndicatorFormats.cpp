// Frames written byte by byte from the indicator makers' published layouts (checksums
// worked out by hand), not produced by our simulator.
#include "devices/scale/formats/ParseIndicatorFrame.h"
#include "devices/scale/formats/TFrameScanner.h"
#include "devices/scale/formats/TIndicatorFormat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QByteArray STX("\x02", 1);
const QByteArray ETX("\x03", 1);
const QByteArray CR("\r", 1);

// For bytes that have no printable character, such as the check byte 0x1D of the short status
// frame that is out of range.
QByteArray Bytes(std::initializer_list<int> bytes) {
  QByteArray out;
  for (int b : bytes) out.append(static_cast<char>(b));
  return out;
}

// Weight and NoWeight both stand for a valid frame; NoWeight is one that reports overload,
// underload or an error and must read as 0 kg. Invalid means that the parser has to refuse the
// frame.
enum TExpect { Weight, NoWeight, Invalid };

// The rows fill these fields by position, so a new field belongs at the end with a default, or the
// flags of existing rows would shift.
struct TFrameCase {
  const char *Name;
  const char *Format;
  // The check characters follow two rules. In stx-decimals they are the exclusive or of the
  // characters after STX, in hex: +0123452 gives 18. In the status formats the sum of all bytes,
  // STX, CR and check character included, is a multiple of 128: for 15000 kg the bytes before it
  // add up to 719, and the character "1", which is 49, brings that to 768.
  QByteArray Frame;
  TExpect Expect;
  // The expected value is in kilograms whatever unit the frame uses: 1000 lb is 453.59237 and 15 t
  // is 15000.
  double Kilograms = 0;
  bool Motion = false;
  bool OutOfRange = false;
  bool Error = false;
  bool Net = false;
};

// Status A: bit 5 always set, bits 3-4 = 01 (count by 1), bits 0-2 the point:
// 0x2A = whole units, 0x2B = one decimal, 0x28 = x100.
// Status B: bit 5 always set; 0x30 = kg, gross, stable; +0x08 motion, +0x02 negative,
// +0x04 out of range, +0x01 net; 0x20 = lb.
const TFrameCase kFrames[] = {
    {"stx-decimals, two decimals", "stx-decimals", STX + "+012345218" + ETX, Weight, 123.45},
    {"stx-decimals, negative", "stx-decimals", STX + "-000500018" + ETX, Weight, -500},
    {"stx-decimals, checksum in lower case", "stx-decimals", STX + "+0001230" + "1b" + ETX, Weight, 123},
    {"stx-decimals, checksum off by one", "stx-decimals", STX + "+012345219" + ETX, Invalid},
    {"stx-decimals, a letter among the digits", "stx-decimals", STX + "+01A3452" + "6B" + ETX, Invalid},

    {"status with checksum, 15000 kg stable", "status-cs", STX + "*0 015000000000" + CR + "1", Weight, 15000},
    {"status with checksum, in motion", "status-cs", STX + "*8 015000000000" + CR + ")", Weight, 15000, true},
    {"status with checksum, negative", "status-cs", STX + "*2 000500000000" + CR + "0", Weight, -500},
    {"status with checksum, out of range", "status-cs", STX + "*4 999999000000" + CR + "}", NoWeight, 0, false, true},
    {"status with checksum, pounds", "status-cs", STX + "*  001000000000" + CR + "F", Weight, 453.59237},
    {"status with checksum, one decimal", "status-cs", STX + "+0 001234000000" + CR + ",", Weight, 123.4},
    {"status with checksum, hundreds", "status-cs", STX + "(0 000150000000" + CR + "3", Weight, 15000},
    {"status with checksum, net", "status-cs", STX + "*1 009000000000" + CR + "-", Weight, 9000, false, false, false,
     true},
    {"status with checksum, wrong checksum", "status-cs", STX + "*0 015000000000" + CR + "2", Invalid},
    {"status without checksum", "status", STX + "*0 015000000000" + CR, Weight, 15000},
    {"status without checksum, motion", "status", STX + "*8 015000000000" + CR, Weight, 15000, true},
    {"status, CR missing", "status", STX + "*0 015000000000" + "\n", Invalid},
    {"short status", "status-short", STX + "*0 015000" + CR, Weight, 15000},
    {"short status with checksum", "status-short-cs", STX + "*0 015000" + CR + "Q", Weight, 15000},
    {"short status with checksum, out of range", "status-short-cs", STX + "*4 999999" + CR + Bytes({0x1d}), NoWeight,
     0, false, true},

    {"stx-status, gross", "stx-status", STX + "+15000.0G" + ETX, Weight, 15000},
    {"stx-status, padded", "stx-status", STX + "-   12.5N" + ETX, Weight, -12.5, false, false, false, true},
    {"stx-status, motion", "stx-status", STX + "+15000.0M" + ETX, Weight, 15000, true},
    {"stx-status, overload", "stx-status", STX + "+99999.9O" + ETX, NoWeight, 0, false, true},
    {"stx-status, underload", "stx-status", STX + "-99999.9U" + ETX, NoWeight, 0, false, true},
    {"stx-status, error", "stx-status", STX + "+-------E" + ETX, NoWeight, 0, false, false, true},
    {"stx-status, unknown status", "stx-status", STX + "+15000.0X" + ETX, Invalid},

    {"st-gs, stable gross", "st-gs", "ST,GS,+0012.345kg\r\n", Weight, 12.345},
    {"st-gs, unstable net", "st-gs", "US,NT,-0000.500kg\r\n", Weight, -0.5, true, false, false, true},
    {"st-gs, tonnes", "st-gs", "ST,GS,+0015.000 t\r\n", Weight, 15000},
    {"st-gs, overload", "st-gs", "OL,GS,+9999.999kg\r\n", NoWeight, 0, false, true},
    {"st-gs, unknown unit", "st-gs", "ST,GS,+0012.345oz\r\n", Invalid},
    {"st-gs, two points", "st-gs", "ST,GS,+00.2.345kg\r\n", Invalid},

    {"wg", "wg", "WG004.139kg3D\r\n", Weight, 4.139},
    {"wg, 15 t", "wg", "WG15000.0kg36\r\n", Weight, 15000},
    {"wg, overload", "wg", "OL-------kg22\r\n", NoWeight, 0, false, true},
    {"wg, bad checksum", "wg", "WG004.139kg3E\r\n", Invalid},
};

}  // namespace

TEST(IndicatorFormats, EachFormatReadsItsFrames) {
  for (const TFrameCase &c : kFrames) {
    SCOPED_TRACE(c.Name);
    const TIndicatorFormat *format = FindIndicatorFormat(QString::fromLatin1(c.Format));
    ASSERT_NE(format, nullptr);
    // Even the invalid frames have the full length, so a refusal comes from their content. A row
    // typed too short or too long stops here instead of looking like a fault of the parser.
    ASSERT_EQ(c.Frame.size(), format->Length);
    const TIndicatorReading r = ParseIndicatorFrame(*format, c.Frame);
    EXPECT_EQ(r.Valid, c.Expect != Invalid);
    // A refused frame has no other expectations, so the remaining fields of its row are left at
    // their defaults.
    if (c.Expect == Invalid) continue;
    // Values such as 123.45 have no exact binary form, hence a tolerance instead of equality.
    EXPECT_NEAR(r.Kilograms, c.Kilograms, 1e-9);
    EXPECT_EQ(r.Motion, c.Motion);
    EXPECT_EQ(r.OutOfRange, c.OutOfRange);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Net, c.Net);
    // Whether motion is known depends on the format and not on the frame: a format without the
    // flag must say so even when its reading shows no motion.
    EXPECT_EQ(r.MotionKnown, format->MotionFlag);
  }
  // Formats without a motion flag leave stability to the station's own window.
  EXPECT_FALSE(FindIndicatorFormat(QStringLiteral("stx-decimals"))->MotionFlag);
  EXPECT_FALSE(FindIndicatorFormat(QStringLiteral("WG"))->MotionFlag);  // names ignore case
  EXPECT_EQ(FindIndicatorFormat(QStringLiteral("text")), nullptr);        // the station's own rules
}

TEST(IndicatorFormats, StreamsFindSyncAgainAndNeverTakeABadChecksum) {
  // For every format: noise, a good frame, a cut frame, a frame with a broken checksum (or,
  // without a checksum, a broken end mark), and the newest good frame, fed byte by byte.
  for (const TIndicatorFormat &format : IndicatorFormats()) {
    SCOPED_TRACE(format.Name.toStdString());
    QByteArray good;
    for (const TFrameCase &c : kFrames)
      if (format.Name == QLatin1String(c.Format) && c.Expect == Weight) {
        good = c.Frame;
        break;
      }
    // Every format in the list needs at least one Weight row in kFrames; adding a format without
    // such a row fails here.
    ASSERT_FALSE(good.isEmpty());
    QByteArray broken = good;
    // The break changes the lowest bit of the first check character, so 3D in a wg frame becomes
    // 2D: still well formed, but wrong. A format without a checksum loses its last byte, the end
    // mark, instead.
    const bool checksummed = format.Checksum != TFrameChecksum::None;
    if (checksummed)
      broken[format.ChecksumOffset] = static_cast<char>(broken[format.ChecksumOffset] ^ 0x01);
    else
      broken[format.Length - 1] = 'x';
    // The lone start byte stands directly before the good frame, so a scanner that starts on it
    // must come back to the very next byte or it would lose that frame.
    const QByteArray noise = QByteArray("\x01zz\xff\x7f", 5) + good.left(1);  // even a lone start mark
    // The half frame runs straight into the broken one, so a window opened at its start reaches
    // into its neighbour. The scanner has to search again inside those bytes instead of dropping
    // them as a block.
    const QByteArray stream = noise + good + good.left(format.Length / 2) + broken + "##" + good;

    TFrameScanner scanner(format);
    std::vector<QByteArray> frames;
    // One byte per call forces the scanner to keep an unfinished frame between calls; Feed returns
    // a frame with the byte that completes it.
    for (char byte : stream)
      for (QByteArray &frame : scanner.Feed(&byte, 1)) frames.push_back(frame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], good);
    EXPECT_EQ(frames[1], good);
    EXPECT_EQ(scanner.Counters().Frames, 2u);
    // A broken end mark is not a checksum error, so formats without a checksum must leave this
    // counter at zero.
    EXPECT_EQ(scanner.Counters().ChecksumErrors, checksummed ? 1u : 0u);
    EXPECT_GE(scanner.Counters().SyncLosses, 1u);
    // The five noise bytes are certain to be skipped; how many more are counted differs with the
    // format.
    EXPECT_GE(scanner.Counters().SkippedBytes, 5u);

    // All at once, the same frames.
    TFrameScanner whole(format);
    EXPECT_EQ(whole.Feed(stream.constData(), stream.size()).size(), 2u);
  }
}
