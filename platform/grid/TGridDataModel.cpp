/*
 * Shows the dataset of a data source as a Qt table without keeping row values: each read goes to
 * the dataset through FSectionField, which turns a column section into a field index. Connect
 * translates the source's signals into model signals for the view and into the model's own
 * signals. Edits take the other way, through setData, which makes the row current, puts the
 * dataset into an edit state and sets the field. Exceptions raised while editing or deleting end
 * in a message box; those from moving with MoveToRow, cancelling or sorting pass on to the caller.
 */
#include "platform/grid/TGridDataModel.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/db/FieldFormat.h"
#include "platform/db/TField.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ui/TMessageBoxService.h"

TGridDataModel::TGridDataModel(TDBGridEh *grid) : FGrid(grid) {}

TGridDataModel::~TGridDataModel() { Disconnect(); }

void TGridDataModel::SetDataSource(TDataSource *source) {
  if (source == FSource) return;
  // The reset encloses the whole switch because the row count and the field mapping both change
  // with the source. DataReset follows endResetModel, so its listeners already read the new
  // source.
  beginResetModel();
  Disconnect();
  FSource = source;
  Connect();
  RebindFields();
  endResetModel();
  Q_EMIT DataReset();
}

TClientDataSet *TGridDataModel::DataSet() const { return FSource ? FSource->DataSet() : nullptr; }

// A source without a dataset, or with a closed one, counts as inactive; the table then has no
// rows, though its columns remain.
bool TGridDataModel::Active() const {
  return FSource && FSource->DataSet() && FSource->State() != dsInactive;
}

void TGridDataModel::Disconnect() {
  for (const QMetaObject::Connection &c : FConnections) QObject::disconnect(c);
  FConnections.clear();
}

void TGridDataModel::Connect() {
  if (!FSource) return;
  auto add = [this](QMetaObject::Connection c) { FConnections.push_back(c); };
  // Rows are reported after the dataset changed them, so each begin/end pair comes together;
  // the view reads nothing between them.
  add(connect(FSource, &TDataSource::RowInserted, this, [this](int row, const TRow &values) {
    beginInsertRows(QModelIndex(), row, row);
    endInsertRows();
    Q_EMIT RowValuesInserted(values);
  }));
  add(connect(FSource, &TDataSource::RowRemoved, this, [this](int row, const TRow &values) {
    beginRemoveRows(QModelIndex(), row, row);
    endRemoveRows();
    Q_EMIT RowValuesRemoved(values);
  }));
  add(connect(FSource, &TDataSource::RowChanged, this,
              [this](int row, const TRow &before, const TRow &after) {
                // A row outside the present range repaints nothing, but its value change is still
                // passed on below.
                if (row >= 0 && row < rowCount() && columnCount() > 0)
                  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
                Q_EMIT RowValuesChanged(before, after);
              }));
  add(connect(FSource, &TDataSource::RowMoved, this, [this](int from, int to) {
    // The number of rows stays the same, so a layout change is enough to make the view read the
    // rows again in their new order.
    if (from == to) return;
    Q_EMIT layoutAboutToBeChanged();
    Q_EMIT layoutChanged();
  }));
  add(connect(FSource, &TDataSource::OrderChanged, this, [this] {
    Q_EMIT layoutAboutToBeChanged();
    Q_EMIT layoutChanged();
  }));
  add(connect(FSource, &TDataSource::Reset, this, [this] {
    // The fields are looked up again inside the reset, since a reopened dataset may hold other
    // fields or the same ones at other indexes.
    beginResetModel();
    RebindFields();
    endResetModel();
    Q_EMIT DataReset();
  }));
  add(connect(FSource, &TDataSource::CurrentChanged, this, [this](int row) {
    Q_EMIT CurrentRowChanged(row);
  }));
  // The indicator is repainted by the grid; a header-data signal over all rows would make
  // the header walk a million sections.
  add(connect(FSource, &TDataSource::StateChange, this, [this] { Q_EMIT StateChanged(); }));
  // The field argument is ignored: the whole current row is repainted, so cells that depend on the
  // changed field are refreshed too.
  add(connect(FSource, &TDataSource::DataChange, this, [this](TField *) {
    const int row = CurrentRow();
    if (row >= 0 && row < rowCount() && columnCount() > 0)
      Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  }));
  // QObject emits this from its destructor, when the TDataSource part is already gone. FSource
  // must therefore be null before RebindFields, which would otherwise ask it for its dataset. Qt
  // drops the connections itself, so only the stored handles are cleared.
  add(connect(FSource, &QObject::destroyed, this, [this] {
    beginResetModel();
    FConnections.clear();
    FSource = nullptr;
    RebindFields();
    endResetModel();
    Q_EMIT DataReset();
  }));
}

