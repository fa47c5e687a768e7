// The upload decrypts each FTP setting under a key text it derives again for every row, so
// the key schedule is part of every call here: a fresh key text per call.
#include "common/Des.h"
#include "common/md5.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Keys and, in the decrypt benchmark, the prepared hex texts are both indexed modulo this count,
// so each list must hold exactly this many entries.
constexpr int KeyCount = 256;

// The fixed seed makes each run, and both implementations, work through the same keys.
std::vector<QByteArray> MakeKeys() {
  std::mt19937 random(7);
  std::vector<QByteArray> keys;
  for (int i = 0; i < KeyCount; ++i) {
    QByteArray key(32, Qt::Uninitialized);  // as long as a settings key text
    for (auto &c : key) c = "0123456789abcdef"[random() % 16];
    keys.push_back(key);
  }
  return keys;
}

// Seeding with the length gives both implementations the same text for a given size. The
// characters run from 32 to 126, so the text holds no zero byte that the decryptor's trimming
// could remove.
QByteArray MakeText(int length) {
  std::mt19937 random(static_cast<unsigned>(length));
  QByteArray text(length, Qt::Uninitialized);
  for (auto &c : text) c = static_cast<char>(' ' + random() % 95);
  return text;
}

const std::vector<QByteArray> &Keys() {
  static const std::vector<QByteArray> keys = MakeKeys();
  return keys;
}

// OpenSSL's low-level DES with the same text rules and hex form as ours.
QByteArray OpenSslEncryptToHex(const QByteArray &plain, const QByteArray &keyText) {
  // Only the first 8 bytes of the key text count; a shorter one leaves the remaining bytes zero.
  DES_cblock key = {};
  std::memcpy(key, keyText.constData(), static_cast<size_t>(std::min<qsizetype>(8, keyText.size())));
  DES_key_schedule schedule;
  // The unchecked call skips the parity and weak-key tests. Plain hex characters do not carry DES
  // parity: '0' is 0x30, with two bits set where odd parity is expected.
  DES_set_key_unchecked(&key, &schedule);
  // Rounds up to whole blocks: 23 bytes give 3 blocks and 48 hex digits, and an empty text gives
  // none.
  const qsizetype blocks = (plain.size() + 7) / 8;
  QByteArray hex(blocks * 16, Qt::Uninitialized);
  char *out = hex.data();
  static constexpr char digits[] = "0123456789ABCDEF";
  for (qsizetype b = 0; b < blocks; ++b) {
    // Zeroing the input for each block supplies the padding: with 23 bytes the third block copies
    // 7 and its last byte stays zero.
    DES_cblock in = {}, cipher;
    std::memcpy(in, plain.constData() + 8 * b, static_cast<size_t>(std::min<qsizetype>(8, plain.size() - 8 * b)));
    DES_ecb_encrypt(&in, &cipher, &schedule, DES_ENCRYPT);
    for (unsigned char byte : cipher) {
      *out++ = digits[byte >> 4];
      *out++ = digits[byte & 15];
    }
  }
  return hex;
}

// The same table lookup as ours, so the comparison is of the DES work alone.
constexpr std::array<signed char, 256> MakeHexDigits() {
  std::array<signed char, 256> digits{};
  for (auto &d : digits) d = -1;
  for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<signed char>(i);
  for (int i = 0; i < 6; ++i) digits['A' + i] = digits['a' + i] = static_cast<signed char>(10 + i);
  return digits;
}

constexpr auto HexDigits = MakeHexDigits();

// The cast keeps a negative char from indexing before the table.
int HexDigit(char c) { return HexDigits[static_cast<unsigned char>(c)]; }

