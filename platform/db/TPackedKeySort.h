#pragma once

#include <QStringView>
#include <QtGlobal>

#include <vector>

// A stable sort of row slots by several key fields, each first turned into an
// order-preserving unsigned integer (texts into their rank among the distinct texts). The
// fields' integers are cut to the bits their range needs and packed, most significant field
// first, into one key of at most 128 bits, which a least-significant-digit radix sort orders
// in a few passes over memory. NULLs sort last in both directions.
__extension__ typedef unsigned __int128 TWide;

class TPackedKeySort {
public:
  explicit TPackedKeySort(size_t rows);

  // Fields are added in index order. `isNull[i]` marks the NULLs of row i (by position in
  // the order being sorted, not by slot).
  void AddNumberField(std::vector<quint64> keys, std::vector<quint8> isNull, bool descending);
  void AddTextField(const std::vector<QStringView> &texts, std::vector<quint8> isNull, bool descending);

  // False when the packed key would exceed 128 bits; the caller sorts another way then.
  bool Fits() const;
  // Reorders `order` (one slot per row, rows in the order the fields were given).
  void Sort(std::vector<qint32> &order) const;

private:
  struct TFieldKey {
    std::vector<quint64> Keys;
    std::vector<quint8> IsNull;
    bool Descending;
    quint64 Min = 0;
    quint64 Range = 0;
    int Bits = 0;  // value bits plus one for NULL when the field has any
    bool HasNull = false;
  };
  void AddField(TFieldKey field);
  TWide PackedKey(size_t row) const;
  void SortPacked(std::vector<qint32> &order, int posBits) const;
  template <int W> void SortWords(std::vector<qint32> &order) const;

  size_t FRows;
  int FTotalBits = 0;
  std::vector<TFieldKey> FFields;
};
