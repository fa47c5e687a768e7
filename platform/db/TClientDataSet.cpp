/*
 * Opens, closes and reads the in-memory dataset. Open and the LoadFromPacket forms all end in
 * OpenWith, which binds the fields, fills the column store, builds the view and only then tells
 * the data sources. Reads go from a row through FView to a slot in FStore, unless the edit buffer
 * or the record under the filter takes precedence. Writes to the store raise FStoreVersion, which
 * makes the cached record stale.
 */
#include "platform/db/TClientDataSet.h"

#include "platform/base/Exception.h"
#include "platform/db/DataSetValues.h"
#include "platform/db/TRemoteServer.h"

#include <atomic>
#include <numeric>

using namespace DataSetValues;

namespace {

// Shared by all datasets and incremented before use, so the first load gets 1 and 0 keeps its
// meaning of "no record" in TBookmark.
std::atomic<quint64> gGeneration{0};

}  // namespace

TClientDataSet::TClientDataSet(QObject *parent) : QObject(parent) {}

TClientDataSet::~TClientDataSet() {
  // The loop runs over a copy and the member list is already empty, so a callback that touches
  // FDataSources cannot disturb it.
  const auto sources = FDataSources;
  FDataSources.clear();
  for (TDataSource *ds : sources)
    ds->DataSetDestroyed();
}

// --- helpers -----------------------------------------------------------------------------

void TClientDataSet::NotifyState() {
  // Sent even while controls are disabled: windows lock and unlock their grids on it.
  const std::vector<QPointer<TDataSource>> sources(FDataSources.begin(), FDataSources.end());
  for (const QPointer<TDataSource> &ds : sources)
    if (ds && ds->FDataSet == this && ds->FEnabled)
      Q_EMIT ds->StateChange();
}

// Goes through Notify, so nothing is sent while controls are disabled; EnableControls makes up for
// it. The null field in DataChange stands for the whole record, where SetCurrentValue names one
// field.
void TClientDataSet::NotifyReset() {
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->Reset();
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
}

void TClientDataSet::DoEvent(const TDataSetNotifyEvent &event) {
  if (event)
    event(this);
}

void TClientDataSet::SetState(TDataSetState state) {
  if (FState == state)
    return;
  FState = state;
  NotifyState();
}

void TClientDataSet::CheckActive() const {
  if (FState == dsInactive)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集未打开，不能执行此操作"));
}

void TClientDataSet::CheckNotEmptyForDelete() const {
  if (FView.empty())
    throw Exception(PrefixOf(this) + QStringLiteral("不能对空数据集执行此操作"));
}

void TClientDataSet::CheckCanModify() const {
  if (FReadOnly)
    throw Exception(PrefixOf(this) + QStringLiteral("不能修改只读数据集"));
}

TRemoteServer *TClientDataSet::RemoteServer() const { return FRemoteServer.data(); }
void TClientDataSet::SetRemoteServer(TRemoteServer *server) { FRemoteServer = server; }

// --- opening -----------------------------------------------------------------------------

void TClientDataSet::Open() {
  // An open dataset is left alone, so a new command text takes effect only after Close.
  // LoadFromPacket has no such test and replaces the rows.
  if (Active())
    return;
  if (!FRemoteServer)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有指定远程服务器"));
  if (FCommandText.trimmed().isEmpty())
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有 SQL 命令文本"));
  // The handler runs after the checks but before the text is read: it may still change the command
  // text, or throw and leave the present state untouched.
  DoEvent(BeforeOpen);
  TDataPacket packet = FRemoteServer->OpenColumns(FCommandText);
  OpenWith(packet, &packet);
}

void TClientDataSet::LoadFromPacket(TDataPacket &&packet) {
  DoEvent(BeforeOpen);
  OpenWith(packet, &packet);
}

void TClientDataSet::LoadFromPacket(const TDataPacket &packet) {
  DoEvent(BeforeOpen);
  OpenWith(packet, nullptr);
}

void TClientDataSet::CreateDataSet(const std::vector<TFieldDef> &fields) {
  TDataPacket packet;
  packet.Fields = fields;
  LoadFromPacket(std::move(packet));
}

void TClientDataSet::SetData(const TDataPacket &packet) { LoadFromPacket(packet); }

