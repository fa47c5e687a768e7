#pragma once

#include "platform/db/TDataPacket.h"

#include <QString>
#include <QVariant>

#include <vector>

// One statement of an apply, with its parameters in order.
struct TUpdateStatement {
  TUpdateKind Kind = TUpdateKind::ukInsert;
  QString Sql;
  std::vector<QVariant> Params;
  // An UPDATE or DELETE must touch exactly one row; anything else is a conflict.
  bool MustTouchOneRow = false;
  qsizetype FirstRow = 0;  // the change log entry it starts with, for messages
  // An INSERT's target and column list (quoted), and how many rows its parameters hold, so
  // an engine may send the rows another way than the statement text.
  QString Table;
  QString Columns;
  int Rows = 1;  // without values in Params: the rows of the run, each written by Sql alone
  std::vector<qsizetype> Fields;  // the delta's field of each column of an INSERT
};

// Turns a change log into INSERT/UPDATE/DELETE statements with bound parameters against the
// table the rows were read from, as the engine's column metadata reported it. Computed
// columns (no origin) are never written; a missing original value is matched with IS NULL,
// a present one with '=', so the condition stays NULL-safe and can use an index. An empty
// text is written as NULL.
class TUpdateResolver {
public:
  enum class TPlaceholders { Question, Dollar };

  TUpdateResolver(TPlaceholders placeholders, int maxInsertRows, int maxParams);

  // Throws Exception when the change log cannot be written (no table, key field unknown).
  // Without insertValues, an INSERT carries no Params: its values are read from the delta's
  // rows FirstRow .. FirstRow + Rows - 1 by Fields, its text is for one row (run once per
  // row), and it covers the whole run of rows with the same columns given.
  std::vector<TUpdateStatement> Resolve(const TDelta &delta, bool insertValues = true) const;

  static QString QuoteIdentifier(const QString &name);
  static bool IsNull(const QVariant &value);
  // What a value is stored as NULL: a NULL, and an empty text, as the windows' server does.
  static bool IsStoredNull(const QVariant &value);
  static bool SameValue(const QVariant &a, const QVariant &b);

private:
  TPlaceholders FPlaceholders;
  int FMaxInsertRows;
  int FMaxParams;
};
