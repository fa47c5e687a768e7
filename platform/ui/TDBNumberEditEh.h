#pragma once

#include "platform/ui/TDBEditEh.h"

// A data-aware number edit: digits, a sign and a decimal point only. MinValue and
// MaxValue bound the value when they differ (both 0: no bounds); a value outside them is
// refused with an Exception when it is written. An empty input writes NULL.
class TDBNumberEditEh : public TDBEditEh {
  Q_OBJECT
  Q_PROPERTY(double MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(double MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(int DecimalPlaces READ DecimalPlaces WRITE SetDecimalPlaces)

public:
  explicit TDBNumberEditEh(QWidget *parent = nullptr);

  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double value) { FMaxValue = value; }
  double MinValue() const { return FMinValue; }
  void SetMinValue(double value) { FMinValue = value; }
  // Decimals shown for a float value; -1 shows it as stored.
  int DecimalPlaces() const { return FDecimalPlaces; }
  void SetDecimalPlaces(int places) { FDecimalPlaces = places; }

  // The input as a number (NULL when empty or not a number).
  QVariant Value() const;
  // Puts `value` into the input as typed digits would, written in the text form the
  // edit's own messages use.
  void SetValue(double value);

protected:
  QString FieldText(const TField *field) const override;
  void WriteField(TField *field, const QString &text) override;
  bool AcceptsInput(const QString &text) const override;

private:
  double FMaxValue = 0;
  double FMinValue = 0;
  int FDecimalPlaces = -1;
};
