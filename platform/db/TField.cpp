/*
 * Reads, writes and formats one column of the dataset's current record. The field holds no value
 * itself: it passes its column index to the dataset, so that index must match the dataset's column
 * order. Null, text and number reads first ask ReadSlot for a stored slot and use the typed column
 * store when they can; otherwise they go through Value() and sort out the QVariant's kind. Writes
 * all pass through SetValue to the dataset. Convert and DisplayTextOf work only on the value they
 * are given, whatever record is current.
 */
#include "platform/db/TField.h"

#include "platform/base/Exception.h"
#include "platform/db/FieldFormat.h"
#include "platform/db/TClientDataSet.h"

#include <cmath>

namespace {

bool IsNullValue(const QVariant &v) { return v.isNull(); }

// Tries the formats in order and takes the first that fits the whole text: "2024-03-05 14:30"
// fails the first three and is read by the fourth, with seconds 0. If none fits, the result is
// invalid, and callers must test for that.
QDateTime ParseDateTime(const QString &text) {
  static const char *const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
                                        "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm",
                                        "yyyy-MM-dd",          "yyyy/M/d H:mm:ss",
                                        "yyyy/M/d H:mm",       "yyyy/M/d"};
  const QString t = text.trimmed();
  for (const char *f : formats) {
    const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
    if (dt.isValid())
      return dt;
  }
  return QDateTime();
}

}  // namespace

TField::TField(TClientDataSet *dataSet, const TFieldDef &def, int index)
    : FDataSet(dataSet), FDef(def), FIndex(index) {}

// Replaces only the definition and the index, so display settings, OnChange and pointers held to
// this field survive.
void TField::Rebind(const TFieldDef &def, int index) {
  FDef = def;
  FIndex = index;
}

const QVariant &TField::Value() const { return FDataSet->CurrentValue(FIndex); }

// A stored record is read from its typed column where that gives the same as its QVariant
// would: a filter over every row then makes none.
bool TField::IsNull() const {
  const qint32 slot = FDataSet->ReadSlot();
  // The sign is tested before the cast, since a negative slot would become a huge size_t.
  if (slot >= 0)
    return FDataSet->FStore.IsNull(static_cast<size_t>(slot), FIndex);
  return IsNullValue(Value());
}

QString TField::AsString() const {
  const qint32 slot = FDataSet->ReadSlot();
  if (slot >= 0 && FDataSet->FStore.Kind(FIndex) == TColumnStore::ckText) {
    const TColumnStore &store = FDataSet->FStore;
    // NULL is ruled out before Word, which is defined only for values that are not NULL.
    if (store.IsNull(static_cast<size_t>(slot), FIndex))
      return QString();
    // A pooled text has no shared string, so it drops through to Value() below.
    if (const QString *word = store.Word(static_cast<size_t>(slot), FIndex))
      return *word;
  }
  return ValueToText(Value());
}

double TField::AsFloat() const {
  const qint32 slot = FDataSet->ReadSlot();
  if (slot >= 0) {
    const TColumnStore &store = FDataSet->FStore;
    const auto s = static_cast<size_t>(slot);
    // The column's kind decides which typed read is allowed; text, date-time and variant columns
    // continue to the QVariant path.
    if (store.Kind(FIndex) == TColumnStore::ckFloat)
      return store.IsNull(s, FIndex) ? 0 : store.Float(s, FIndex);
    if (store.Kind(FIndex) == TColumnStore::ckInteger)
      return store.IsNull(s, FIndex) ? 0 : static_cast<double>(store.Integer(s, FIndex));
  }
  const QVariant &v = Value();
  if (IsNullValue(v))
    return 0;
  if (v.typeId() == QMetaType::QString) {
    bool ok = false;
    // Surrounding spaces are accepted, so " 12.5 " reads as 12.5, but an empty text raises, while
    // NULL reads as 0.
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok)
      throw Exception(QStringLiteral("\"%1\" 不是有效的浮点数").arg(v.toString()));
    return d;
  }
  if (v.typeId() == QMetaType::QDateTime)
    throw Exception(QStringLiteral("字段 \"%1\" 不能作为浮点数读取").arg(FDef.Name));
  return v.toDouble();
}

