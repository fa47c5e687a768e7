#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

TEST(GbkCodec, RoundTripsChineseThroughKnownBytes) {
  // "称重" in GBK is B3 C6 D6 D8.
  const QString text = QString::fromUtf8("称重");
  const QByteArray gbk = GbkCodec::FromUnicode(text);
  EXPECT_EQ(gbk, QByteArray("\xB3\xC6\xD6\xD8"));
  EXPECT_EQ(GbkCodec::ToUnicode(gbk), text);
}

TEST(GbkCodec, CharactersOutsideGbkBecomeQuestionMarks) {
  const QString text = QString::fromUtf8("a😀b");
  EXPECT_EQ(GbkCodec::FromUnicode(text), QByteArray("a?b"));
}

TEST(GbkCodec, Utf8IsPreferredAndGbkIsTheFallback) {
  const QByteArray utf8 = QString::fromUtf8("地磅").toUtf8();
  EXPECT_EQ(GbkCodec::DecodeUtf8OrGbk(utf8), QString::fromUtf8("地磅"));
  EXPECT_EQ(GbkCodec::DecodeUtf8OrGbk(QByteArray("\xB5\xD8\xB0\xF5")), QString::fromUtf8("地磅"));
  EXPECT_FALSE(GbkCodec::IsValidUtf8(QByteArray("\xB5\xD8\xB0\xF5")));
}
