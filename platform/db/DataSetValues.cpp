/*
 * Compares and converts field values for the dataset. CompareValues orders two values by field
 * type, reading text through TextOf and date-times through DateTimeKey, while SameRow compares
 * whole rows. The constant empty objects give functions that return a reference something to
 * return when there is no value.
 */
#include "platform/db/DataSetValues.h"

namespace DataSetValues {

const QVariant kNull;
const TRow kNoRow;

QStringList SplitNames(const QString &names) {
  QStringList out;
  for (const QString &part : names.split(QLatin1Char(';'))) {
    const QString name = part.trimmed();
    if (!name.isEmpty())
      out << name;
  }
  return out;
}

qint64 DateTimeKey(const QVariant &v) { return DateTimeKeyOf(v.toDateTime()); }

const QString &TextOf(const QVariant &v, QString &scratch) {
  // A stored string is returned by reference, without a copy, so the result must not outlive v, or
  // scratch for the other types.
  if (v.typeId() == QMetaType::QString)
    return *static_cast<const QString *>(v.constData());
  scratch = v.toString();
  return scratch;
}

int CompareValues(const QVariant &a, const QVariant &b, TFieldType type) {
  switch (type) {
  case TFieldType::ftString: {
    // Two scratch strings, because both references are in use at once.
    QString sa, sb;
    return Sign(TextOf(a, sa).compare(TextOf(b, sb)));
  }
  case TFieldType::ftFloat: return Cmp(a.toDouble(), b.toDouble());
  case TFieldType::ftInteger: return Cmp(a.toLongLong(), b.toLongLong());
  case TFieldType::ftDateTime: return Cmp(DateTimeKey(a), DateTimeKey(b));
  }
  return 0;
}

bool SameRow(const TRow &a, const TRow &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Null flags come first: two NULLs are equal whatever type they carry.
    if (a[i].isNull() != b[i].isNull())
      return false;
    if (!a[i].isNull() && a[i] != b[i])
      return false;
  }
  return true;
}

QString PrefixOf(const QObject *o) {
  return o->objectName().isEmpty() ? QString() : o->objectName() + QStringLiteral(": ");
}

}  // namespace DataSetValues
