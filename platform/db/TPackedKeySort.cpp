/*
 * Reduces each added field to offsets from its smallest key, adds up the bits those offsets need,
 * and at sort time joins them row by row into one integer for a byte-wise radix sort.
 * AddNumberField and AddTextField both end in AddField, which grows FTotalBits; Fits and Sort read
 * that total, so add all fields first. Sort then picks a layout by width: key and position in one
 * word, or records with one or two key words.
 */
#include "platform/db/TPackedKeySort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace {

template <int W> struct TRadixRec {
  quint64 Key[W];  // Key[0] holds the least significant bits
  qint32 Slot;
};

}  // namespace

TPackedKeySort::TPackedKeySort(size_t rows) : FRows(rows) {}

// Keys 5, 7 and 12 give Min 5, Range 7 and 3 bits; a NULL among the rows makes that 4. The key
// stored for a NULL row is ignored, so it cannot widen the range. With no non-NULL row Min and
// Range stay 0, and the field needs one bit at most.
void TPackedKeySort::AddField(TFieldKey field) {
  bool any = false;
  quint64 lo = 0, hi = 0;
  for (size_t i = 0; i < FRows; ++i) {
    if (field.IsNull[i]) {
      field.HasNull = true;
      continue;
    }
    const quint64 k = field.Keys[i];
    if (!any) {
      lo = hi = k;
      any = true;
    } else {
      lo = std::min(lo, k);
      hi = std::max(hi, k);
    }
  }
  field.Min = lo;
  field.Range = hi - lo;
  field.Bits = (field.Range ? 64 - std::countl_zero(field.Range) : 0) + (field.HasNull ? 1 : 0);
  FTotalBits += field.Bits;
  FFields.push_back(std::move(field));
}

void TPackedKeySort::AddNumberField(std::vector<quint64> keys, std::vector<quint8> isNull, bool descending) {
  AddField({std::move(keys), std::move(isNull), descending});
}