void TGridDataModel::RebindFields() {
  // Slots are indexed by section while Column(i) runs in display order, so moving a column leaves
  // its slot alone: columns shown with sections 2, 0, 1 fill slots 2, 0 and 1. Columns without a
  // matching field keep -1 and show empty text.
  FSectionField.assign(size_t(FGrid->ColumnCount()), -1);
  const TClientDataSet *dataSet = DataSet();
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    const TColumnEh *column = FGrid->Column(i);
    // A section may lie beyond the column count. A single column with section 3 grows the list
    // from 1 to 4 slots, with 0 to 2 left at -1, and columnCount then reports 4.
    if (size_t(column->Section()) >= FSectionField.size()) FSectionField.resize(size_t(column->Section()) + 1, -1);
    const TField *field = dataSet && !column->FieldName().isEmpty() ? dataSet->FindField(column->FieldName()) : nullptr;
    FSectionField[size_t(column->Section())] = field ? field->Index() : -1;
  }
}

// The mapping is cached, so this has to run after columns or their field names change. It emits no
// model signal; a caller that changes the column count has to bracket it with the begin and end
// methods made public in the header.
void TGridDataModel::ColumnsChanged() { RebindFields(); }

int TGridDataModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid() || !Active()) return 0;
  return DataSet()->RowCount();
}

int TGridDataModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FSectionField.size());
}

QVariant TGridDataModel::data(const QModelIndex &index, int role) const {
  // The view's row count trails the dataset's by one signal when rows go.
  if (!index.isValid() || !Active() || index.row() >= DataSet()->RowCount() ||
      size_t(index.column()) >= FSectionField.size())
    return {};
  const int field = FSectionField[size_t(index.column())];
  switch (role) {
    // Display text takes the field's own formatting, while the edit role gives the ValueToText
    // form that editors load and compare against.
    case Qt::DisplayRole:
      return field < 0 ? QString() : DataSet()->Fields()[size_t(field)]->DisplayTextOf(Value(index.row(), field));
    case Qt::EditRole:
      return field < 0 ? QString() : ValueToText(Value(index.row(), field));
    case Qt::TextAlignmentRole: {
      const TColumnEh *column = FGrid->ColumnBySection(index.column());
      return column ? QVariant(int(column->Alignment() | Qt::AlignVCenter)) : QVariant();
    }
    default: return {};
  }
}

QVariant TGridDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    const TColumnEh *column = FGrid->ColumnBySection(section);
    return column ? column->TitleCaption() : QString();
  }
  return QString();  // the indicator paints itself
}

Qt::ItemFlags TGridDataModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (FGrid->CanEditCell(index.column())) flags |= Qt::ItemIsEditable;
  return flags;
}

void TGridDataModel::ShowError(const QString &message) const {
  QWidget *window = FGrid->window();
  TMessageBoxService::Show(QStringLiteral("详细：") + message, window ? window->windowTitle() : QString(),
                           TMsgIcon::Error);
}

