#pragma once

// What the parts of TClientDataSet share: value comparison in a field's type, names lists,
// the object prefix of messages, and the notification of its data sources.

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

namespace DataSetValues {

extern const QVariant kNull;
extern const TRow kNoRow;

QStringList SplitNames(const QString &names);

// Wall-clock milliseconds: cheap, and orders local date-times as they read.
inline qint64 DateTimeKeyOf(const QDateTime &dt) {
  return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}
qint64 DateTimeKey(const QVariant &v);

const QString &TextOf(const QVariant &v, QString &scratch);

inline int Sign(qint64 c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
template <typename T> int Cmp(const T &x, const T &y) { return x < y ? -1 : (y < x ? 1 : 0); }

// Compares two non-NULL values of one field.
int CompareValues(const QVariant &a, const QVariant &b, TFieldType type);

bool SameRow(const TRow &a, const TRow &b);

// "name: " for messages of a named object.
QString PrefixOf(const QObject *o);

}  // namespace DataSetValues

// A handler may unlink or delete a data source while the others are still to be told.
template <typename F> void TClientDataSet::Notify(F &&f) {
  if (FDisableCount > 0)
    return;
  const std::vector<QPointer<TDataSource>> sources(FDataSources.begin(), FDataSources.end());
  for (const QPointer<TDataSource> &ds : sources)
    if (ds && ds->FDataSet == this && ds->FEnabled)
      f(ds.data());
}
