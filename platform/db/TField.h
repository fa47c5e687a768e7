#pragma once

#include "platform/db/TDataPacket.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

class TClientDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup };

// One column of a dataset, read and written on the dataset's current record. A NULL value
// (IsNull) is distinct from an empty text. Writing needs the dataset in edit, insert or
// set-key state; otherwise, or on a read-only field, it raises Exception.
class TField {
public:
  TField(TClientDataSet *dataSet, const TFieldDef &def, int index);
  virtual ~TField() = default;
  TField(const TField &) = delete;
  TField &operator=(const TField &) = delete;

  TClientDataSet *DataSet() const { return FDataSet; }
  const QString &FieldName() const { return FDef.Name; }
  TFieldType DataType() const { return FDef.DataType; }
  TFieldKind FieldKind() const { return fkData; }
  int Size() const { return FDef.Size; }
  int Index() const { return FIndex; }
  const TFieldDef &FieldDef() const { return FDef; }

  // Values of the current record (NULL on an empty dataset).
  const QVariant &Value() const;
  QVariant AsVariant() const { return Value(); }
  bool IsNull() const;
  QString AsString() const;    // "" for NULL
  double AsFloat() const;      // 0 for NULL; raises for a text that is no number
  qint64 AsInteger() const;    // 0 for NULL; raises for a text that is no whole number
  QDateTime AsDateTime() const;  // invalid for NULL
  // The original value: as read or as last merged, before the pending change of the record;
  // NULL for an inserted record.
  QVariant OldValue() const;

  // Each converts to the field's type; an empty text written to a number or date field
  // gives NULL, to a text field an empty text.
  void SetValue(const QVariant &value);
  void SetAsVariant(const QVariant &value) { SetValue(value); }
  void SetAsString(const QString &value);
  void SetAsFloat(double value);
  void SetAsInteger(qint64 value);
  void SetAsDateTime(const QDateTime &value);
  void Clear();

  // Converts a value of any kind to this field's storage type (QString, double, qint64,
  // QDateTime, or NULL). Raises Exception with a readable message when it cannot.
  QVariant Convert(const QVariant &value) const;

  // Display properties for grids and edits.
  QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FDef.Name : FDisplayLabel; }
  void SetDisplayLabel(const QString &label) { FDisplayLabel = label; }
  int DisplayWidth() const;  // in characters
  void SetDisplayWidth(int width) { FDisplayWidth = width; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  Qt::Alignment Alignment() const;  // numbers right-aligned unless set
  void SetAlignment(Qt::Alignment alignment) { FAlignment = alignment; FAlignmentSet = true; }
  // FieldFormat.h notation; used for floats and date-times.
  const QString &DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const QString &format) { FDisplayFormat = format; }

  // Formatted text of the current value, and of any value of this field (for grids that
  // draw rows other than the current one).
  QString DisplayText() const { return DisplayTextOf(Value()); }
  QString DisplayTextOf(const QVariant &value) const;
  // Unformatted text for editing (same as AsString).
  QString Text() const { return AsString(); }

  // Called after a value has been written to the field.
  std::function<void(TField *Sender)> OnChange;

private:
  friend class TClientDataSet;
  void Rebind(const TFieldDef &def, int index);

  TClientDataSet *FDataSet;
  TFieldDef FDef;
  int FIndex;
  QString FDisplayLabel;
  int FDisplayWidth = 0;
  bool FVisible = true;
  bool FReadOnly = false;
  Qt::Alignment FAlignment = Qt::AlignLeft;
  bool FAlignmentSet = false;
  QString FDisplayFormat;
};
