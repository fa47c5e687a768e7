/*
 * Tests the single-block DES functions against known answers, then the text functions built on
 * them: zero padding, uppercase hex, the eight-byte key and the GBK form of QString texts. The
 * block tests come first, so a fault in the cipher itself shows there before it shows as a wrong
 * text. The last test compares whole texts under random keys with OpenSSL, which shares no code
 * with the functions tested.
 */
#include "common/Des.h"
#include "common/DesBlock.h"
#include "common/md5.h"
#include "platform/base/Exception.h"

// Only the independent cross-check uses the low-level DES functions, which OpenSSL 3 keeps
// but marks deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstring>
#include <functional>
#include <random>

namespace {

// fromHex skips characters that are not hex digits, so a mistyped digit gives a shorter array and
// no error. The block tests read eight bytes through raw pointers, so their vectors must have all
// sixteen digits.
QByteArray Hex(const char *digits) { return QByteArray::fromHex(digits); }

// Cipher is compared as text with uppercase output, so its digits must be written in uppercase.
struct TBlockCase {
  const char *Key, *Plain, *Cipher;
};

TEST(DesBlock, MeetsKnownAnswers) {
  const TBlockCase cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      // Initial permutation and expansion: single plaintext bits under the null key.
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
      // Key permutation: single key bits.
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
      // Substitution tables.
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
      {"0101010101010101", "0000000000000000", "8CA64DE9C1B123A7"},
      {"FEFEFEFEFEFEFEFE", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
      {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
      {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
  };
  for (const TBlockCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Key << " / " << c.Plain);
    const QByteArray key = Hex(c.Key), plain = Hex(c.Plain), cipher = Hex(c.Cipher);
    const auto *k = reinterpret_cast<const std::uint8_t *>(key.constData());
    TDesRoundKeys encrypt, decrypt;
    // The direction lives in the schedule, not in DesCryptBlock, which runs the same way for both.
    // One key therefore needs two schedules here.
    DesKeySchedule(k, TDesDirection::Encrypt, encrypt);
    DesKeySchedule(k, TDesDirection::Decrypt, decrypt);
    std::uint8_t out[8], back[8];
    DesCryptBlock(encrypt, reinterpret_cast<const std::uint8_t *>(plain.constData()), out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 8).toHex().toUpper(), QByteArray(c.Cipher));
    // Decrypts what was just computed, so this also checks that the two schedules undo each other.
    DesCryptBlock(decrypt, out, back);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), 8), plain);
  }
}

// DES uses 56 of the 64 key bits; the low bit of a key byte is for parity. The second key is the
// first with those bits cleared, as 23 to 22 and EF to EE.
TEST(DesBlock, IgnoresTheLowBitOfEachKeyByte) {
  const QByteArray odd = Hex("0123456789ABCDEF"), even = Hex("0022446688AACCEE");
  TDesRoundKeys a, b;
  DesKeySchedule(reinterpret_cast<const std::uint8_t *>(odd.constData()), TDesDirection::Encrypt, a);
  DesKeySchedule(reinterpret_cast<const std::uint8_t *>(even.constData()), TDesDirection::Encrypt, b);
  // Compares the whole objects, so the test holds only while DesKeySchedule sets every byte of the
  // schedule.
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

// Passes only when `call` throws Exception with exactly this message. An exception of another type
// is not caught here and fails the test through the framework.
void ExpectFailure(const std::function<void()> &call, const char *message) {
  try {
    call();
    ADD_FAILURE() << "no failure, expected " << message;
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QLatin1String(message));
  }
}

// Fourteen bytes long, of which the cipher uses the first eight, "{8F3A}ke".
const QByteArray Key("{8F3A}key-text");

// An empty text gets no padding block, so its encrypted form is empty as well and decrypts to
// empty again.
TEST(DesText, EmptyTextsStayEmpty) {
  EXPECT_EQ(EncryptToHex(QByteArray(), Key), QByteArray());
  EXPECT_EQ(EncryptBlocks(QByteArray(), Key), QByteArray());
  EXPECT_EQ(DecryptFromHex(QByteArray(), Key), QByteArray());
  EXPECT_EQ(DecryptBlocks(QByteArray(), Key), QByteArray());
}

