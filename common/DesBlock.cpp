#include "common/DesBlock.h"

#include <array>
#include <bit>

namespace {

using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

// FIPS 46-3 tables, bit numbers counted from 1.
constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                             10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                             63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                             23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                             41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                             44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The rounds keep both halves rotated left by one bit. Then the six input bits of S-box
// 1, 3, 5, 7 stand in bytes 3..0 of (half rotated right by 4) and those of S-box 2, 4,
// 6, 8 in bytes 3..0 of the half itself, each as the expansion E orders them. So each
// S-box with P behind it becomes one lookup of a 64-entry table (the "SP" table), and a
// round key becomes two words laid out the same way.

// SP[box][six input bits]: the S-box output moved through P, rotated left by one.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSpTables() {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 64; ++v) {
      const int row = ((v >> 4) & 2) | (v & 1);
      const int column = (v >> 1) & 15;
      const uint32_t placed = static_cast<uint32_t>(S[box][row * 16 + column]) << (28 - 4 * box);
      uint32_t permuted = 0;
      for (int j = 0; j < 32; ++j)
        if (placed & (1u << (32 - P[j]))) permuted |= 1u << (31 - j);
      sp[box][v] = std::rotl(permuted, 1);
    }
  }
  return sp;
}

constexpr auto SP = MakeSpTables();

// PC-1 by key byte: index is the byte without its ignored low bit; the entry is C (28
// bits) above D (28 bits), DES bit 1 of each half at its top.
constexpr std::array<std::array<uint64_t, 128>, 8> MakePc1Tables() {
  std::array<std::array<uint64_t, 128>, 8> table{};
  for (int byte = 0; byte < 8; ++byte) {
    for (int u = 0; u < 128; ++u) {
      const int value = u << 1;
      uint64_t cd = 0;
      for (int i = 0; i < 56; ++i) {
        const int bit = PC1[i] - 1;
        if (bit / 8 != byte || !(value & (0x80 >> (bit % 8)))) continue;
        cd |= uint64_t{1} << (55 - i);
      }
      table[byte][u] = cd;
    }
  }
  return table;
}

constexpr auto PC1Table = MakePc1Tables();

// PC-2 by seven-bit chunk of C (chunks 0..3) and D (chunks 4..7), straight into the two
// round-key words (first word high, second word low).
constexpr std::array<std::array<uint64_t, 128>, 8> MakePc2Tables() {
  std::array<std::array<uint64_t, 128>, 8> table{};
  for (int chunk = 0; chunk < 8; ++chunk) {
    for (int v = 0; v < 128; ++v) {
      uint64_t words = 0;
      for (int j = 0; j < 48; ++j) {
        const int bit = PC2[j] - 1;  // 0..55 over C then D
        if (bit / 7 != chunk || !(v & (0x40 >> (bit % 7)))) continue;
        const int group = j / 6;
        const int position = (24 - 8 * (group / 2)) + (5 - j % 6);
        words |= uint64_t{1} << (position + (group % 2 == 0 ? 32 : 0));
      }
      table[chunk][v] = words;
    }
  }
  return table;
}

constexpr auto PC2Table = MakePc2Tables();

inline uint32_t Rotate28(uint32_t half, int shift) {
  return ((half << shift) | (half >> (28 - shift))) & 0x0fffffffu;
}

inline uint32_t LoadBig(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline void StoreBig(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t Feistel(uint32_t half, const uint32_t *k) {
  uint32_t work = std::rotr(half, 4) ^ k[0];
  uint32_t f = SP[6][work & 0x3f] | SP[4][(work >> 8) & 0x3f] | SP[2][(work >> 16) & 0x3f] |
               SP[0][(work >> 24) & 0x3f];
  work = half ^ k[1];
  f |= SP[7][work & 0x3f] | SP[5][(work >> 8) & 0x3f] | SP[3][(work >> 16) & 0x3f] |
       SP[1][(work >> 24) & 0x3f];
  return f;
}

}  // namespace

void DesKeySchedule(const std::uint8_t key[8], TDesDirection direction, TDesRoundKeys &keys) {
  uint64_t cd = 0;
  for (int i = 0; i < 8; ++i) cd |= PC1Table[i][key[i] >> 1];
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd) & 0x0fffffffu;
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, Shifts[round]);
    d = Rotate28(d, Shifts[round]);
    const uint64_t words = PC2Table[0][c >> 21] | PC2Table[1][(c >> 14) & 0x7f] |
                           PC2Table[2][(c >> 7) & 0x7f] | PC2Table[3][c & 0x7f] |
                           PC2Table[4][d >> 21] | PC2Table[5][(d >> 14) & 0x7f] |
                           PC2Table[6][(d >> 7) & 0x7f] | PC2Table[7][d & 0x7f];
    const int slot = direction == TDesDirection::Encrypt ? round : 15 - round;
    keys.Words[2 * slot] = static_cast<uint32_t>(words >> 32);
    keys.Words[2 * slot + 1] = static_cast<uint32_t>(words);
  }
}

void DesCryptBlock(const TDesRoundKeys &keys, const std::uint8_t in[8], std::uint8_t out[8]) {
  uint32_t left = LoadBig(in);
  uint32_t right = LoadBig(in + 4);
  uint32_t work;

  // Initial permutation as a few bit-group swaps, leaving both halves rotated by one.
  work = ((left >> 4) ^ right) & 0x0f0f0f0fu;
  right ^= work;
  left ^= work << 4;
  work = ((left >> 16) ^ right) & 0x0000ffffu;
  right ^= work;
  left ^= work << 16;
  work = ((right >> 2) ^ left) & 0x33333333u;
  left ^= work;
  right ^= work << 2;
  work = ((right >> 8) ^ left) & 0x00ff00ffu;
  left ^= work;
  right ^= work << 8;
  right = std::rotl(right, 1);
  work = (left ^ right) & 0xaaaaaaaau;
  left ^= work;
  right ^= work;
  left = std::rotl(left, 1);

  const uint32_t *k = keys.Words;
  for (int i = 0; i < 8; ++i, k += 4) {
    left ^= Feistel(right, k);
    right ^= Feistel(left, k + 2);
  }

  // Final permutation: the initial one undone, with the halves exchanged.
  right = std::rotr(right, 1);
  work = (left ^ right) & 0xaaaaaaaau;
  left ^= work;
  right ^= work;
  left = std::rotr(left, 1);
  work = ((left >> 8) ^ right) & 0x00ff00ffu;
  right ^= work;
  left ^= work << 8;
  work = ((left >> 2) ^ right) & 0x33333333u;
  right ^= work;
  left ^= work << 2;
  work = ((right >> 16) ^ left) & 0x0000ffffu;
  left ^= work;
  right ^= work << 16;
  work = ((right >> 4) ^ left) & 0x0f0f0f0fu;
  left ^= work;
  right ^= work << 4;

  StoreBig(out, right);
  StoreBig(out + 4, left);
}
