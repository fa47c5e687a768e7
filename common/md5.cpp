/*
 * Computes MD5 digests of bytes or text and writes them as hex. A context goes through Md5Init,
 * then Md5Update for each piece of input, then Md5Final once; between calls it carries the
 * chaining state, the length in bits and the bytes of an unfinished block. Transform does the
 * hashing proper, on whole 64-byte blocks. Md5Final wipes the context, so it needs Md5Init before
 * another use. ComputeMd5 runs the whole sequence for input that is already complete.
 */
#include "common/md5.h"

#include "platform/text/GbkCodec.h"

#include <bit>
#include <cstring>
#include <string.h>

namespace {

// The two helpers below handle just these byte orders; a mixed-endian platform stops at compile
// time.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// MD5 words have their low byte first: 01 02 03 04 loads as 0x04030201. memcpy is used because
// Transform also reads straight from the caller's input, which may be unaligned.
inline std::uint32_t LoadLittle(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void StoreLittle(std::uint8_t *p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// Sums wrap modulo 2^32, as MD5 requires, because the operands are unsigned 32-bit. The macro
// expands to two statements, so it cannot be the body of an unbraced if or loop.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
  a += f(b, c, d) + (x) + (t);           \
  a = std::rotl(a, s) + b

// Picks the bit of y where x is 1 and of z where x is 0: x=1100, y=1010, z=0110 gives 1010.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as the selector: x where z is 1, y where it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Processes `blocks` consecutive 64-byte blocks.
void Transform(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks) {
  // The state is worked on in locals and stored after the loop, so zero blocks leave it unchanged;
  // Md5Update relies on that for short input.
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle(data + 4 * i);
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    // The variables change roles from line to line instead of moving their values, and line up
    // again after four steps. Each step uses the result of the one before, so the lines cannot be
    // reordered.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    // The word index now starts at 1 and goes up by 5 modulo 16: 1, 6, 11, 0.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here it starts at 5 and goes up by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Here it starts at 0 and goes up by 7 modulo 16: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding the values from before the block chains it to all the blocks ahead of it.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

void Md5Init(Md5Context &context) {
  context.State[0] = 0x67452301;
  context.State[1] = 0xefcdab89;
  context.State[2] = 0x98badcfe;
  context.State[3] = 0x10325476;
  // A zero count also marks Buffer as empty, so Buffer itself needs no clearing.
  context.Count[0] = context.Count[1] = 0;
}

void Md5Update(Md5Context &context, const void *bytes, std::size_t length) {
  const auto *input = static_cast<const std::uint8_t *>(bytes);
  // Bytes waiting in Buffer, which must be worked out before the count is raised. After 70 bytes
  // the count is 560 bits; 560 >> 3 = 70, and 70 & 63 = 6.
  std::size_t used = (context.Count[0] >> 3) & 63;

  // Joined into 64 bits so that a carry out of the low word reaches the high one.
  const std::uint64_t bits = (static_cast<std::uint64_t>(context.Count[1]) << 32 | context.Count[0]) +
                             (static_cast<std::uint64_t>(length) << 3);
  context.Count[0] = static_cast<std::uint32_t>(bits);
  context.Count[1] = static_cast<std::uint32_t>(bits >> 32);

  if (used != 0) {
    const std::size_t room = 64 - used;
    // The block is still not full, so the bytes just join the others. Going on would let the last
    // copy below overwrite the start of Buffer.
    if (length < room) {
      std::memcpy(context.Buffer + used, input, length);
      return;
    }
    std::memcpy(context.Buffer + used, input, room);
    Transform(context.State, context.Buffer, 1);
    input += room;
    length -= room;
  }
  // Nothing is pending in Buffer now. Of 150 bytes, two blocks are hashed in place, `input` moves
  // on by 128, and 22 bytes are kept for the next call.
  Transform(context.State, input, length / 64);
  input += length & ~static_cast<std::size_t>(63);
  std::memcpy(context.Buffer, input, length & 63);
}

void Md5Final(Md5Context &context, TMd5Digest &digest) {
  std::size_t used = (context.Count[0] >> 3) & 63;
  std::uint8_t *buffer = context.Buffer;
  buffer[used++] = 0x80;
  // The length needs the last 8 bytes of a block. With 55 bytes pending the marker brings `used`
  // to 56 and one block is enough; with 56 it becomes 57, so this block is zero-filled and hashed,
  // and the length goes into another.
  if (used > 56) {
    std::memset(buffer + used, 0, 64 - used);
    Transform(context.State, buffer, 1);
    used = 0;
  }
  std::memset(buffer + used, 0, 56 - used);
  // The padding went straight into the buffer, not through Md5Update, so the count is still that
  // of the message alone.
  StoreLittle(buffer + 56, context.Count[0]);
  StoreLittle(buffer + 60, context.Count[1]);
  Transform(context.State, buffer, 1);
  for (int i = 0; i < 4; ++i) StoreLittle(digest.data() + 4 * i, context.State[i]);
  // The state holds what was digested; leave nothing of it behind.
  explicit_bzero(&context, sizeof context);
}

TMd5Digest ComputeMd5(const QByteArray &bytes) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  TMd5Digest digest;
  Md5Final(context, digest);
  return digest;
}

// The digest is that of the GBK bytes, so it differs from one over UTF-8 once the text goes beyond
// ASCII.
TMd5Digest ComputeMd5(const QString &text) {
  return ComputeMd5(GbkCodec::FromUnicodeExact(text));
}

QString FormatMd5Hex(const TMd5Digest &digest) {
  static constexpr char digits[] = "0123456789abcdef";
  QString text(32, Qt::Uninitialized);
  QChar *out = text.data();
  for (std::uint8_t byte : digest) {
    *out++ = QLatin1Char(digits[byte >> 4]);
    *out++ = QLatin1Char(digits[byte & 15]);
  }
  return text;
}