// Padding fills only a partial block: 8 bytes stay one block (16 digits), 9 bytes grow to 16 (32
// digits). A text that already fills its blocks gets no extra one.
TEST(DesText, PadsToWholeBlocks) {
  EXPECT_EQ(EncryptToHex(QByteArray("12345678"), Key).size(), 16);
  EXPECT_EQ(EncryptToHex(QByteArray("123456789"), Key).size(), 32);
  EXPECT_EQ(EncryptToHex(QByteArray("1"), Key).size(), 16);
  const QByteArray key8 = Hex("0123456789ABCDEF");
  // These eight characters are the bytes 4E6F772069732074, so the result must equal the third
  // known answer of the block test.
  EXPECT_EQ(EncryptToHex(QByteArray("Now is t"), key8), QByteArray("3FA40E8A984D4815"));
  const QByteArray block = EncryptBlocks(QByteArray("abc"), key8);
  ASSERT_EQ(block.size(), 8);
  EXPECT_EQ(DecryptBlocks(block, key8), QByteArray("abc"));
  // Goes under DecryptBlocks to the bare block, because DecryptBlocks strips the padding this part
  // wants to see.
  TDesRoundKeys keys;
  DesKeySchedule(reinterpret_cast<const std::uint8_t *>(key8.constData()), TDesDirection::Decrypt, keys);
  // The padding is zero bytes, removed again by the decryption.
  std::uint8_t raw[8];
  DesCryptBlock(keys, reinterpret_cast<const std::uint8_t *>(block.constData()), raw);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(raw), 8), QByteArray("abc\0\0\0\0\0", 8));
}

// Decryption strips zero bytes from the end, so "abc" with a zero after it would come back as
// "abc". Encryption refuses such a text rather than lose the byte.
TEST(DesText, ZeroBytesAtTheEndAreRefusedElsewhereKept) {
  ExpectFailure([] { EncryptToHex(QByteArray("abc\0", 4), Key); }, "Error: the last char is NULL char.");
  ExpectFailure([] { EncryptBlocks(QByteArray(1, '\0'), Key); }, "Error: the last char is NULL char.");
  const QByteArray inner("a\0\0b\0c", 6);
  // Six bytes get two zeros of padding; stripping stops at the "c", so the zeros between the
  // letters survive.
  EXPECT_EQ(DecryptFromHex(EncryptToHex(inner, Key), Key), inner);
}

TEST(DesText, KeyIsTheFirstEightBytesPaddedWithZeros) {
  const QByteArray plain("FTP password 123");
  EXPECT_EQ(EncryptToHex(plain, QByteArray("ab")), EncryptToHex(plain, QByteArray("ab\0\0\0\0\0\0", 8)));
  EXPECT_EQ(EncryptToHex(plain, QByteArray("12345678")), EncryptToHex(plain, QByteArray("12345678whatever")));
  EXPECT_EQ(EncryptToHex(plain, QByteArray()), EncryptToHex(plain, QByteArray(8, '\0')));
  // With seven characters the eighth key byte is zero instead of "8" (0x38). They differ in bits
  // above the parity bit, so the results differ.
  EXPECT_NE(EncryptToHex(plain, QByteArray("12345678")), EncryptToHex(plain, QByteArray("1234567")));
}

TEST(DesText, HexIsUppercaseOutAndEitherCaseIn) {
  const QByteArray plain("192.168.10.20");
  const QByteArray hex = EncryptToHex(plain, Key);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(QString::fromLatin1(hex)).hasMatch())
      << hex.constData();
  EXPECT_EQ(DecryptFromHex(hex.toLower(), Key), plain);
  EXPECT_EQ(HexPairValue("0a"), 10);
  EXPECT_EQ(HexPairValue("Ff"), 255);
  // A lone digit counts as the low digit, and no digits at all give 0 instead of a failure.
  EXPECT_EQ(HexPairValue("7"), 7);
  EXPECT_EQ(HexPairValue(""), 0);
}

// The hex is cut to whole pairs first and then to whole blocks. 33 characters leave 16 bytes, 22
// leave 11 bytes and so one block, and 14 leave 7 bytes and so nothing.
TEST(DesText, OddAndPartialHexTextsDropTheirTail) {
  const QByteArray plain("0123456789abcdef");  // two blocks
  const QByteArray hex = EncryptToHex(plain, Key);
  ASSERT_EQ(hex.size(), 32);
  EXPECT_EQ(DecryptFromHex(hex + "7", Key), plain);
  EXPECT_EQ(DecryptFromHex(hex + "Z", Key), plain);  // the ignored last character is not read
  EXPECT_EQ(DecryptFromHex(hex.left(16 + 6), Key), QByteArray("01234567"));
  EXPECT_EQ(DecryptFromHex(hex.left(14), Key), QByteArray());
}

TEST(DesText, NonHexCharactersFail) {
  const QByteArray hex = EncryptToHex(QByteArray("user"), Key);
  for (const char *bad : {"G", " ", "-", "g", "\xB5", "\0"}) {
    // Position 0 is the high digit of a pair and 1, 9 and 15 are low ones, in the first block's
    // first, a middle and the last pair.
    for (int at : {0, 1, 9, 15}) {
      QByteArray text = hex;
      text[at] = bad[0];
      SCOPED_TRACE(testing::Message() << "char " << int(static_cast<unsigned char>(bad[0])) << " at " << at);
      ExpectFailure([&] { DecryptFromHex(text, Key); }, "Error: not a Hex String");
    }
  }
  ExpectFailure([] { HexPairValue("1G"); }, "Error: not a Hex String");
  // The first character is a full-width zero, which looks like a digit but must not be read as
  // one.
  ExpectFailure([] { DecryptFromHex(QStringLiteral("０A"), QStringLiteral("k")); }, "Error: not a Hex String");
}

