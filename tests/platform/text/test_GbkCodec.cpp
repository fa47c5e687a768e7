/*
 * Checks conversion between QString and GBK bytes, and the choice between UTF-8 and GBK when
 * decoding. For a character GBK lacks, FromUnicode substitutes a question mark while
 * FromUnicodeExact throws.
 */
#include "platform/text/GbkCodec.h"

#include "platform/base/Exception.h"

#include <gtest/gtest.h>

TEST(GbkCodec, RoundTripsChineseThroughKnownBytes) {
  // "称重" in GBK is B3 C6 D6 D8.
  const QString text = QString::fromUtf8("称重");
  const QByteArray gbk = GbkCodec::FromUnicode(text);
  EXPECT_EQ(gbk, QByteArray("\xB3\xC6\xD6\xD8"));
  EXPECT_EQ(GbkCodec::ToUnicode(gbk), text);
}

TEST(GbkCodec, CharactersOutsideGbkBecomeQuestionMarks) {
  // The emoji takes two UTF-16 units in a QString but must yield one question mark, not two.
  const QString text = QString::fromUtf8("a😀b");
  EXPECT_EQ(GbkCodec::FromUnicode(text), QByteArray("a?b"));
}

TEST(GbkCodec, WhereBytesMatterACharacterOutsideGbkIsRefused) {
  // A question mark already in the input must not be mistaken for a substituted one.
  EXPECT_EQ(GbkCodec::FromUnicodeExact(QString::fromUtf8("称重 a?b")), GbkCodec::FromUnicode(QString::fromUtf8("称重 a?b")));
  struct TCase {
    const char *Text;
    const char *Named;  // the character and its code point in the message
  };
  for (const TCase &c : {TCase{"pass😀word", "\"😀\"（U+1F600）"}, TCase{"地磅⚖", "\"⚖\"（U+2696）"},
                         TCase{"\xC2\x80", "（U+0080）"}}) {
    SCOPED_TRACE(c.Text);
    try {
      GbkCodec::FromUnicodeExact(QString::fromUtf8(c.Text));
      ADD_FAILURE() << "must be refused";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Named))) << e.what();
    }
  }
}

TEST(GbkCodec, Utf8IsPreferredAndGbkIsTheFallback) {
  const QByteArray utf8 = QString::fromUtf8("地磅").toUtf8();
  EXPECT_EQ(GbkCodec::DecodeUtf8OrGbk(utf8), QString::fromUtf8("地磅"));
  // B5 cannot start a UTF-8 sequence, so these bytes fail as UTF-8 and are read as GBK.
  EXPECT_EQ(GbkCodec::DecodeUtf8OrGbk(QByteArray("\xB5\xD8\xB0\xF5")), QString::fromUtf8("地磅"));
  EXPECT_FALSE(GbkCodec::IsValidUtf8(QByteArray("\xB5\xD8\xB0\xF5")));
}
