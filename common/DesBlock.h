#pragma once

#include <cstdint>

// The DES block function (FIPS 46-3), one 8-byte block at a time; DES bit 1 is the most
// significant bit of a block's first byte. Round keys are kept in the order the rounds use
// them, so one block routine serves both directions.
struct TDesRoundKeys {
  std::uint32_t Words[32];
};

enum class TDesDirection { Encrypt, Decrypt };

// Derives the 16 round keys from the 8 key bytes (the low bit of each byte is ignored).
void DesKeySchedule(const std::uint8_t key[8], TDesDirection direction, TDesRoundKeys &keys);

// `in` and `out` may be the same block.
void DesCryptBlock(const TDesRoundKeys &keys, const std::uint8_t in[8], std::uint8_t out[8]);