namespace {

// Distinct texts by an open-addressing table over their first four UTF-16 units and length:
// short texts (site names, directions) never need more than that.
class TTextIds {
public:
  quint32 IdOf(QStringView s) {
    const quint64 prefix = Prefix(s);
    const auto len = static_cast<quint32>(s.size());
    // Growing before the probe keeps the table at most half full, so the loop below meets an empty
    // slot and ends. It also gives the first call its 64 slots; the mask needs a power of two.
    if (FDistinct.size() * 2 >= FSlots.size())
      Grow();
    size_t at = Hash(prefix, len) & (FSlots.size() - 1);
    for (;; at = (at + 1) & (FSlots.size() - 1)) {
      TSlot &e = FSlots[at];
      if (e.Id == kEmpty) {
        e = {prefix, len, static_cast<quint32>(FDistinct.size())};
        FDistinct.push_back(s);
        return e.Id;
      }
      // Up to four units the prefix is the whole text, so equal prefix and length settle it;
      // longer texts need the full comparison.
      if (e.Prefix == prefix && e.Length == len && (len <= 4 || FDistinct[e.Id] == s))
        return e.Id;
    }
  }
  const std::vector<QStringView> &Distinct() const { return FDistinct; }

private:
  static constexpr quint32 kEmpty = 0xFFFFFFFFu;
  struct TSlot {
    quint64 Prefix = 0;
    quint32 Length = 0;
    quint32 Id = kEmpty;
  };
  static quint64 Prefix(QStringView s) {
    quint64 k = 0;
    const qsizetype n = std::min<qsizetype>(s.size(), 4);
    for (qsizetype i = 0; i < n; ++i)
      k |= quint64(s[i].unicode()) << (16 * i);
    return k;
  }
  static size_t Hash(quint64 prefix, quint32 len) {
    quint64 h = (prefix ^ (quint64(len) << 59)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(std::max<size_t>(64, old.size() * 2), TSlot{});
    // Stored entries are distinct, so finding a free slot is enough and no text is compared; ids
    // stay as they were.
    for (const TSlot &e : old) {
      if (e.Id == kEmpty)
        continue;
      size_t at = Hash(e.Prefix, e.Length) & (FSlots.size() - 1);
      while (FSlots[at].Id != kEmpty)
        at = (at + 1) & (FSlots.size() - 1);
      FSlots[at] = e;
    }
  }
  std::vector<TSlot> FSlots;
  std::vector<QStringView> FDistinct;
};

}  // namespace

// Texts b, a, b get ids 0, 1, 0 in order of appearance; sorting the distinct ones gives rank 1 to
// b and 0 to a, so the rows' keys become 1, 0, 1.
void TPackedKeySort::AddTextField(const std::vector<QStringView> &texts, std::vector<quint8> isNull,
                                  bool descending) {
  // Rank the distinct texts once; equal neighbours (shared buffers of pooled texts) skip
  // the lookup.
  std::vector<quint64> ids(FRows);
  TTextIds table;
  const QChar *lastData = nullptr;
  qsizetype lastSize = -1;
  quint32 lastId = 0;
  for (size_t i = 0; i < FRows; ++i) {
    if (isNull[i])
      continue;
    const QStringView s = texts[i];
    if (s.data() != lastData || s.size() != lastSize) {
      lastId = table.IdOf(s);
      lastData = s.data();
      lastSize = s.size();
    }
    ids[i] = lastId;
  }
  const std::vector<QStringView> &distinct = table.Distinct();
  std::vector<quint32> byRank(distinct.size());
  std::iota(byRank.begin(), byRank.end(), 0u);
  std::sort(byRank.begin(), byRank.end(),
            [&](quint32 a, quint32 b) { return distinct[a].compare(distinct[b]) < 0; });
  std::vector<quint64> rank(distinct.size());
  for (size_t r = 0; r < byRank.size(); ++r)
    rank[byRank[r]] = r;
  for (size_t i = 0; i < FRows; ++i)
    if (!isNull[i])
      ids[i] = rank[static_cast<size_t>(ids[i])];
  AddField({std::move(ids), std::move(isNull), descending});
}

bool TPackedKeySort::Fits() const { return FTotalBits <= 128; }

// Needs Fits() to hold: a wider key would lose its top bits, those of the most significant field.
void TPackedKeySort::Sort(std::vector<qint32> &order) const {
  if (FTotalBits == 0 || order.size() < 2)
    return;  // every key equal: a stable sort keeps the order
  // Bits for the largest position: 1000 rows end at 999, which takes 10.
  const int posBits = 64 - std::countl_zero(static_cast<quint64>(order.size() - 1));
  if (FTotalBits + posBits <= 64)
    SortPacked(order, posBits);
  else if (FTotalBits <= 64)
    SortWords<1>(order);
  else
    SortWords<2>(order);
}

// Key and position in one word: half the memory traffic of a record per row. The position
// bits are never sorted on; a stable radix pass keeps rows of equal keys in their order.
void TPackedKeySort::SortPacked(std::vector<qint32> &order, int posBits) const {
  const size_t n = order.size();
  std::vector<quint64> a(n), b(n);
  for (size_t i = 0; i < n; ++i)
    a[i] = (static_cast<quint64>(PackedKey(i)) << posBits) | i;
  // A 12-bit key takes two passes; the second one also reads the zeros above the key.
  const int digits = (FTotalBits + 7) / 8;
  std::vector<std::array<size_t, 256>> counts(static_cast<size_t>(digits));
  for (auto &c : counts)
    c.fill(0);
  // One read counts all digits: the passes only move keys around, so the counts hold for each of
  // them.
  for (const quint64 k : a)
    for (int d = 0; d < digits; ++d)
      ++counts[static_cast<size_t>(d)][(k >> (posBits + 8 * d)) & 0xFF];
  quint64 *from = a.data(), *to = b.data();
  for (int d = 0; d < digits; ++d) {
    std::array<size_t, 256> &c = counts[static_cast<size_t>(d)];
    if (std::find(c.begin(), c.end(), n) != c.end())
      continue;
    // Counts become start offsets: 2, 0, 3 turns into 0, 2, 2.
    size_t sum = 0;
    for (size_t &x : c) {
      const size_t k = x;
      x = sum;
      sum += k;
    }
    const int shift = posBits + 8 * d;
    for (size_t i = 0; i < n; ++i)
      to[c[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  const quint64 posMask = (quint64(1) << posBits) - 1;
  std::vector<qint32> sorted(n);
  for (size_t i = 0; i < n; ++i)
    sorted[i] = order[static_cast<size_t>(from[i] & posMask)];
  order = std::move(sorted);
}

// For fields of 3 and 4 bits holding 5 and 2 the key is 5 * 16 + 2 = 82. A descending value is
// mirrored within its range: with Range 7, offset 2 becomes 5.
TWide TPackedKeySort::PackedKey(size_t i) const {
  TWide acc = 0;
  for (const TFieldKey &f : FFields) {
    if (f.Bits == 0)
      continue;
    TWide v;
    if (f.IsNull[i]) {
      v = TWide(1) << (f.Bits - 1);  // above every value: last both ways
    } else {
      const quint64 k = f.Keys[i] - f.Min;
      v = f.Descending ? f.Range - k : k;
    }
    acc = (acc << f.Bits) | v;
  }
  return acc;
}

// Used when key and position do not fit one word together, so each record carries its slot. Digits
// is 8 or 16 whatever the key's real width; unused high bytes are zero in all rows and their
// passes are skipped.
template <int W> void TPackedKeySort::SortWords(std::vector<qint32> &order) const {
  const size_t n = order.size();
  std::vector<TRadixRec<W>> a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    const TWide acc = PackedKey(i);
    a[i].Key[0] = static_cast<quint64>(acc);
    if constexpr (W > 1)
      a[i].Key[1] = static_cast<quint64>(acc >> 64);
    a[i].Slot = order[i];
  }
  constexpr int Digits = 8 * W;
  std::vector<std::array<size_t, 256>> counts(Digits);
  for (auto &c : counts)
    c.fill(0);
  for (const TRadixRec<W> &r : a)
    for (int d = 0; d < Digits; ++d)
      ++counts[static_cast<size_t>(d)][(r.Key[d / 8] >> (8 * (d % 8))) & 0xFF];
  TRadixRec<W> *from = a.data(), *to = b.data();
  for (int d = 0; d < Digits; ++d) {
    std::array<size_t, 256> &c = counts[static_cast<size_t>(d)];
    if (std::find(c.begin(), c.end(), n) != c.end())
      continue;  // this digit is the same in every key
    size_t sum = 0;
    for (size_t &x : c) {
      const size_t k = x;
      x = sum;
      sum += k;
    }
    const int word = d / 8, shift = 8 * (d % 8);
    for (size_t i = 0; i < n; ++i) {
      const TRadixRec<W> &r = from[i];
      to[c[(r.Key[word] >> shift) & 0xFF]++] = r;
    }
    std::swap(from, to);
  }
  for (size_t i = 0; i < n; ++i)
    order[i] = from[i].Slot;
}
