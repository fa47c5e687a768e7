/*
 * Turns the text edit into a date or date-time edit by overriding how a field is shown and how
 * input is written. Both directions go through the static FormatValue and ParseText with the
 * current kind, as do Value and SetValue.
 */
#include "platform/ui/TDBDateTimeEditEh.h"

#include "platform/base/Exception.h"
#include "platform/db/TField.h"

TDBDateTimeEditEh::TDBDateTimeEditEh(QWidget *parent) : TDBEditEh(parent) {}

void TDBDateTimeEditEh::SetKind(TDateTimeKind kind) {
  FKind = kind;
  ShowField();
}

QDateTime TDBDateTimeEditEh::ParseText(const QString &text, TDateTimeKind kind) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  if (kind == TDateTimeKind::dtkDateEh) {
    const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
  }
  // Each format must match the whole text, so "2024-03-05 14:30" fails the first, matches the
  // second and gets 0 seconds, while "2024-03-05" falls through to the third and becomes midnight.
  for (const QString &format :
       {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("yyyy-MM-dd")}) {
    QDateTime value = QDateTime::fromString(t, format);
    if (value.isValid()) return value;
  }
  return {};
}

QString TDBDateTimeEditEh::FormatValue(const QDateTime &value, TDateTimeKind kind) {
  if (!value.isValid()) return {};
  return value.toString(kind == TDateTimeKind::dtkDateEh ? QStringLiteral("yyyy-MM-dd")
                                                          : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime TDBDateTimeEditEh::Value() const { return ParseText(text(), FKind); }

void TDBDateTimeEditEh::SetValue(const QDateTime &value) { SetText(FormatValue(value, FKind)); }

// Unlike the base edit, this shows the same text with and without the focus.
QString TDBDateTimeEditEh::FieldText(const TField *field) const {
  if (!field || field->IsNull()) return {};
  return FormatValue(field->AsDateTime(), FKind);
}

void TDBDateTimeEditEh::WriteField(TField *field, const QString &value) {
  if (value.trimmed().isEmpty()) {
    field->Clear();
    return;
  }
  const QDateTime parsed = ParseText(value, FKind);
  // Thrown before the field is touched, so its old value stays.
  if (!parsed.isValid()) throw Exception(QStringLiteral("“%1”不是有效的日期时间！").arg(value.trimmed()));
  field->SetAsDateTime(parsed);
}
