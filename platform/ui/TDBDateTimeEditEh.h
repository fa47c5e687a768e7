#pragma once

#include "platform/ui/TDBEditEh.h"

#include <QDateTime>

enum class TDateTimeKind { dtkDateEh, dtkDateTimeEh };

// A data-aware date or date-time edit. The text is "yyyy-mm-dd" (a date) or
// "yyyy-mm-dd hh:nn:ss" (a date-time; the seconds may be left out). An input that is no
// date raises Exception when it is written; an empty input writes NULL.
class TDBDateTimeEditEh : public TDBEditEh {
  Q_OBJECT

public:
  explicit TDBDateTimeEditEh(QWidget *parent = nullptr);

  TDateTimeKind Kind() const { return FKind; }
  void SetKind(TDateTimeKind kind);

  // The input as a date-time (invalid when empty or not a date).
  QDateTime Value() const;
  void SetValue(const QDateTime &value);

  static QDateTime ParseText(const QString &text, TDateTimeKind kind);
  static QString FormatValue(const QDateTime &value, TDateTimeKind kind);

protected:
  QString FieldText(const TField *field) const override;
  void WriteField(TField *field, const QString &text) override;

private:
  TDateTimeKind FKind = TDateTimeKind::dtkDateTimeEh;
};
