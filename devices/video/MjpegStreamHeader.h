#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The block that opens every live stream: it tells the player which kind of stream follows.
namespace MjpegStreamHeader {

constexpr size_t Size = 40;
constexpr char Magic[8] = {'V', 'L', 'M', 'J', 'P', 'E', 'G', '1'};

inline void Write(uint8_t (&header)[Size], int32_t channel) {
  std::memset(header, 0, Size);
  std::memcpy(header, Magic, sizeof Magic);
  std::memcpy(header + sizeof Magic, &channel, sizeof channel);
}

inline bool IsValid(const uint8_t *header, uint32_t size) {
  return header != nullptr && size >= Size && std::memcmp(header, Magic, sizeof Magic) == 0;
}

}  // namespace MjpegStreamHeader