qint64 TField::AsInteger() const {
  const qint32 slot = FDataSet->ReadSlot();
  if (slot >= 0) {
    const TColumnStore &store = FDataSet->FStore;
    const auto s = static_cast<size_t>(slot);
    if (store.Kind(FIndex) == TColumnStore::ckInteger)
      return store.IsNull(s, FIndex) ? 0 : store.Integer(s, FIndex);
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (store.Kind(FIndex) == TColumnStore::ckFloat)
      return store.IsNull(s, FIndex) ? 0 : static_cast<qint64>(std::llround(store.Float(s, FIndex)));
  }
  const QVariant &v = Value();
  if (IsNullValue(v))
    return 0;
  switch (v.typeId()) {
  case QMetaType::QString: {
    bool ok = false;
    // Whole numbers only: the text "2.5" raises here, although a double 2.5 is rounded to 3.
    const qint64 i = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
      throw Exception(QStringLiteral("\"%1\" 不是有效的整数").arg(v.toString()));
    return i;
  }
  case QMetaType::Double:
    return static_cast<qint64>(std::llround(v.toDouble()));
  case QMetaType::QDateTime:
    throw Exception(QStringLiteral("字段 \"%1\" 不能作为整数读取").arg(FDef.Name));
  default:
    return v.toLongLong();
  }
}

QDateTime TField::AsDateTime() const {
  const QVariant &v = Value();
  if (IsNullValue(v))
    return QDateTime();
  if (v.typeId() == QMetaType::QDateTime)
    return v.toDateTime();
  if (v.typeId() == QMetaType::QString) {
    const QDateTime dt = ParseDateTime(v.toString());
    if (!dt.isValid())
      throw Exception(QStringLiteral("\"%1\" 不是有效的日期时间").arg(v.toString()));
    return dt;
  }
  throw Exception(QStringLiteral("字段 \"%1\" 不能作为日期时间读取").arg(FDef.Name));
}

QVariant TField::OldValue() const { return FDataSet->OriginalValue(FIndex); }

