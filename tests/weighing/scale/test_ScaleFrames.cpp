/*
 * Feeds literal frames to the two weight parsers, with no device and no settings file involved.
 * Two tables of named cases go through ParseHexFrameWeight and ParseTextFrameWeight, the second
 * with settings built for each case. A last test pins the settings in force before a file is read.
 * A frame that cannot be read must give 0 rather than an error, so 0 means either no weight or a
 * bad frame.
 */
#include "weighing/pas_ElectronicWeigh.h"

#include <gtest/gtest.h>

namespace {

struct THexCase {
  const char *Name;
  QByteArray Raw;
  double Expected;
};

struct TTextCase {
  const char *Name;
  QByteArray Raw;
  double Expected;
  QByteArray Start = "=";
  QByteArray End = "=";
  int WeightType = 0;
};

// ValueOffset has to follow the length of the start marker, as the value begins right behind it:
// "=" gives 1, "ST" gives 2.
TScaleSettings Settings(const TTextCase &c) {
  TScaleSettings s;
  s.Start = c.Start;
  s.End = c.End;
  s.ValueOffset = static_cast<int>(c.Start.size());
  s.WeightType = c.WeightType;
  return s;
}

}  // namespace

// In "2B303031323334" the 2B is the plus sign and the six bytes behind it are the digits 001234,
// read as hundredths: 12.34.
TEST(ScaleFrames, HexFrames) {
  // The library's hexadecimal text of frames as the indicator sends them:
  // STX "+" six digits, checksum characters, ETX.
  const THexCase cases[] = {
      {"bare marker and digits", "2B303031323334", 12.34},
      {"whole frame", "022B30303132333432460303", 12.34},
      {"cut at the start, the next frame is whole", "3334324603022B303135303030334203", 150.00},
      {"lower case marker", "022b303031323334", 12.34},
      {"lower case digits", "2b393939393939", 9999.99},
      {"marker at an odd position", "A2B303031323334", 12.34},
      {"space byte reads as zero", "2B312032333435", 1023.45},
      {"no marker", "0230303132333403", 0},
      {"negative frame has no plus sign", "022D30303132333403", 0},
      {"letter as low digit", "2B30303A323334", 0},
      {"nothing after the marker", "022B", 0},
      {"cut frame", "2B3030313233", 0},
      {"eleven characters", "2B30303132333", 0},
      {"empty", "", 0},
      {"sign byte inside the digits", "2B30302D323334", 0},
  };
  for (const THexCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_DOUBLE_EQ(ParseHexFrameWeight(c.Raw), c.Expected);
  }
}

// With WeightType 0 the text between the markers is reversed before it is read: "54.3210" becomes
// "0123.45". With WeightType 1 it is taken as sent and rounded to two decimals, 54.32. Reversal
// also explains the exponent cases: "3e1" turns into 1e3, "03e1" into 1e30, which is refused.
TEST(ScaleFrames, TextFrames) {
  const TTextCase cases[] = {
      {"two reversed frames", "=54.3210=54.3210", 123.45},
      {"as sent, rounded", "=54.3210=54.3210", 54.32, "=", "=", 1},
      {"cut at the start", "10=54.3210=54.", 123.45},
      {"only the first pair of markers counts", "=00.0510=54.3210=", 150.00},
      {"two markers in a row", "==54.3210", 0},
      {"no end marker", "=54.3210", 0},
      {"end marker without start marker", "54.3210=", 0, "ST", "="},
      {"spaces and line ends around the value", "= \r\n54.3210\t \r\n=", 123.45},
      {"spaces inside after reversal are trimmed too", "=54.3210 =", 123.45},
      {"garbled value", "=5x.3210=", 0},
      {"letters", "=abc=", 0},
      {"two points", "=1.2.3=", 0},
      {"long markers", "xxST54.3210ENyy", 123.45, "ST", "EN"},
      {"space as start marker", "A 54.3210=", 123.45, " ", "="},
      {"exponent", "=3e1=", 1000},
      {"too large to round", "=03e1=", 0},
      {"infinity is no number", "=fni=", 0},
      {"half away from zero", "=2.345=", 2.35, "=", "=", 1},
      {"stored just below the half", "=1.005=", 1.00, "=", "=", 1},
      {"negative half", "=-0.005=", -0.01, "=", "=", 1},
      {"negative below the half", "=-0.004=", 0, "=", "=", 1},
      {"empty", "", 0},
  };
  for (const TTextCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_DOUBLE_EQ(ParseTextFrameWeight(c.Raw, Settings(c)), c.Expected);
  }
}

// Holds only while nothing in this process has called OpenScale, which changes what
// ScaleSettings() returns.
TEST(ScaleFrames, DefaultsBeforeTheSettingsAreRead) {
  const TScaleSettings &s = ScaleSettings();
  EXPECT_EQ(s.Start, QByteArray("="));
  EXPECT_EQ(s.End, QByteArray("="));
  EXPECT_EQ(s.ValueOffset, 1);
  EXPECT_EQ(s.WeightType, 0);
  EXPECT_EQ(s.HEX, 0);
  EXPECT_DOUBLE_EQ(ParseTextFrameWeight("=54.3210=", s), 123.45);
}