TDataPacket TClientDataSet::Data() const {
  TDataPacket packet;
  packet.Fields = FieldDefs();
  size_t alive = 0;
  for (quint8 s : FSlotState)
    alive += s == ssAlive;
  packet.Rows.reserve(alive);
  // Only alive slots are copied, which leaves out deleted rows and an insert not yet posted.
  // Values come from the store, so an edit in progress is not included either.
  for (size_t slot = 0; slot < SlotCount(); ++slot)
    if (FSlotState[slot] == ssAlive)
      packet.Rows.push_back(StoredRow(static_cast<qint32>(slot)));
  return packet;
}

// A packet handed over (take) gives up its columns, or has its rows freed as they are stored,
// so a load never holds both forms of every row.
void TClientDataSet::OpenWith(const TDataPacket &packet, TDataPacket *take) {
  // Must come before the store is filled, because the row branch takes its column types from
  // FFields.
  BindFields(packet.Fields);
  if (packet.Columns) {
    // The columns are moved only when this packet is their sole owner; otherwise another holder
    // would find them emptied, so they are copied.
    FStore = take && packet.Columns.use_count() == 1 ? std::move(*take->Columns) : packet.Columns->Copy();
    if (take)
      take->Columns.reset();
  } else {
    std::vector<TFieldType> types;
    types.reserve(FFields.size());
    for (const TField *f : FFields)
      types.push_back(f->DataType());
    FStore.Reset(types);
    FStore.Reserve(packet.Rows.size());
    FStore.AppendRows(packet.Rows, take ? &take->Rows : nullptr);
    if (take) {
      take->Rows.clear();
      take->Rows.shrink_to_fit();
    }
  }
  FStore.Compact();
  // Slot numbers start again with each load, so without a new version CachedValue could answer
  // with a value of the previous rows.
  ++FStoreVersion;
  FSlotState.assign(SlotCount(), ssAlive);
  FChanges.clear();
  FChangeOf.clear();
  FLiveChanges = 0;
  FEditBuffer.clear();
  FEditSlot = -1;
  FModified = false;
  FGeneration = ++gGeneration;
  // No slot-to-row entry is trusted until it has been worked out for the new view.
  FPosOf.clear();
  FPosValidTo = 0;
  FViewOrdered = true;

  // An index over a field the new rows lack is dropped rather than failing the open.
  for (const TIndexField &f : FIndexFields)
    if (!FindField(f.FieldName)) {
      // Clearing the vector invalidates the iterators of this loop, so the break must follow.
      FIndexFields.clear();
      FIndexName.clear();
      break;
    }

  // Set directly rather than through SetState, which would notify before the view exists and would
  // stay silent on a reload from dsBrowse. NotifyState is called below, once the cursor is in
  // place.
  FState = dsBrowse;
  if (!FFiltered && FIndexFields.empty()) {
    FView.resize(SlotCount());
    // With no filter and no index the view is the slots themselves: three rows give 0, 1, 2.
    std::iota(FView.begin(), FView.end(), 0);
  } else {
    try {
      RebuildView(false);
    } catch (...) {
      FView.clear();
      throw;
    }
  }
  FCur = FView.empty() ? -1 : 0;
  // An empty dataset stands at both ends at once, so a loop that runs until Eof does not start.
  FBof = true;
  FEof = FView.empty();
  NotifyState();
  NotifyReset();
  DoEvent(AfterOpen);
  DoEvent(AfterScroll);
}

void TClientDataSet::Close() {
  if (!Active())
    return;
  DoEvent(BeforeClose);
  // Changed only after BeforeClose, so a handler that throws leaves the dataset open with its
  // rows. The field objects are kept, ready for BindFields to reuse at the next open.
  FState = dsInactive;
  FStore.Clear();
  ++FStoreVersion;
  FSlotState.clear();
  FSlotState.shrink_to_fit();
  FView.shrink_to_fit();
  FView.clear();
  FPosOf.clear();
  FPosValidTo = 0;
  FChanges.clear();
  FChangeOf.clear();
  FLiveChanges = 0;
  FEditBuffer.clear();
  FEditSlot = -1;
  FModified = false;
  FCur = -1;
  FBof = FEof = true;
  NotifyState();
  NotifyReset();
  DoEvent(AfterClose);
}

void TClientDataSet::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

