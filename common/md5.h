#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// MD5 as RFC 1321 defines it.

// The incremental state in the RFC's layout; wiped to zero when the digest is finished.
struct Md5Context {
  std::uint32_t State[4];   // chaining words A, B, C, D
  std::uint32_t Count[2];   // message length in bits, low word first
  std::uint8_t Buffer[64];  // a partial block
};

using TMd5Digest = std::array<std::uint8_t, 16>;

void Md5Init(Md5Context &context);
// Adding bytes in any number of runs gives the digest of adding them at once.
void Md5Update(Md5Context &context, const void *bytes, std::size_t length);
void Md5Final(Md5Context &context, TMd5Digest &digest);

// Digest of the bytes exactly as given (no terminating zero, no conversion).
TMd5Digest ComputeMd5(const QByteArray &bytes);
// Digest of the text's GBK bytes, the code page the system's texts are held in. A character
// GBK cannot hold raises Exception: its '?' would digest to another key.
TMd5Digest ComputeMd5(const QString &text);

// The 32 lowercase hexadecimal digits of the digest, byte 0 first, high digit first.
QString FormatMd5Hex(const TMd5Digest &digest);
