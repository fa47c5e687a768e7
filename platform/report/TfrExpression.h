#pragma once

#include <QString>

#include <optional>

#include <vector>

class TClientDataSet;

// A memo's text with its bracketed names resolved once, before the rows are walked:
// [PAGE#] the page number, [TOTALPAGES] the page count, any other [NAME] a field of the
// linked dataset, shown as the field shows it.
class TfrExpression {
public:
  // Throws Exception for a name that is neither a variable nor a field of `dataSet`
  // (dataSet may be nullptr: then only the variables are known).
  TfrExpression(const QString &text, const TClientDataSet *dataSet);

  bool UsesPage() const { return FUsesPage; }
  bool IsConstant() const { return FConstant; }

  // `row` in the dataset's current order; ignored when the text names no field.
  QString Evaluate(int row, int page, int totalPages) const;
  // The value at `row` when the text is one number field alone (blanks around it allowed) and
  // the value is not NULL; nothing for any other text.
  std::optional<double> NumberAt(int row) const;
  // That field's display format; empty for any other text.
  QString NumberFormat() const;

private:
  enum class TKind { Literal, Field, Page, TotalPages };
  struct TPart {
    TKind Kind;
    QString Text;
    int Field = -1;
  };
  std::vector<TPart> FParts;
  int FNumberField = -1;  // the one number field the text shows alone, else -1
  const TClientDataSet *FDataSet;
  bool FUsesPage = false;
  bool FConstant = true;
};
