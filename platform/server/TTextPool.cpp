#include "platform/server/TTextPool.h"

#include "platform/text/Utf8Text.h"

#include <cstdint>
#include <cstring>

namespace {

// Column texts are short: their first and last eight bytes and length mix into a hash good
// enough for a table of a few thousand.
size_t Hash(const char *text, size_t length) {
  std::uint64_t a = 0, b = 0;
  if (length >= 8) {
    std::memcpy(&a, text, 8);
    std::memcpy(&b, text + length - 8, 8);
  } else if (length > 0) {
    std::memcpy(&a, text, length);
  }
  std::uint64_t h = (a ^ 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
  h ^= (b + length) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  h *= 0xd6e8feb86659fd93ULL;
  return size_t(h ^ (h >> 32));
}

bool Same(const std::string &entry, const char *text, size_t length) {
  return entry.size() == length && std::memcmp(entry.data(), text, length) == 0;
}

}  // namespace

const QString &TTextPool::Get(const char *utf8, int length) {
  if (!FPooling) {
    FLast = Utf8Text::Decode(utf8, length);
    return FLast;
  }
  const size_t size = size_t(length);
  ++FLooks;
  if (FAbove >= 0 && Same(FEntries[size_t(FAbove)].Text, utf8, size)) {
    ++FHits;
    return FEntries[size_t(FAbove)].Value;
  }
  const size_t hash = Hash(utf8, size);
  if (!FSlots.empty()) {
    const size_t mask = FSlots.size() - 1;
    for (size_t i = hash & mask; FSlots[i]; i = (i + 1) & mask) {
      const unsigned index = FSlots[i] - 1;
      if (Same(FEntries[index].Text, utf8, size)) {
        ++FHits;
        FAbove = int(index);
        return FEntries[index].Value;
      }
    }
  }
  if (FLooks >= kTrialRows && FHits * 4 < FLooks) {
    FPooling = false;
    FAbove = -1;
    FEntries = {};
    FSlots = {};
    FLast = Utf8Text::Decode(utf8, length);
    return FLast;
  }
  if (FEntries.size() >= kMaxEntries) {
    FLast = Utf8Text::Decode(utf8, length);
    return FLast;
  }
  return Add(utf8, length, hash);
}

const QString &TTextPool::Add(const char *utf8, int length, size_t hash) {
  if ((FEntries.size() + 1) * 2 > FSlots.size()) {
    FSlots.assign(FSlots.empty() ? 16 : FSlots.size() * 2, 0);
    const size_t mask = FSlots.size() - 1;
    for (size_t e = 0; e < FEntries.size(); ++e) {
      size_t i = Hash(FEntries[e].Text.data(), FEntries[e].Text.size()) & mask;
      while (FSlots[i]) i = (i + 1) & mask;
      FSlots[i] = unsigned(e + 1);
    }
  }
  const size_t mask = FSlots.size() - 1;
  size_t i = hash & mask;
  while (FSlots[i]) i = (i + 1) & mask;
  // Entries move when the vector grows; the QStrings they hold share their data, so a
  // string handed out before stays valid in whoever copied it.
  FEntries.push_back({std::string(utf8, size_t(length)), Utf8Text::Decode(utf8, length)});
  FSlots[i] = unsigned(FEntries.size());
  FAbove = int(FEntries.size() - 1);
  return FEntries.back().Value;
}
