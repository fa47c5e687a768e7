#pragma once

#include "platform/db/TDataPacket.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <vector>

// The rows of a dataset, held by column: integers, doubles and date-times in vectors of
// their own type, texts that repeat (sites, directions, operators) as codes into a
// dictionary of shared strings, other texts in one pool of UTF-16 units, NULLs as bits.
// A QVariant per cell took six times the memory of the values.
//
// A value of another kind than its field's (a loaded packet may carry an int for an
// integer field, an integer for a text field) turns that column into one of QVariants
// kept exactly as written, so nothing reads back differently from what was stored.
class TColumnStore {
public:
  TColumnStore();
  ~TColumnStore();
  TColumnStore(TColumnStore &&) noexcept;
  TColumnStore &operator=(TColumnStore &&) noexcept;

  // Drops every row and sets the columns' types.
  void Reset(const std::vector<TFieldType> &types);
  void Clear();
  size_t Slots() const { return FSlots; }
  int Width() const { return static_cast<int>(FColumns.size()); }
  void Reserve(size_t slots);
  // Gives back what growing left over; after a load.
  void Compact();

  // A row shorter than the width is padded with NULL.
  void AppendRow(const TRow &row);
  // Appends every row; rows given in release (the same vector) are freed once stored, so a
  // load never holds both forms of every row. Large loads split the columns over threads
  // while this thread frees the rows the others are done with.
  void AppendRows(const std::vector<TRow> &rows, std::vector<TRow> *release);
  void AppendNullRow();

  // Filling as a reader reads: each value of a row in field order, then EndRow. A typed
  // value costs no QVariant; one of another kind than its column's goes the QVariant way
  // (AppendRow's). Texts come as the engine's UTF-8: a repeated one is found by its bytes,
  // a new one decoded once.
  void PushNull(int field);
  void PushInteger(int field, qint64 value);
  void PushFloat(int field, double value);
  void PushDateTime(int field, QDateTime value);
  void PushUtf8(int field, const char *utf8, qsizetype length);
  void PushValue(int field, const QVariant &value);
  void EndRow() { ++FSlots; }
  // Gives a column new values (one per slot) and the kind of its type: for a result column
  // whose type shows only once every row is read.
  void ReplaceColumn(int field, TFieldType type, const std::vector<QVariant> &values);
  // A store of these rows; rows are freed as they are stored.
  static TColumnStore OfRows(const std::vector<TFieldDef> &fields, std::vector<TRow> &&rows);
  TColumnStore Copy() const;
  void RemoveLastRow();
  void SetRow(size_t slot, const TRow &row);
  void Set(size_t slot, int field, const QVariant &value);

  QVariant Value(size_t slot, int field) const;
  TRow Row(size_t slot) const;
  bool IsNull(size_t slot, int field) const;
  // The row's stored values equal these (NULL equal only to NULL).
  bool Same(size_t slot, const TRow &row) const;

  // Typed reads, for a column whose Kind is not ckVariant and a value that is not NULL.
  enum TKind { ckInteger, ckFloat, ckDateTime, ckText, ckVariant };
  TKind Kind(int field) const;
  qint64 Integer(size_t slot, int field) const;
  double Float(size_t slot, int field) const;
  const QDateTime &DateTime(size_t slot, int field) const;
  QStringView Text(size_t slot, int field) const;
  // The shared string of a text held in a dictionary; nullptr for a pooled one.
  const QString *Word(size_t slot, int field) const;

  // The sum of a number column's values (NULL as 0) in slot order, kept as rows are
  // appended; false once a value of it was overwritten or removed, or for other columns.
  bool Total(int field, long double &sum) const;

private:
  class TColumn;
  std::vector<std::unique_ptr<TColumn>> FColumns;
  size_t FSlots = 0;
};
