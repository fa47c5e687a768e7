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
  std::vector<TUpdateStatement> Resolve(const TDelta &delta) const;

  static QString QuoteIdentifier(const QString &name);
  static bool IsNull(const QVariant &value);
  static bool SameValue(const QVariant &a, const QVariant &b);

private:
  TPlaceholders FPlaceholders;
  int FMaxInsertRows;
  int FMaxParams;
};
