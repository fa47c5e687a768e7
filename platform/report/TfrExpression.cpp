#include "platform/report/TfrExpression.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"

#include <cmath>

TfrExpression::TfrExpression(const QString &text, const TClientDataSet *dataSet) : FDataSet(dataSet) {
  qsizetype at = 0;
  while (at < text.size()) {
    const qsizetype open = text.indexOf(QLatin1Char('['), at);
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
    if (open < 0 || close < 0) {
      FParts.push_back({TKind::Literal, text.mid(at)});
      break;
    }
    if (open > at) FParts.push_back({TKind::Literal, text.mid(at, open - at)});
    const QString name = text.mid(open + 1, close - open - 1).trimmed();
    if (name.compare(QLatin1String("PAGE#"), Qt::CaseInsensitive) == 0) {
      FParts.push_back({TKind::Page, QString()});
      FUsesPage = true;
    } else if (name.compare(QLatin1String("TOTALPAGES"), Qt::CaseInsensitive) == 0) {
      FParts.push_back({TKind::TotalPages, QString()});
      FUsesPage = true;
    } else {
      const TField *field = dataSet && dataSet->Active() ? dataSet->FindField(name) : nullptr;
      if (!field) throw Exception(QStringLiteral("未知的字段或变量\"[%1]\"").arg(name));
      int index = 0;
      while (dataSet->Fields()[size_t(index)] != field) ++index;
      FParts.push_back({TKind::Field, QString(), index});
      FConstant = false;
    }
    at = close + 1;
  }
  FConstant = FConstant && !FUsesPage;
  // A bar code or a key is a text of digits: only a value from a number field is a number.
  int fields = 0;
  bool onlyBlanks = true;
  for (const TPart &part : FParts) {
    if (part.Kind == TKind::Field) ++fields;
    else if (part.Kind != TKind::Literal || !part.Text.trimmed().isEmpty()) onlyBlanks = false;
  }
  if (fields == 1 && onlyBlanks)
    for (const TPart &part : FParts)
      if (part.Kind == TKind::Field) {
        const TFieldType type = dataSet->Fields()[size_t(part.Field)]->DataType();
        if (type == TFieldType::ftFloat || type == TFieldType::ftInteger) FNumberField = part.Field;
      }
}

std::optional<double> TfrExpression::NumberAt(int row) const {
  if (FNumberField < 0) return std::nullopt;
  const QVariant &value = FDataSet->ValueAt(row, FNumberField);
  if (value.isNull()) return std::nullopt;
  bool ok = false;
  const double number = value.toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

QString TfrExpression::NumberFormat() const {
  return FNumberField < 0 ? QString() : FDataSet->Fields()[size_t(FNumberField)]->DisplayFormat();
}

QString TfrExpression::Evaluate(int row, int page, int totalPages) const {
  if (FParts.size() == 1 && FParts.front().Kind == TKind::Literal) return FParts.front().Text;
  QString result;
  for (const TPart &part : FParts) {
    switch (part.Kind) {
      case TKind::Literal: result += part.Text; break;
      case TKind::Page: result += QString::number(page); break;
      case TKind::TotalPages: result += QString::number(totalPages); break;
      case TKind::Field: {
        const TField *field = FDataSet->Fields()[size_t(part.Field)];
        result += field->DisplayTextOf(FDataSet->ValueAt(row, part.Field));
        break;
      }
    }
  }
  return result;
}
