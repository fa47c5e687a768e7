// The simulator's frames against the reader's parsers: what one side writes, the other
// must read back as the same weight.
#include "tools/scale-sim/IndicatorFrames.h"
#include "tools/scale-sim/TWeightProfile.h"
#include "weighing/pas_ElectronicWeigh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

TEST(ScaleSimulatorFrames, FramesHaveTheIndicatorsLayout) {
  EXPECT_EQ(IndicatorFrames::TextFrame(15000), "=00.0510");
  EXPECT_EQ(IndicatorFrames::TextFrame(12345), "=54.3210");
  EXPECT_EQ(IndicatorFrames::TextFrame(0.4), "=00.0000");
  // '+' ^ "001234" = 0x2F.
  EXPECT_EQ(IndicatorFrames::HexFrame(1234), std::string("\x02+0012342F\x03"));
  EXPECT_EQ(IndicatorFrames::HexFrame(-5), std::string("\x02-00000528\x03"));
  EXPECT_EQ(IndicatorFrames::HexFrame(5e6), std::string("\x02+999999") + "2B" + "\x03");
}

TEST(ScaleSimulatorFrames, TheReaderReadsBackEveryWeight) {
  const TScaleSettings defaults;
  for (int kg = 0; kg <= 999999; kg += 7) {
    const double expected = kg / 100.0;
    const std::string text = IndicatorFrames::TextFrame(kg);
    const std::string hex = IndicatorFrames::HexFrame(kg);
    // The last two frames' worth of a steady stream, cut anywhere, as the scale library
    // hands them out.
    const QByteArray textStream = QByteArray::fromStdString(text + text + text);
    const QByteArray hexStream = QByteArray::fromStdString(hex + hex + hex);
    const QByteArray textRaw = textStream.mid(kg % text.size(), 2 * text.size());
    const QByteArray hexRaw = hexStream.mid(kg % hex.size(), 2 * hex.size()).toHex().toUpper();
    ASSERT_DOUBLE_EQ(ParseTextFrameWeight(textRaw, defaults), expected) << kg;
    ASSERT_DOUBLE_EQ(ParseHexFrameWeight(hexRaw), expected) << kg;
  }
}

TEST(ScaleSimulatorFrames, WeightProfiles) {
  const TWeightProfile p = TWeightProfile::Parse("0s:0,3s:15000,20s:15000,25s:0");
  struct TCase {
    double Seconds, Kilograms;
  };
  const TCase cases[] = {{0, 0}, {1.5, 7500}, {3, 15000}, {10, 15000}, {22.5, 7500}, {25, 0}, {99, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Seconds);
    EXPECT_DOUBLE_EQ(p.WeightAt(c.Seconds), c.Kilograms);
  }
  EXPECT_DOUBLE_EQ(p.EndSeconds(), 25);
  // Repeated, the next truck drives on after the last point.
  for (const TCase &c : {TCase{10, 15000}, TCase{25 + 1.5, 7500}, TCase{50 + 10, 15000}, TCase{75 + 24, 3000}}) {
    SCOPED_TRACE(c.Seconds);
    EXPECT_DOUBLE_EQ(p.RepeatedWeightAt(c.Seconds), c.Kilograms);
  }
  // A step: two points at the same time.
  const TWeightProfile step = TWeightProfile::Parse("1s:10,1s:20");
  EXPECT_DOUBLE_EQ(step.WeightAt(0.5), 10);
  EXPECT_DOUBLE_EQ(step.WeightAt(1.5), 20);

  for (const char *bad : {"", "0s", "xs:1", "0s:1,", "2s:1,1s:2", "-1s:0", "0s:1kg", "0s:nan"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TWeightProfile::Parse(bad), std::invalid_argument);
  }
}