// Reuses the field object of the same name, ignoring case, so TField pointers held elsewhere stay
// good over a reopen.
void TClientDataSet::BindFields(const std::vector<TFieldDef> &defs) {
  std::vector<std::unique_ptr<TField>> store;
  store.reserve(defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    const QString key = defs[i].Name.toLower();
    std::unique_ptr<TField> field;
    // An object already taken is null here, so a second column of the same name gets a new field.
    for (auto &old : FFieldStore)
      if (old && old->FieldName().toLower() == key) {
        field = std::move(old);
        break;
      }
    if (field)
      field->Rebind(defs[i], static_cast<int>(i));
    else
      field = std::make_unique<TField>(this, defs[i], static_cast<int>(i));
    store.push_back(std::move(field));
  }
  // Fields that no column claimed are destroyed here, and pointers to them become invalid.
  FFieldStore = std::move(store);
  FFields.clear();
  FFieldIndex.clear();
  for (auto &f : FFieldStore) {
    FFields.push_back(f.get());
    // The index must equal the position in FFields, because FindField uses it as a subscript.
    FFieldIndex.insert(f->FieldName().toLower(), f->Index());
  }
}

// --- fields ------------------------------------------------------------------------------

TField *TClientDataSet::FindField(const QString &name) const {
  const auto it = FFieldIndex.constFind(name.trimmed().toLower());
  return it == FFieldIndex.constEnd() ? nullptr : FFields[static_cast<size_t>(*it)];
}

TField *TClientDataSet::FieldByName(const QString &name) const {
  if (TField *f = FindField(name))
    return f;
  throw Exception(PrefixOf(this) + QStringLiteral("找不到字段 \"%1\"").arg(name));
}

std::vector<TFieldDef> TClientDataSet::FieldDefs() const {
  std::vector<TFieldDef> defs;
  defs.reserve(FFields.size());
  for (const TField *f : FFields)
    defs.push_back(f->FieldDef());
  return defs;
}

const QVariant &TClientDataSet::CachedValue(qint32 slot, int fieldIndex) const {
  const auto f = static_cast<size_t>(fieldIndex);
  // The cache holds one record, identified by slot, store version and field count. A mismatch
  // clears only the "have" flags; old values stay in FCacheRow but are not read until replaced.
  if (slot != FCacheSlot || FCacheVersion != FStoreVersion || FCacheHave.size() != FFields.size()) {
    FCacheSlot = slot;
    FCacheVersion = FStoreVersion;
    FCacheHave.assign(FFields.size(), 0);
    FCacheRow.resize(FFields.size());
  }
  // A negative index has become a huge unsigned number by now, so this one test rejects it too.
  if (f >= FCacheHave.size())
    return kNull;
  if (!FCacheHave[f]) {
    FCacheRow[f] = FStore.Value(static_cast<size_t>(slot), fieldIndex);
    FCacheHave[f] = 1;
  }
  return FCacheRow[f];
}

void TClientDataSet::StoreRow(qint32 slot, const TRow &values) {
  FStore.SetRow(static_cast<size_t>(slot), values);
  // Needed after each write to the store, or CachedValue would go on returning the old values of
  // this slot.
  ++FStoreVersion;
}

const QVariant &TClientDataSet::CurrentValue(int fieldIndex) const {
  const auto f = static_cast<size_t>(fieldIndex);
  // The record under the filter comes first, so that OnFilterRecord reads the row being tested
  // rather than the current one or the edit buffer.
  if (FProbeSlot >= 0)
    return CachedValue(FProbeSlot, fieldIndex);
  if (FState == dsEdit || FState == dsInsert || FState == dsSetKey)
    return f < FEditBuffer.size() ? FEditBuffer[f] : kNull;
  if (FState == dsInactive || FCur < 0)
    return kNull;
  return CachedValue(FView[static_cast<size_t>(FCur)], fieldIndex);
}

qint32 TClientDataSet::ReadSlot() const {
  if (FProbeSlot >= 0)
    return FProbeSlot;
  // While editing, inserting or setting a key the value lies in FEditBuffer and not in a slot,
  // hence -1. The order of tests has to match CurrentValue, or the two would read different
  // records.
  if (FState == dsInactive || FState == dsEdit || FState == dsInsert || FState == dsSetKey || FCur < 0)
    return -1;
  return FView[static_cast<size_t>(FCur)];
}