// The encrypted form holds nothing but the padded text, so decryption has no means to notice a
// wrong key. A caller gets other bytes and must not take the lack of an exception as proof of the
// key.
TEST(DesText, WrongKeyGivesOtherBytesWithoutError) {
  const QByteArray plain("ftp.example.local");
  const QByteArray other = DecryptFromHex(EncryptToHex(plain, QByteArray("rightkey")), QByteArray("wrongkey"));
  EXPECT_NE(other, plain);
}

TEST(DesText, TextsAreEncipheredAsGbkUnderTheSettingsKeyText) {
  const QString keyText = FormatMd5Hex(ComputeMd5(QStringLiteral("{5E1B1C2D-9A0F-4C3B-8D7E-6F5A4B3C2D1E}")));
  const QString plain = QStringLiteral("图片服务器/上传");
  const QString hex = EncryptToHex(plain, keyText);
  // The key text has 32 digits but only its first eight count, so the byte call with left(8) must
  // agree. The plain text is 15 bytes in GBK, padded to 16.
  EXPECT_EQ(hex.toLatin1(), EncryptToHex(QByteArray("\xCD\xBC\xC6\xAC\xB7\xFE\xCE\xF1\xC6\xF7/\xC9\xCF\xB4\xAB"),
                                         keyText.left(8).toLatin1()));
  EXPECT_EQ(DecryptFromHex(hex, keyText), plain);

  // Enciphered as "pass?word", it would come back as that without a word.
  EXPECT_THROW(EncryptToHex(QStringLiteral("pass😀word"), keyText), Exception);
  // A key that GBK cannot hold fails too, in both directions; a substituted character would
  // quietly make a different key.
  EXPECT_THROW(EncryptToHex(plain, QStringLiteral("密钥😀")), Exception);
  EXPECT_THROW(DecryptFromHex(hex, QStringLiteral("密钥😀")), Exception);
}

// An independent implementation: OpenSSL's DES in ECB mode with our padding and hex form.
QByteArray OpenSslEncryptToHex(const QByteArray &plain, const QByteArray &keyText) {
  // Starts as zeros, so a key shorter than eight bytes is padded as the tested functions pad it.
  DES_cblock key = {};
  std::memcpy(key, keyText.constData(), static_cast<size_t>(std::min<qsizetype>(8, keyText.size())));
  DES_key_schedule schedule;
  // The unchecked form takes random bytes as they are; the checking one refuses keys with wrong
  // parity and weak keys.
  DES_set_key_unchecked(&key, &schedule);
  QByteArray padded = plain;
  while (padded.size() % 8 != 0) padded.append('\0');
  QByteArray hex;
  for (qsizetype at = 0; at < padded.size(); at += 8) {
    DES_cblock in, out;
    std::memcpy(in, padded.constData() + at, 8);
    // This OpenSSL call handles a single eight-byte block, hence the loop.
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    hex += QByteArray(reinterpret_cast<char *>(out), 8).toHex().toUpper();
  }
  return hex;
}

TEST(DesText, AgreesWithOpenSslOnRandomTextsAndKeys) {
  // The fixed seed repeats the same cases from run to run, so a reported case can be reproduced
  // with the same standard library.
  std::mt19937 random(20240301);
  // Texts run from one byte to nine blocks, and keys from none to well past the eight bytes in
  // use.
  std::uniform_int_distribution<int> byte(0, 255), textLength(1, 70), keyLength(0, 20);
  for (int i = 0; i < 400; ++i) {
    QByteArray plain(textLength(random), Qt::Uninitialized), key(keyLength(random), Qt::Uninitialized);
    for (auto &c : plain) c = static_cast<char>(byte(random));
    for (auto &c : key) c = static_cast<char>(byte(random));
    // A final zero byte would be refused by EncryptToHex. The text has at least one byte, so
    // back() is valid.
    if (plain.back() == '\0') plain.back() = 'x';
    SCOPED_TRACE(testing::Message() << "case " << i << " text " << plain.toHex().constData() << " key "
                                    << key.toHex().constData());
    const QByteArray hex = EncryptToHex(plain, key);
    ASSERT_EQ(hex, OpenSslEncryptToHex(plain, key));
    ASSERT_EQ(DecryptFromHex(hex, key), plain);
  }
}

}  // namespace
