/*
 * Turns the text of an edit into a double and back, on top of the base edit. Text shown from the
 * field comes from FieldText, and input goes back through WriteField, which parses and bounds it.
 * AcceptsInput screens characters only.
 */
#include "platform/ui/TDBNumberEditEh.h"

#include "platform/base/Exception.h"
#include "platform/db/TField.h"

#include <QLocale>

namespace {

// Fifteen significant digits keep 0.1 as "0.1"; 1e15 comes out as "1e+15".
QString NumberText(double value) { return QString::number(value, 'g', 15); }

}  // namespace

TDBNumberEditEh::TDBNumberEditEh(QWidget *parent) : TDBEditEh(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QVariant TDBNumberEditEh::Value() const {
  const QString t = text().trimmed();
  if (t.isEmpty()) return {};
  bool ok = false;
  const double value = t.toDouble(&ok);
  return ok ? QVariant(value) : QVariant();
}

void TDBNumberEditEh::SetValue(double value) { SetText(NumberText(value)); }

QString TDBNumberEditEh::FieldText(const TField *field) const {
  if (!field || field->IsNull()) return {};
  if (field->DataType() == TFieldType::ftFloat && FDecimalPlaces >= 0)
    return QString::number(field->AsFloat(), 'f', FDecimalPlaces);
  return TDBEditEh::FieldText(field);
}

// Both refusals throw before SetValue, so the field keeps its old value.
void TDBNumberEditEh::WriteField(TField *field, const QString &value) {
  const QString t = value.trimmed();
  if (t.isEmpty()) {
    field->Clear();
    return;
  }
  bool ok = false;
  const double number = t.toDouble(&ok);
  if (!ok) throw Exception(QStringLiteral("“%1”不是有效的数值！").arg(t));
  if (FMinValue != FMaxValue && (number < FMinValue || number > FMaxValue))
    throw Exception(QStringLiteral("数值必须在%1和%2之间！").arg(NumberText(FMinValue), NumberText(FMaxValue)));
  field->SetValue(number);
}

// The exponent letters and plus sign admit what NumberText can produce. "1-2" also passes here;
// WriteField refuses it.
bool TDBNumberEditEh::AcceptsInput(const QString &input) const {
  for (const QChar c : input)
    if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('+') &&
        c != QLatin1Char('e') && c != QLatin1Char('E'))
      return false;
  return true;
}