QByteArray OpenSslDecryptFromHex(const QByteArray &hex, const QByteArray &keyText) {
  DES_cblock key = {};
  std::memcpy(key, keyText.constData(), static_cast<size_t>(std::min<qsizetype>(8, keyText.size())));
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  // Rounds down, so digits after the last full group of 16 are ignored.
  const qsizetype blocks = hex.size() / 16;
  QByteArray plain(blocks * 8, Qt::Uninitialized);
  for (qsizetype b = 0; b < blocks; ++b) {
    DES_cblock in, out;
    for (int i = 0; i < 8; ++i) {
      const int high = HexDigit(hex[16 * b + 2 * i]), low = HexDigit(hex[16 * b + 2 * i + 1]);
      // An invalid digit is -1, and its sign bit survives the OR, so one test covers both digits;
      // the whole result is then empty.
      if ((high | low) < 0) return {};
      in[i] = static_cast<unsigned char>(high << 4 | low);
    }
    DES_ecb_encrypt(&in, &out, &schedule, DES_DECRYPT);
    std::memcpy(plain.data() + 8 * b, out, 8);
  }
  // Drops the zero padding: 23 bytes come back from 3 blocks as 24, then shrink to 23. Zero bytes
  // that ended the original text would go too.
  qsizetype length = plain.size();
  while (length > 0 && plain[length - 1] == '\0') --length;
  plain.truncate(length);
  return plain;
}

template <QByteArray (*Encrypt)(const QByteArray &, const QByteArray &)>
void DesEncryptHex(benchmark::State &state) {
  const QByteArray plain = MakeText(static_cast<int>(state.range(0)));
  const auto &keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    QByteArray hex = Encrypt(plain, keys[i++ % KeyCount]);
    benchmark::DoNotOptimize(hex.data());
  }
}

template <QByteArray (*Decrypt)(const QByteArray &, const QByteArray &)>
void DesDecryptHex(benchmark::State &state) {
  const QByteArray plain = MakeText(static_cast<int>(state.range(0)));
  const auto &keys = Keys();
  std::vector<QByteArray> hexes;
  // Both decryptors read hex made here by the same encryptor, before the timed loop; hexes[k]
  // belongs to keys[k].
  for (const QByteArray &key : keys) hexes.push_back(EncryptToHex(plain, key));
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % KeyCount;
    QByteArray back = Decrypt(hexes[k], keys[k]);
    benchmark::DoNotOptimize(back.data());
  }
}

QByteArray OursEncrypt(const QByteArray &plain, const QByteArray &key) { return EncryptToHex(plain, key); }
QByteArray OursDecrypt(const QByteArray &hex, const QByteArray &key) { return DecryptFromHex(hex, key); }

void Md5Ours(benchmark::State &state) {
  const QByteArray data = MakeText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TMd5Digest digest = ComputeMd5(data);
    benchmark::DoNotOptimize(digest);
  }
  // Lets the library report throughput, so the short and long inputs can be compared.
  state.SetBytesProcessed(state.iterations() * data.size());
}

void Md5OpenSsl(benchmark::State &state) {
  const QByteArray data = MakeText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::array<unsigned char, MD5_DIGEST_LENGTH> digest;
    MD5(reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()), digest.data());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

}  // namespace

// 16 and 64 fill whole blocks, while 23 exercises the padded last block.
BENCHMARK(DesEncryptHex<OursEncrypt>)->Name("DesEncryptHex/ours")->Arg(16)->Arg(23)->Arg(64);
BENCHMARK(DesEncryptHex<OpenSslEncryptToHex>)->Name("DesEncryptHex/openssl")->Arg(16)->Arg(23)->Arg(64);
BENCHMARK(DesDecryptHex<OursDecrypt>)->Name("DesDecryptHex/ours")->Arg(16)->Arg(23)->Arg(64);
BENCHMARK(DesDecryptHex<OpenSslDecryptFromHex>)->Name("DesDecryptHex/openssl")->Arg(16)->Arg(23)->Arg(64);
BENCHMARK(Md5Ours)->Name("Md5/ours")->Arg(38)->Arg(1 << 20);
BENCHMARK(Md5OpenSsl)->Name("Md5/openssl")->Arg(38)->Arg(1 << 20);

BENCHMARK_MAIN();
