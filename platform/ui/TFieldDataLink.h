#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TClientDataSet;
#include "platform/db/TClientDataSet.h"  // TDataSource.h needs it complete
#include "platform/db/TDataSource.h"
class TField;

// Binds one control to one field of a data source's dataset: tells the control when to
// show the field again, and takes the control's pending input into the record when the
// dataset asks for it (before a post) or when the control is left.
class TFieldDataLink : public QObject {
  Q_OBJECT

public:
  explicit TFieldDataLink(QObject *control);

  TDataSource *DataSource() const { return FDataSource.data(); }
  void SetDataSource(TDataSource *source);
  const QString &FieldName() const { return FFieldName; }
  void SetFieldName(const QString &name);

  TClientDataSet *DataSet() const;
  // The bound field, or nullptr (no source, closed dataset, unknown name).
  TField *Field() const;
  bool Bound() const { return FDataSource != nullptr; }

  // The dataset is in edit, insert or set-key state.
  bool Editing() const;
  // Whether the control may write now: an unbound control always may; a bound one when
  // the field exists and is not read-only and the dataset is editing, or enters edit state
  // through its data source (AutoEdit).
  bool Edit();

  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }
  // Writes the pending input (OnUpdateData) if there is any. Exceptions go on; the input
  // then stays pending.
  void UpdateRecord();

  // Set by the control.
  std::function<void()> OnDataChange;  // show the field's current value
  std::function<void()> OnUpdateData;  // write the control's input into the field

private:
  void DataChanged(TField *field);
  void Rebind();

  QPointer<TDataSource> FDataSource;
  QString FFieldName;
  QList<QMetaObject::Connection> FConnections;
  bool FModified = false;
  bool FWriting = false;
};