bool TGridDataModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !Active()) return false;
  const int fieldIndex = FSectionField[size_t(index.column())];
  if (fieldIndex < 0) return false;
  TClientDataSet *dataSet = DataSet();
  try {
    // Field writes go to the current record, so the dataset must stand on the edited row before
    // anything else happens.
    if (index.row() != dataSet->CurrentRow()) dataSet->SetCurrentRow(index.row());
    // Only browsing needs a new edit; a record already being edited or inserted carries on. The
    // state is tested again afterwards, because the call may leave the dataset outside an edit
    // state, and then nothing is written.
    if (dataSet->State() == dsBrowse) FSource->Edit();
    if (dataSet->State() != dsEdit && dataSet->State() != dsInsert) return false;
    TField *field = dataSet->Fields()[size_t(fieldIndex)];
    const QString text = value.toString();
    if (text == field->AsString()) return true;  // an editor closed unchanged writes nothing
    // The text is only set on the field here. This method neither posts the record nor emits
    // dataChanged; the repaint comes from the source's signals.
    field->SetAsString(text);
  } catch (const Exception &e) {
    ShowError(e.Message());
    return false;
  }
  return true;
}

int TGridDataModel::FieldIndex(const QString &fieldName) const {
  const TClientDataSet *dataSet = DataSet();
  const TField *field = dataSet && !fieldName.isEmpty() ? dataSet->FindField(fieldName) : nullptr;
  return field ? field->Index() : -1;
}

bool TGridDataModel::IsDataField(const QString &fieldName) const {
  const TClientDataSet *dataSet = DataSet();
  const TField *field = dataSet && !fieldName.isEmpty() ? dataSet->FindField(fieldName) : nullptr;
  return field && field->FieldKind() == fkData;
}

// An unknown field, a closed dataset or a row out of range all give an invalid QVariant, which
// callers see as null.
QVariant TGridDataModel::Value(int row, const QString &fieldName) const {
  const int field = FieldIndex(fieldName);
  return field < 0 || !Active() || row < 0 || row >= rowCount() ? QVariant() : Value(row, field);
}

// Checks nothing: the caller must first make sure that the dataset is active and that row and
// field index are in range, as the callers in this class do.
const QVariant &TGridDataModel::Value(int row, int fieldIndex) const {
  return DataSet()->ValueAt(row, fieldIndex);
}

const TRow &TGridDataModel::StoredRow(int row) const { return DataSet()->RowValues(row); }

QString TGridDataModel::DisplayText(int row, int section) const {
  if (!Active() || section < 0 || size_t(section) >= FSectionField.size() || row < 0 || row >= rowCount())
    return {};
  const int field = FSectionField[size_t(section)];
  return field < 0 ? QString() : DataSet()->Fields()[size_t(field)]->DisplayTextOf(Value(row, field));
}

int TGridDataModel::FindRow(const QString &fieldName, const QString &text) const {
  if (!Active() || FieldIndex(fieldName) < 0) return -1;
  try {
    return DataSet()->LocateRow(fieldName, text);
  } catch (const Exception &) {
    return -1;  // a text the field cannot hold matches no row
  }
}

int TGridDataModel::CurrentRow() const { return Active() ? DataSet()->CurrentRow() : -1; }

void TGridDataModel::MoveToRow(int row) {
  if (!Active() || row == DataSet()->CurrentRow()) return;
  DataSet()->SetCurrentRow(row);
}

bool TGridDataModel::Editing() const {
  // Inserting counts as editing, so CancelEdit also cancels a record that is still being inserted.
  return Active() && (FSource->State() == dsEdit || FSource->State() == dsInsert);
}

void TGridDataModel::StartEdit() {
  if (!Active()) return;
  try {
    FSource->Edit();
  } catch (const Exception &e) {
    ShowError(e.Message());
  }
}

void TGridDataModel::CancelEdit() {
  if (Editing()) DataSet()->Cancel();
}

// Asks no question; any confirmation has to come before this call.
void TGridDataModel::DeleteCurrent() {
  if (!Active()) return;
  try {
    DataSet()->Delete();
  } catch (const Exception &e) {
    ShowError(e.Message());
  }
}

void TGridDataModel::Sort(const std::vector<std::pair<QString, bool>> &fields) {
  if (!Active()) return;
  std::vector<TIndexField> index;
  // List order is sort priority: (A, false), (B, true) sorts by A ascending and, among equal A, by
  // B descending.
  for (const auto &[name, descending] : fields) index.push_back({name, descending});
  DataSet()->SetIndexFields(index);
  DataSet()->First();
}
