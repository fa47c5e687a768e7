/*
 * Turns byte strings into DES ciphertext and back, as raw bytes or as hex text, leaving the block
 * work to DesKeySchedule and DesCryptBlock. Both encryptors run through EncipherEach and differ
 * only in the sink that writes out a finished block. Both decryptors size their output by whole
 * blocks, then cut the zero bytes off its end. Every cipher call expands its key afresh into a
 * local schedule, so calls share nothing but the constant hex tables.
 */
#include "common/Des.h"

#include "common/DesBlock.h"
#include "platform/base/Exception.h"
#include "platform/text/GbkCodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

using std::uint8_t;

// The two uppercase hex digits of each byte value, in output order.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  // The high half comes first: 0x3A gives 0x3A >> 4 = 3 and 0x3A & 15 = 10, so the pair is '3',
  // 'A'.
  for (int v = 0; v < 256; ++v) pairs[v] = {digits[v >> 4], digits[v & 15]};
  return pairs;
}

constexpr auto HexPairs = MakeHexPairs();

// 0..15 for a hex digit of either case, 0xff for anything else.
constexpr std::array<uint8_t, 256> MakeHexValues() {
  std::array<uint8_t, 256> values{};
  // The marker has its upper bits set, so a test for > 15 still finds it after several values have
  // been OR-ed together.
  for (auto &v : values) v = 0xff;
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values['A' + i] = static_cast<uint8_t>(10 + i);
    values['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return values;
}

constexpr auto HexValues = MakeHexValues();

[[noreturn]] void ThrowNotHex() { throw Exception(QStringLiteral("Error: not a Hex String")); }

void KeySchedule(const QByteArray &keyText, TDesDirection direction, TDesRoundKeys &keys) {
  // Zeroed first, so a short key text leaves zeros behind the copied bytes: 61 62 63 becomes 61 62
  // 63 00 00 00 00 00.
  uint8_t key[8] = {};
  std::memcpy(key, keyText.constData(), static_cast<size_t>(std::min<qsizetype>(keyText.size(), 8)));
  DesKeySchedule(key, direction, keys);
}

void CheckLastByte(const QByteArray &plain) {
  if (!plain.isEmpty() && plain.back() == '\0')
    throw Exception(QStringLiteral("Error: the last char is NULL char."));
}

// Enciphers the plaintext block by block, handing each cipher block to `sink`.
template <typename TSink>
void EncipherEach(const QByteArray &plain, const QByteArray &keyText, TSink sink) {
  TDesRoundKeys keys;
  KeySchedule(keyText, TDesDirection::Encrypt, keys);
  const auto *in = reinterpret_cast<const uint8_t *>(plain.constData());
  const qsizetype whole = plain.size() / 8;
  // One buffer serves all blocks, so a sink must copy what it needs before it returns.
  uint8_t block[8];
  for (qsizetype i = 0; i < whole; ++i, in += 8) {
    DesCryptBlock(keys, in, block);
    sink(block);
  }
  const qsizetype rest = plain.size() % 8;
  // A size that is a multiple of 8 gets no padding block, and an empty plaintext never reaches the
  // sink. `in` already stands behind the whole blocks here.
  if (rest != 0) {
    uint8_t last[8] = {};
    std::memcpy(last, in, static_cast<size_t>(rest));
    DesCryptBlock(keys, last, block);
    sink(block);
  }
}

// Rounds up to a multiple of 8: 0 stays 0, 8 stays 8, 9 gives 16. This has to equal 8 times the
// number of sink calls in EncipherEach, since the sinks fill buffers of exactly this size.
qsizetype PaddedSize(qsizetype size) { return (size + 7) / 8 * 8; }

}  // namespace

QByteArray EncryptBlocks(const QByteArray &plain, const QByteArray &key) {
  CheckLastByte(plain);
  QByteArray cipher(PaddedSize(plain.size()), Qt::Uninitialized);
  char *out = cipher.data();
  EncipherEach(plain, key, [&out](const uint8_t *block) {
    std::memcpy(out, block, 8);
    out += 8;
  });
  return cipher;
}

