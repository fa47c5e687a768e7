#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class TClientDataSet;

// Where a text is evaluated: the record, the page, and the records its totals run over.
struct TfrEvalContext {
  int Row = 0;  // in the dataset's current order
  int Page = 1;
  int TotalPages = 0;
  int Line = 1;  // [LINE#]: the record's number in its innermost group (in the report without groups), from 1
  // SUM, COUNT, AVG, MIN and MAX run over the records [AggFrom, AggTo).
  int AggFrom = 0;
  int AggTo = 0;
};

// A memo's text with its bracketed parts parsed once, before the rows are walked. A bracket
// holds a field of the linked dataset ([TRUCK_NAME], shown as the field shows it), a variable
// ([PAGE#], [TOTALPAGES], [LINE#], [DATE], [TIME]) or an expression over them:
//   numbers, 'texts', [FIELD] or FIELD, + - * /, = <> < > <= >=, AND OR NOT, ( ),
//   SUM(x), COUNT(), COUNT(x), AVG(x), MIN(x), MAX(x), each with an optional condition
//   (SUM([WEIGHT], [CENTER_SITE]='进港')), IIF(c, a, b), FORMATFLOAT('#,##0.00', x),
//   FORMATDATETIME('yyyy-mm-dd', x).
// Numbers and date-times are shown in the memo's display format when it has one, otherwise
// a field's own format (a total takes that of the field it adds up).
class TfrExpression {
public:
  // Throws Exception for a name that is neither a variable nor a field of `dataSet` (dataSet
  // may be nullptr: then only the variables are known) and for a malformed expression.
  TfrExpression(const QString &text, const TClientDataSet *dataSet, const QString &displayFormat = QString());
  ~TfrExpression();
  TfrExpression(TfrExpression &&) noexcept;
  TfrExpression &operator=(TfrExpression &&) noexcept;

  bool UsesPage() const { return FUsesPage; }
  bool UsesAggregate() const { return FUsesAggregate; }
  bool IsConstant() const { return FConstant; }

  QString Evaluate(const TfrEvalContext &context) const;
  // The value when the text is one bracket alone (blanks around it allowed) that gives a
  // number: a number field's value, a total, a sum; nothing for any other text, so that a
  // bar code or a key of digits stays a text.
  std::optional<double> NumberAt(const TfrEvalContext &context) const;
  // The display format that number is shown in; empty for any other text.
  QString NumberFormat() const;

  struct TNode;

private:
  struct TPart;
  QString Show(const TPart &part, const TfrEvalContext &context) const;

  std::vector<TPart> FParts;
  const TClientDataSet *FDataSet;
  QString FDisplayFormat;
  int FAlone = -1;  // the one bracket part the text holds alone, else -1
  bool FUsesPage = false;
  bool FUsesAggregate = false;
  bool FConstant = true;
};
