#include "platform/server/TTextPool.h"

const QString &TTextPool::Get(const char *utf8, int length) {
  const std::string_view text(utf8, size_t(length));
  if (!FPooling) {
    FLast = QString::fromUtf8(utf8, length);
    return FLast;
  }
  ++FLooks;
  const auto found = FStrings.find(text);
  if (found != FStrings.end()) {
    ++FHits;
    return found->second;
  }
  if (FLooks >= kTrialRows && FHits * 4 < FLooks) {
    FPooling = false;
    FStrings.clear();
    FLast = QString::fromUtf8(utf8, length);
    return FLast;
  }
  if (FStrings.size() >= kMaxEntries) {
    FLast = QString::fromUtf8(utf8, length);
    return FLast;
  }
  return FStrings.emplace(std::string(text), QString::fromUtf8(utf8, length)).first->second;
}
