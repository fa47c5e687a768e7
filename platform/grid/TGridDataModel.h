#pragma once

#include "platform/db/TDataPacket.h"

#include <QAbstractTableModel>
#include <QMetaObject>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class TClientDataSet;
class TDBGridEh;
class TDataSource;

// The grid's lazy table model: row r is the dataset's row r in its current order (index and
// filter; a row being inserted included), column c the field of the grid column of section
// c. Values are read from the dataset when asked for; the model copies nothing per row. The
// record being edited shows its pending values.
class TGridDataModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TGridDataModel(TDBGridEh *grid);
  ~TGridDataModel() override;

  TDataSource *DataSource() const { return FSource; }
  void SetDataSource(TDataSource *source);
  TClientDataSet *DataSet() const;
  bool Active() const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  int FieldIndex(const QString &fieldName) const;  // -1 when absent
  // Whether the field is plain data (not calculated, not a lookup), so it can be sorted.
  bool IsDataField(const QString &fieldName) const;
  QVariant Value(int row, const QString &fieldName) const;
  const QVariant &Value(int row, int fieldIndex) const;
  // The stored values of a row, without a pending edit.
  const TRow &StoredRow(int row) const;
  QString DisplayText(int row, int section) const;
  // First row whose field equals `text` (compared as the field's type), -1 when none.
  int FindRow(const QString &fieldName, const QString &text) const;

  int CurrentRow() const;
  void MoveToRow(int row);
  bool Editing() const;
  void StartEdit();
  void CancelEdit();
  void DeleteCurrent();
  // Sorts the dataset by a local index over the fields, descending where flagged; an empty
  // list drops the index. The dataset then stands on its first record.
  void Sort(const std::vector<std::pair<QString, bool>> &fields);

  void ColumnsChanged();  // the grid's columns changed their fields or count

  using QAbstractTableModel::beginInsertColumns;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertColumns;
  using QAbstractTableModel::endResetModel;

Q_SIGNALS:
  void CurrentRowChanged(int row);
  void StateChanged();
  // Forwarded from the data source for the footer sums.
  void RowValuesInserted(const TRow &values);
  void RowValuesRemoved(const TRow &values);
  void RowValuesChanged(const TRow &before, const TRow &after);
  void DataReset();  // opened, closed, refreshed, filtered: recount everything

private:
  void Connect();
  void Disconnect();
  void RebindFields();
  void ShowError(const QString &message) const;

  TDBGridEh *FGrid;
  TDataSource *FSource = nullptr;
  std::vector<QMetaObject::Connection> FConnections;
  std::vector<int> FSectionField;  // field index of each section's column, -1 none
};