QByteArray DecryptBlocks(const QByteArray &cipher, const QByteArray &key) {
  TDesRoundKeys keys;
  KeySchedule(key, TDesDirection::Decrypt, keys);
  const qsizetype whole = cipher.size() / 8;
  QByteArray plain(whole * 8, Qt::Uninitialized);
  const auto *in = reinterpret_cast<const uint8_t *>(cipher.constData());
  auto *out = reinterpret_cast<uint8_t *>(plain.data());
  for (qsizetype i = 0; i < whole; ++i) DesCryptBlock(keys, in + 8 * i, out + 8 * i);
  // Only the zeros at the end go; those inside the text stay. Plaintext made up of zeros alone
  // comes back empty.
  qsizetype length = plain.size();
  while (length > 0 && plain[length - 1] == '\0') --length;
  plain.truncate(length);
  return plain;
}

QByteArray EncryptToHex(const QByteArray &plain, const QByteArray &key) {
  CheckLastByte(plain);
  QByteArray hex(PaddedSize(plain.size()) * 2, Qt::Uninitialized);
  char *out = hex.data();
  EncipherEach(plain, key, [&out](const uint8_t *block) {
    for (int i = 0; i < 8; ++i, out += 2) std::memcpy(out, HexPairs[block[i]].data(), 2);
  });
  return hex;
}

QByteArray DecryptFromHex(const QByteArray &hex, const QByteArray &key) {
  // Every pair is read, also those of a partial last block, which are then dropped; the
  // whole blocks are deciphered straight from the hex text.
  const auto *in = reinterpret_cast<const uint8_t *>(hex.constData());
  // With 37 characters there are 18 pairs: the last character is left unread, pairs 0 to 15 form
  // two blocks, and pairs 16 and 17 are only checked.
  const qsizetype pairs = hex.size() / 2;
  const qsizetype whole = pairs / 8;
  for (qsizetype i = whole * 8; i < pairs; ++i)
    if ((HexValues[in[2 * i]] | HexValues[in[2 * i + 1]]) > 15) ThrowNotHex();

  TDesRoundKeys keys;
  KeySchedule(key, TDesDirection::Decrypt, keys);
  QByteArray plain(whole * 8, Qt::Uninitialized);
  auto *out = reinterpret_cast<uint8_t *>(plain.data());
  for (qsizetype b = 0; b < whole; ++b, in += 16, out += 8) {
    uint8_t block[8];
    // Gathers the OR of all sixteen digit values, so one test per block is enough. The test stands
    // before DesCryptBlock, so a block with a bad digit is not deciphered.
    uint8_t bad = 0;
    for (int i = 0; i < 8; ++i) {
      const uint8_t high = HexValues[in[2 * i]], low = HexValues[in[2 * i + 1]];
      bad |= high | low;
      block[i] = static_cast<uint8_t>(high << 4 | low);
    }
    if (bad > 15) ThrowNotHex();
    DesCryptBlock(keys, block, out);
  }
  qsizetype length = plain.size();
  while (length > 0 && plain[length - 1] == '\0') --length;
  plain.truncate(length);
  return plain;
}

int HexPairValue(const QByteArray &text) {
  // Unsigned, so more than eight digits wrap and lose the leading ones instead of overflowing a
  // signed int. "1F" runs 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
  unsigned value = 0;
  for (char c : text) {
    const uint8_t digit = HexValues[static_cast<uint8_t>(c)];
    if (digit > 15) ThrowNotHex();
    value = value * 16 + digit;
  }
  return static_cast<int>(value);
}

QString EncryptToHex(const QString &plain, const QString &key) {
  return QString::fromLatin1(EncryptToHex(GbkCodec::FromUnicodeExact(plain), GbkCodec::FromUnicodeExact(key)));
}

QString DecryptFromHex(const QString &hex, const QString &key) {
  // A character beyond Latin-1 is no hex digit; toLatin1 would turn it into '?', which
  // fails the same way.
  return GbkCodec::ToUnicode(DecryptFromHex(hex.toLatin1(), GbkCodec::FromUnicodeExact(key)));
}