void TClientDataSet::SetCurrentValue(int fieldIndex, const QVariant &value) {
  if (FProbeSlot >= 0)
    throw Exception(PrefixOf(this) + QStringLiteral("过滤记录时不能修改字段"));
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集不在编辑或插入状态"));
  TField *field = FFields[static_cast<size_t>(fieldIndex)];
  // In set-key state the buffer holds a search key and not data, so read-only fields may be
  // written and FModified stays as it is.
  if (field->ReadOnly() && FState != dsSetKey)
    throw Exception(QStringLiteral("字段 \"%1\" 不能修改").arg(field->FieldName()));
  // Convert runs before the assignment, so if it throws, the buffer and FModified are unchanged.
  FEditBuffer[static_cast<size_t>(fieldIndex)] = field->Convert(value);
  if (FState != dsSetKey)
    FModified = true;
  Notify([field](TDataSource *ds) { Q_EMIT ds->DataChange(field); });
  // Runs even with controls disabled, unlike the notification above, and finds the new value
  // already in the buffer.
  if (field->OnChange)
    field->OnChange(field);
}

QVariant TClientDataSet::OriginalValue(int fieldIndex) const {
  const auto f = static_cast<size_t>(fieldIndex);
  if (FState == dsInactive || FCur < 0 || FState == dsInsert)
    return QVariant();
  const qint32 slot = FView[static_cast<size_t>(FCur)];
  // The log is asked before the store, which holds posted edits: if 3 was read and 5 posted, the
  // entry gives 3. An inserted record has no original, so it gives NULL.
  const auto it = FChangeOf.find(slot);
  if (it != FChangeOf.end()) {
    const TChange &ch = FChanges[static_cast<size_t>(it->second)];
    if (ch.Status == usInserted)
      return QVariant();
    if (ch.HasOriginal)
      return ch.Original[f];
  }
  return FStore.Value(static_cast<size_t>(slot), fieldIndex);
}

const QVariant &TClientDataSet::ValueAt(int row, int fieldIndex) const {
  if (row < 0 || row >= RowCount() || fieldIndex < 0 || fieldIndex >= FieldCount())
    return kNull;
  // Set-key state is left out on purpose: the buffer then holds a key, and the row must still show
  // its stored value.
  if (row == FCur && (FState == dsEdit || FState == dsInsert))
    return FEditBuffer[static_cast<size_t>(fieldIndex)];
  // The ring has 256 places, so the reference is overwritten by the 256th ring read after this
  // one. Copy the value to keep it longer.
  QVariant &value = FValueRing[FValueNext++ % FValueRing.size()];
  value = FStore.Value(static_cast<size_t>(FView[static_cast<size_t>(row)]), fieldIndex);
  return value;
}

QVariant TClientDataSet::StoredValue(int row, int fieldIndex) const {
  if (row < 0 || row >= RowCount() || fieldIndex < 0 || fieldIndex >= FieldCount())
    return QVariant();
  // Returned by value, so it uses no place in the ring and stays good however many reads follow.
  return FStore.Value(static_cast<size_t>(FView[static_cast<size_t>(row)]), fieldIndex);
}

bool TClientDataSet::LoadedTotal(int fieldIndex, long double &sum) const {
  // Deleted rows keep their slot, so a deletion or a filter makes the view shorter than the slot
  // count: 98 rows over 100 slots gives false. An insert is refused by its state.
  if (FState == dsInactive || FState == dsInsert || fieldIndex < 0 || fieldIndex >= FieldCount() ||
      FView.size() != SlotCount())
    return false;
  return FStore.Total(fieldIndex, sum);
}

const TRow &TClientDataSet::RowValues(int row) const {
  if (row < 0 || row >= RowCount())
    return kNoRow;
  // Same scheme as in ValueAt, but with 16 places for whole rows, so a reference lasts for far
  // fewer calls.
  TRow &values = FRowRing[FRowNext++ % FRowRing.size()];
  values = StoredRow(FView[static_cast<size_t>(row)]);
  return values;
}

// --- controls ----------------------------------------------------------------------------

void TClientDataSet::DisableControls() { ++FDisableCount; }

void TClientDataSet::EnableControls() {
  // A surplus call is ignored, so the count cannot go below zero.
  if (FDisableCount == 0)
    return;
  // Calls nest: after two DisableControls only the second EnableControls sends the reset, one in
  // place of all that Notify held back.
  if (--FDisableCount == 0)
    NotifyReset();
}

