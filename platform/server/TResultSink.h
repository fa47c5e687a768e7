#pragma once

#include "platform/db/TColumnStore.h"
#include "platform/db/TDataPacket.h"
#include "platform/server/TTextPool.h"

#include <QDateTime>
#include <QVariant>

#include <memory>
#include <vector>

// Where an engine's reader puts the values of a result as it reads them: rows of QVariants
// (TRemoteServer::Open) or the columns a dataset holds (OpenColumns), so one reader serves
// both. A column whose type shows only after the last row (SQLite's computed columns) gets
// its values as QVariants (Computed), and its type at the end (Retype).
class TRowSink {
public:
  TRowSink(TDataPacket &packet, size_t width) : FRows(packet.Rows), FTexts(width), FWidth(width) {}

  void Reserve(size_t rows) { FRows.reserve(rows); }
  void BeginRow() { FRows.emplace_back().reserve(FWidth); }
  void EndRow() {}
  void Null(int) { FRows.back().emplace_back(); }
  void Integer(int, qint64 value) { FRows.back().emplace_back(value); }
  void Float(int, double value) { FRows.back().emplace_back(value); }
  void DateTime(int, QDateTime &&value) { FRows.back().emplace_back(value); }
  void Text(int c, const char *utf8, int length) {
    FRows.back().emplace_back(FTexts[static_cast<size_t>(c)].Get(utf8, length));
  }
  void Computed(int, QVariant &&value) { FRows.back().push_back(std::move(value)); }
  template <typename Convert> void Retype(int c, TFieldType, Convert &&convert) {
    for (TRow &row : FRows)
      convert(row[static_cast<size_t>(c)]);
  }
  void Finish() {}

private:
  std::vector<TRow> &FRows;
  std::vector<TTextPool> FTexts;
  size_t FWidth;
};

class TColumnSink {
public:
  // `computed` marks the columns that come through Computed.
  TColumnSink(TDataPacket &packet, const std::vector<bool> &computed)
      : FPacket(packet), FComputed(computed), FValues(computed.size()) {
    std::vector<TFieldType> types;
    types.reserve(packet.Fields.size());
    for (const TFieldDef &f : packet.Fields)
      types.push_back(f.DataType);
    FStore.Reset(types);
  }

  void Reserve(size_t rows) { FStore.Reserve(rows); }
  void BeginRow() {}
  void EndRow() { FStore.EndRow(); }
  void Null(int c) {
    if (FComputed[static_cast<size_t>(c)])
      FValues[static_cast<size_t>(c)].emplace_back();
    FStore.PushNull(c);
  }
  void Integer(int c, qint64 value) { FStore.PushInteger(c, value); }
  void Float(int c, double value) { FStore.PushFloat(c, value); }
  void DateTime(int c, QDateTime &&value) { FStore.PushDateTime(c, std::move(value)); }
  void Text(int c, const char *utf8, int length) { FStore.PushUtf8(c, utf8, length); }
  void Computed(int c, QVariant &&value) {
    FValues[static_cast<size_t>(c)].push_back(std::move(value));
    FStore.PushNull(c);
  }
  template <typename Convert> void Retype(int c, TFieldType type, Convert &&convert) {
    std::vector<QVariant> &values = FValues[static_cast<size_t>(c)];
    for (QVariant &v : values)
      convert(v);
    FStore.ReplaceColumn(c, type, values);
    values = {};
  }
  void Finish() {
    FStore.Compact();
    FPacket.Columns = std::make_shared<TColumnStore>(std::move(FStore));
  }

private:
  TDataPacket &FPacket;
  std::vector<bool> FComputed;
  std::vector<std::vector<QVariant>> FValues;
  TColumnStore FStore;
};
