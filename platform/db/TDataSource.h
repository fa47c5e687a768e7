#pragma once

#include "platform/db/TDataPacket.h"
#include "platform/db/TDataSetState.h"

#include <QObject>
#include <QPointer>

class TClientDataSet;
class TField;

// Links a dataset to the controls that show it. Rows are numbered from 0 in the dataset's
// current order (after its index and filter); a row being inserted counts as a row.
//
// While the dataset's controls are disabled only StateChange is sent; EnableControls then
// sends one Reset, CurrentChanged and DataChange(nullptr). A disabled data source
// (Enabled false) passes nothing on and reports dsInactive; switching Enabled sends
// StateChange, Reset and DataChange(nullptr).
class TDataSource : public QObject {
  Q_OBJECT

public:
  explicit TDataSource(QObject *parent = nullptr);
  ~TDataSource() override;

  TClientDataSet *DataSet() const { return FDataSet; }
  void SetDataSet(TClientDataSet *dataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Typing into a bound control of a browsing dataset starts editing (see Edit).
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool autoEdit) { FAutoEdit = autoEdit; }

  // The dataset's state as the controls should see it.
  TDataSetState State() const;
  // Puts a browsing dataset into edit state when AutoEdit is on; for controls about to write.
  void Edit();

Q_SIGNALS:
  void StateChange();
  // A field of the current record changed (Field), or the current record as a whole
  // (Field nullptr): after a move, a post, a cancel, a reset.
  void DataChange(TField *Field);
  // The dataset asks bound controls to write their pending input into the record (Post and
  // UpdateRecord send it).
  void UpdateData();

  // Fine-grained changes, each with what an observer needs to keep a column sum without
  // rescanning: the values a row had and has.
  void RowInserted(int Row, const TRow &Values);
  void RowRemoved(int Row, const TRow &Values);
  void RowChanged(int Row, const TRow &Before, const TRow &After);
  // A posted record moved to its place in the index; To is its row afterwards.
  void RowMoved(int From, int To);
  // Same rows, new order (an index set or dropped).
  void OrderChanged();
  // Anything else: open, close, new data, filter switched, updates cancelled.
  void Reset();
  // The current record moved to Row (-1: none).
  void CurrentChanged(int Row);

private:
  friend class TClientDataSet;
  void DataSetDestroyed();

  QPointer<TClientDataSet> FDataSet;
  bool FEnabled = true;
  bool FAutoEdit = true;
};
