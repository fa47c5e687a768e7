#include "platform/server/TTextPool.h"

const QString &TTextPool::Get(const char *utf8, int length) {
  const std::string_view text(utf8, size_t(length));
  if (!FPooling) {
    FLast = QString::fromUtf8(utf8, length);
    return FLast;
  }
  ++FLooks;
  if (FAbove && FAbove->first == text) {
    ++FHits;
    return FAbove->second;
  }
  const auto found = FStrings.find(text);
  if (found != FStrings.end()) {
    ++FHits;
    FAbove = &*found;
    return found->second;
  }
  if (FLooks >= kTrialRows && FHits * 4 < FLooks) {
    FPooling = false;
    FAbove = nullptr;
    FStrings.clear();
    FLast = QString::fromUtf8(utf8, length);
    return FLast;
  }
  if (FStrings.size() >= kMaxEntries) {
    FLast = QString::fromUtf8(utf8, length);
    return FLast;
  }
  FAbove = &*FStrings.emplace(std::string(text), QString::fromUtf8(utf8, length)).first;
  return FAbove->second;
}