// Each branch returns a value already of the storage type unchanged, then handles text, then other
// kinds. A failed conversion raises, so no half-converted value comes back.
QVariant TField::Convert(const QVariant &value) const {
  if (IsNullValue(value))
    return QVariant();
  const int type = value.typeId();
  switch (FDef.DataType) {
  case TFieldType::ftString:
    if (type == QMetaType::QString)
      return value;
    return QVariant(ValueToText(value));
  case TFieldType::ftFloat: {
    if (type == QMetaType::Double)
      return value;
    if (type == QMetaType::QString) {
      const QString t = value.toString().trimmed();
      // Blank text means NULL for a number, whereas the text branch above keeps it as written.
      if (t.isEmpty())
        return QVariant();
      bool ok = false;
      const double d = t.toDouble(&ok);
      if (!ok)
        throw Exception(QStringLiteral("\"%1\" 不是有效的浮点数").arg(value.toString()));
      return QVariant(d);
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || type == QMetaType::QDateTime)
      throw Exception(QStringLiteral("字段 \"%1\" 需要数值").arg(FDef.Name));
    return QVariant(d);
  }
  case TFieldType::ftInteger: {
    if (type == QMetaType::LongLong)
      return value;
    if (type == QMetaType::QString) {
      const QString t = value.toString().trimmed();
      if (t.isEmpty())
        return QVariant();
      bool ok = false;
      const qint64 i = t.toLongLong(&ok);
      if (!ok)
        throw Exception(QStringLiteral("\"%1\" 不是有效的整数").arg(value.toString()));
      return QVariant(i);
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
      const double d = value.toDouble();
      // NaN and infinities are refused, and the limit stays a little under the qint64 maximum of
      // about 9.223e18, because llround gives no usable result beyond the range.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        throw Exception(QStringLiteral("\"%1\" 不是有效的整数").arg(ValueToText(value)));
      return QVariant(static_cast<qint64>(std::llround(d)));
    }
    bool ok = false;
    const qint64 i = value.toLongLong(&ok);
    if (!ok || type == QMetaType::QDateTime)
      throw Exception(QStringLiteral("字段 \"%1\" 需要整数").arg(FDef.Name));
    return QVariant(i);
  }
  case TFieldType::ftDateTime: {
    if (type == QMetaType::QDateTime) {
      const QDateTime dt = value.toDateTime();
      // An invalid date-time becomes NULL, so IsNull stays the one test for a missing date.
      return dt.isValid() ? QVariant(dt) : QVariant();
    }
    if (type == QMetaType::QDate) {
      const QDate d = value.toDate();
      // A plain date is taken as midnight of that day.
      return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant();
    }
    if (type == QMetaType::QString) {
      if (value.toString().trimmed().isEmpty())
        return QVariant();
      const QDateTime dt = ParseDateTime(value.toString());
      if (!dt.isValid())
        throw Exception(QStringLiteral("\"%1\" 不是有效的日期时间").arg(value.toString()));
      return QVariant(dt);
    }
    throw Exception(QStringLiteral("字段 \"%1\" 需要日期时间").arg(FDef.Name));
  }
  }
  // Reached only if DataType is none of the four enumerators, as every case returns or raises.
  return value;
}

void TField::SetValue(const QVariant &value) { FDataSet->SetCurrentValue(FIndex, value); }
void TField::SetAsString(const QString &value) { SetValue(QVariant(value)); }
void TField::SetAsFloat(double value) { SetValue(QVariant(value)); }
void TField::SetAsInteger(qint64 value) { SetValue(QVariant(value)); }
void TField::SetAsDateTime(const QDateTime &value) {
  // Turned into NULL here, before the dataset sees it.
  SetValue(value.isValid() ? QVariant(value) : QVariant());
}
void TField::Clear() { SetValue(QVariant()); }

int TField::DisplayWidth() const {
  // Zero, the default, or a negative width means unset; a text column then uses its declared size,
  // or 20 when the engine gave none.
  if (FDisplayWidth > 0)
    return FDisplayWidth;
  switch (FDef.DataType) {
  case TFieldType::ftString:
    return FDef.Size > 0 ? FDef.Size : 20;
  case TFieldType::ftFloat:
  case TFieldType::ftInteger:
    return 10;
  case TFieldType::ftDateTime:
    return 19;
  }
  return 10;
}

Qt::Alignment TField::Alignment() const {
  // The flag is needed because FAlignment starts as left: without it, a number column deliberately
  // set to left would still be drawn right-aligned.
  if (FAlignmentSet)
    return FAlignment;
  return FDef.DataType == TFieldType::ftFloat || FDef.DataType == TFieldType::ftInteger
             ? Qt::Alignment(Qt::AlignRight)
             : Qt::Alignment(Qt::AlignLeft);
}

// The display format applies by field type, so a text field ignores it. A value in a date-time
// field that is not a QDateTime also falls back to the plain text.
QString TField::DisplayTextOf(const QVariant &value) const {
  if (IsNullValue(value))
    return QString();
  if (!FDisplayFormat.isEmpty()) {
    if (FDef.DataType == TFieldType::ftFloat || FDef.DataType == TFieldType::ftInteger)
      return FormatFloatText(FDisplayFormat, value.toDouble());
    if (FDef.DataType == TFieldType::ftDateTime && value.typeId() == QMetaType::QDateTime)
      return FormatDateTimeText(FDisplayFormat, value.toDateTime());
  }
  return ValueToText(value);
}
