/*
 * Tests MD5 first over whole byte arrays, with the RFC's examples and with lengths around the
 * padding limit. The incremental calls, Init, Update and Final in that order, must then give the
 * same digest however the data is cut. The remaining tests cover the bit counter, the GBK bytes
 * taken from a QString and the hex form of a digest.
 */
#include "common/md5.h"

#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstring>

namespace {

QString Md5Hex(const QByteArray &bytes) { return FormatMd5Hex(ComputeMd5(bytes)); }

struct TMd5Case {
  QByteArray Input;
  const char *Digest;
};

TEST(Md5, MeetsTheRfc1321Suite) {
  const TMd5Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {QByteArray("1234567890").repeated(8), "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const TMd5Case &c : cases) {
    SCOPED_TRACE(c.Input.toStdString());
    EXPECT_EQ(Md5Hex(c.Input), QLatin1String(c.Digest));
  }
}

// Padding adds one byte and an eight-byte length. 55 bytes fill a 64-byte block exactly (55 + 1 +
// 8); 56 need a second one.
TEST(Md5, PaddingBoundaries) {
  // Runs of 'a' of the lengths where the padding spills into a second block or not.
  const TMd5Case cases[] = {
      {QByteArray(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {QByteArray(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {QByteArray(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
      {QByteArray(63, 'a'), "b06521f39153d618550606be297466d5"},
      {QByteArray(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {QByteArray(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {QByteArray(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
  };
  for (const TMd5Case &c : cases) {
    SCOPED_TRACE(c.Input.size());
    EXPECT_EQ(Md5Hex(c.Input), QLatin1String(c.Digest));
  }
}

TEST(Md5, IncrementalRunsGiveTheSameDigest) {
  QByteArray data(1000, Qt::Uninitialized);
  // The pattern repeats only after 256 bytes, so neighbouring blocks differ and a block skipped or
  // taken twice changes the digest.
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  const TMd5Digest whole = ComputeMd5(data);
  // The steps fall below, on and above the 64-byte block, and 999 leaves a last piece of one byte.
  for (int step : {1, 3, 55, 63, 64, 65, 999}) {
    SCOPED_TRACE(step);
    Md5Context context;
    Md5Init(context);
    for (int at = 0; at < data.size(); at += step)
      Md5Update(context, data.constData() + at, static_cast<size_t>(std::min<qsizetype>(step, data.size() - at)));
    TMd5Digest digest;
    Md5Final(context, digest);
    EXPECT_EQ(digest, whole);
    const Md5Context zero{};
    // Md5Final leaves the context all zero, which is not MD5's starting state, so it needs Md5Init
    // before it can be used again.
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0) << "state not wiped";
  }
}

TEST(Md5, BitCountKeepsItsHighWord) {
  Md5Context context;
  Md5Init(context);
  // Set by hand, since reaching this count honestly takes about 512 MB of input. Two bytes add 16
  // bits: 0xfffffff8 + 16 is 0x100000008, so the low word becomes 8 and the high word 1.
  context.Count[0] = 0xfffffff8u;  // one byte short of carrying into the high word
  Md5Update(context, "xy", 2);
  EXPECT_EQ(context.Count[0], 8u);
  EXPECT_EQ(context.Count[1], 1u);
}

TEST(Md5, TextsAreDigestedOverTheirGbkBytes) {
  const QString text = QStringLiteral("地磅称重");
  const QByteArray gbk("\xB5\xD8\xB0\xF5\xB3\xC6\xD6\xD8");
  EXPECT_EQ(ComputeMd5(text), ComputeMd5(gbk));
  // The four characters are 8 bytes in GBK and 12 in UTF-8, so the digest depends on the encoding
  // chosen.
  EXPECT_NE(ComputeMd5(text), ComputeMd5(text.toUtf8()));
  EXPECT_EQ(FormatMd5Hex(ComputeMd5(gbk)), Md5Hex(gbk));
  // "?" in its place would give the digest of another phrase.
  EXPECT_THROW(ComputeMd5(QStringLiteral("{密钥🔑}")), Exception);
}

TEST(Md5, DigestTextIsAlways32LowercaseDigits) {
  TMd5Digest digest{};
  digest[0] = 0x00;
  // A byte below 0x10 must keep its leading zero, or the text would be shorter than 32 digits.
  digest[1] = 0x0f;
  digest[15] = 0xab;
  EXPECT_EQ(FormatMd5Hex(digest), QLatin1String("000f00000000000000000000000000ab"));
  const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
  for (const char *input : {"", "{5E1B1C2D-9A0F-4C3B-8D7E-6F5A4B3C2D1E}", "ZZZ"})
    EXPECT_TRUE(form.match(Md5Hex(QByteArray(input))).hasMatch()) << input;
}

}  // namespace
