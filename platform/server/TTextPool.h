#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

// The strings of one result column. Sites, operators, directions and truck numbers repeat
// down a column; a repeated value shares the string made the first time instead of
// allocating and converting again. A column whose values hardly repeat (keys) stops
// pooling after a first look, so it costs no more than converting each value.
class TTextPool {
public:
  const QString &Get(const char *utf8, int length);

private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  static constexpr int kTrialRows = 64;
  static constexpr size_t kMaxEntries = 4096;

  std::unordered_map<std::string, QString, THash, std::equal_to<>> FStrings;
  // The entry of the value above, checked before hashing: many columns repeat row by row.
  const std::pair<const std::string, QString> *FAbove = nullptr;
  QString FLast;
  int FLooks = 0;
  int FHits = 0;
  bool FPooling = true;
};
