#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TColumnStore;

// What crosses between a client dataset and its remote server: the rows an SQL text
// returned, and the change log sent back. Values are QVariant: a null QVariant is SQL NULL
// (distinct from an empty text); texts are QString, floats double, integers qint64,
// date-times QDateTime (local, to the second).

enum class TFieldType { ftString, ftFloat, ftInteger, ftDateTime };

struct TFieldDef {
  QString Name;          // the result column's name as the engine reports it
  TFieldType DataType = TFieldType::ftString;
  int Size = 0;          // declared text width where the engine knows it, else 0
  // Where the column comes from, from the engine's column metadata; both empty for a
  // computed column, which an apply never writes.
  QString OriginTable;
  QString OriginColumn;
  // Empty for a table the session finds without naming its schema.
  QString OriginSchema = {};
};

using TRow = std::vector<QVariant>;

struct TDataPacket {
  std::vector<TFieldDef> Fields;
  std::vector<TRow> Rows;
  // The rows by column instead (Rows then empty), as an engine reads them for a dataset
  // (TRemoteServer::OpenColumns): moved into the dataset as they are. Copies of the packet
  // share them; nothing changes them once made.
  std::shared_ptr<TColumnStore> Columns = {};
};

enum class TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

enum class TUpdateKind { ukInsert, ukModify, ukDelete };

struct TDeltaRow {
  TUpdateKind Kind = TUpdateKind::ukInsert;
  TRow OldValues;  // the row as it was read; empty for an insert
  TRow NewValues;  // the row as it is now; empty for a delete
};

// The change log of one dataset, in the order the changes were made (one entry per row,
// its latest state against its original one).
struct TDelta {
  std::vector<TFieldDef> Fields;
  QStringList KeyFields;  // KeyFieldItems, used with upWhereKeyOnly
  TUpdateMode UpdateMode = TUpdateMode::upWhereAll;
  std::vector<TDeltaRow> Rows;
  // Change logs of other tables written in the same transaction, after these rows: all or none.
  std::vector<TDelta> Together = {};
};
