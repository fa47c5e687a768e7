// DecryptFromHex on any text under any key: no crash, no undefined behaviour, either a
// plaintext or the non-hex failure, and a plaintext that survives a round trip. The same
// bytes also go through EncryptToHex as a plaintext, and through MD5 in two runs.
#include "common/Des.h"
#include "common/md5.h"
#include "platform/base/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how many of the following bytes form the key text.
  const std::size_t keyLength = std::min<std::size_t>(data[0] % 17, size - 1);
  const QByteArray key(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(keyLength));
  const QByteArray hex(reinterpret_cast<const char *>(data + 1 + keyLength),
                       static_cast<qsizetype>(size - 1 - keyLength));
  const qsizetype read = hex.size() / 2 * 2;
  const bool allHex = std::all_of(hex.begin(), hex.begin() + read, IsHexDigit);
  try {
    const QByteArray plain = DecryptFromHex(hex, key);
    if (!allHex) __builtin_trap();
    if (plain.size() > hex.size() / 2 / 8 * 8) __builtin_trap();
    if (!plain.isEmpty() && plain.back() == '\0') __builtin_trap();
    if (DecryptFromHex(EncryptToHex(plain, key), key) != plain) __builtin_trap();
  } catch (const Exception &e) {
    if (allHex || e.Message() != QLatin1String("Error: not a Hex String")) __builtin_trap();
  }

  const QByteArray &plain = hex;
  try {
    const QByteArray cipher = EncryptToHex(plain, key);
    if (cipher.size() != (plain.size() + 7) / 8 * 16) __builtin_trap();
    if (DecryptFromHex(cipher, key) != plain) __builtin_trap();
  } catch (const Exception &e) {
    if (plain.isEmpty() || plain.back() != '\0' ||
        e.Message() != QLatin1String("Error: the last char is NULL char."))
      __builtin_trap();
  }

  const std::size_t split = data[0] % (size + 1);
  Md5Context context;
  Md5Init(context);
  Md5Update(context, data, split);
  Md5Update(context, data + split, size - split);
  TMd5Digest digest;
  Md5Final(context, digest);
  if (digest != ComputeMd5(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))))
    __builtin_trap();
  return 0;
}
