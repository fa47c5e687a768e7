#pragma once

#include <QString>

#include <string>
#include <vector>

// The strings of one result column. Sites, operators, directions and truck numbers repeat
// down a column; a repeated value shares the string made the first time instead of
// allocating and converting again. A column whose values hardly repeat (keys) stops
// pooling after a first look, so it costs no more than converting each value.
class TTextPool {
public:
  const QString &Get(const char *utf8, int length);

private:
  struct TEntry {
    std::string Text;
    QString Value;
  };
  static constexpr int kTrialRows = 64;
  static constexpr size_t kMaxEntries = 4096;

  const QString &Add(const char *utf8, int length, size_t hash);

  std::vector<TEntry> FEntries;
  // Open addressing over FEntries: entry index + 1, 0 for a free slot; a power of two long,
  // at most half full.
  std::vector<unsigned> FSlots;
  // The value above, checked before hashing: many columns repeat row by row.
  int FAbove = -1;
  QString FLast;
  int FLooks = 0;
  int FHits = 0;
  bool FPooling = true;
};
