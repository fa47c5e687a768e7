#include "platform/db/TClientDataSet.h"

#include "platform/base/Exception.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TPackedKeySort.h"
#include "platform/db/TRemoteServer.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <numeric>

namespace {

const QVariant kNull;
const TRow kNoRow;

std::atomic<quint64> gGeneration{0};

QStringList SplitNames(const QString &names) {
  QStringList out;
  for (const QString &part : names.split(QLatin1Char(';'))) {
    const QString name = part.trimmed();
    if (!name.isEmpty())
      out << name;
  }
  return out;
}

// Wall-clock milliseconds: cheap, and orders local date-times as they read.
qint64 DateTimeKeyOf(const QDateTime &dt) {
  return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}

qint64 DateTimeKey(const QVariant &v) { return DateTimeKeyOf(v.toDateTime()); }

const QString &TextOf(const QVariant &v, QString &scratch) {
  if (v.typeId() == QMetaType::QString)
    return *static_cast<const QString *>(v.constData());
  scratch = v.toString();
  return scratch;
}

// Compares two non-NULL values of one field.
int CompareValues(const QVariant &a, const QVariant &b, TFieldType type) {
  switch (type) {
  case TFieldType::ftString: {
    QString sa, sb;
    const int c = TextOf(a, sa).compare(TextOf(b, sb));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  case TFieldType::ftFloat: {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  case TFieldType::ftInteger: {
    const qint64 x = a.toLongLong(), y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  case TFieldType::ftDateTime: {
    const qint64 x = DateTimeKey(a), y = DateTimeKey(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  }
  return 0;
}

bool SameRow(const TRow &a, const TRow &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].isNull() != b[i].isNull())
      return false;
    if (!a[i].isNull() && a[i] != b[i])
      return false;
  }
  return true;
}

}  // namespace

TClientDataSet::TClientDataSet(QObject *parent) : QObject(parent) {}

TClientDataSet::~TClientDataSet() {
  const auto sources = FDataSources;
  FDataSources.clear();
  for (TDataSource *ds : sources)
    ds->DataSetDestroyed();
}

// --- helpers -----------------------------------------------------------------------------

static QString PrefixOf(const QObject *o) {
  return o->objectName().isEmpty() ? QString() : o->objectName() + QStringLiteral(": ");
}

// A handler may unlink or delete a data source while the others are still to be told.
template <typename F> void TClientDataSet::Notify(F &&f) {
  if (FDisableCount > 0)
    return;
  const std::vector<QPointer<TDataSource>> sources(FDataSources.begin(), FDataSources.end());
  for (const QPointer<TDataSource> &ds : sources)
    if (ds && ds->FDataSet == this && ds->FEnabled)
      f(ds.data());
}

void TClientDataSet::NotifyState() {
  // Sent even while controls are disabled: windows lock and unlock their grids on it.
  const std::vector<QPointer<TDataSource>> sources(FDataSources.begin(), FDataSources.end());
  for (const QPointer<TDataSource> &ds : sources)
    if (ds && ds->FDataSet == this && ds->FEnabled)
      Q_EMIT ds->StateChange();
}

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
  if (Active())
    return;
  if (!FRemoteServer)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有指定远程服务器"));
  if (FCommandText.trimmed().isEmpty())
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有 SQL 命令文本"));
  DoEvent(BeforeOpen);
  OpenWith(FRemoteServer->Open(FCommandText));
}

void TClientDataSet::LoadFromPacket(TDataPacket &&packet) {
  DoEvent(BeforeOpen);
  OpenWith(std::move(packet));
}

void TClientDataSet::LoadFromPacket(const TDataPacket &packet) { LoadFromPacket(TDataPacket(packet)); }

void TClientDataSet::CreateDataSet(const std::vector<TFieldDef> &fields) {
  TDataPacket packet;
  packet.Fields = fields;
  LoadFromPacket(std::move(packet));
}

void TClientDataSet::SetData(const TDataPacket &packet) { LoadFromPacket(TDataPacket(packet)); }

TDataPacket TClientDataSet::Data() const {
  TDataPacket packet;
  packet.Fields = FieldDefs();
  size_t alive = 0;
  for (quint8 s : FSlotState)
    alive += s == ssAlive;
  packet.Rows.reserve(alive);
  for (size_t slot = 0; slot < FRows.size(); ++slot)
    if (FSlotState[slot] == ssAlive)
      packet.Rows.push_back(FRows[slot]);
  return packet;
}

void TClientDataSet::OpenWith(TDataPacket &&packet) {
  BindFields(packet.Fields);
  const size_t width = FFields.size();
  FRows = std::move(packet.Rows);
  for (TRow &row : FRows)
    if (row.size() != width)
      row.resize(width);
  FSlotState.assign(FRows.size(), ssAlive);
  FChanges.clear();
  FChangeOf.clear();
  FLiveChanges = 0;
  FEditBuffer.clear();
  FEditSlot = -1;
  FModified = false;
  FGeneration = ++gGeneration;
  FPosOf.clear();
  FPosValidTo = 0;
  FViewOrdered = true;

  // An index over a field the new rows lack is dropped rather than failing the open.
  for (const TIndexField &f : FIndexFields)
    if (!FindField(f.FieldName)) {
      FIndexFields.clear();
      FIndexName.clear();
      break;
    }

  FState = dsBrowse;
  if (!FFiltered && FIndexFields.empty()) {
    FView.resize(FRows.size());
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
  FState = dsInactive;
  FRows.clear();
  FRows.shrink_to_fit();
  FSlotState.clear();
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

void TClientDataSet::BindFields(const std::vector<TFieldDef> &defs) {
  std::vector<std::unique_ptr<TField>> store;
  store.reserve(defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    const QString key = defs[i].Name.toLower();
    std::unique_ptr<TField> field;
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
  FFieldStore = std::move(store);
  FFields.clear();
  FFieldIndex.clear();
  for (auto &f : FFieldStore) {
    FFields.push_back(f.get());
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

const QVariant &TClientDataSet::CurrentValue(int fieldIndex) const {
  const auto f = static_cast<size_t>(fieldIndex);
  if (FProbeSlot >= 0)
    return FRows[static_cast<size_t>(FProbeSlot)][f];
  if (FState == dsEdit || FState == dsInsert || FState == dsSetKey)
    return f < FEditBuffer.size() ? FEditBuffer[f] : kNull;
  if (FState == dsInactive || FCur < 0)
    return kNull;
  const TRow &row = FRows[static_cast<size_t>(FView[static_cast<size_t>(FCur)])];
  return f < row.size() ? row[f] : kNull;
}

void TClientDataSet::SetCurrentValue(int fieldIndex, const QVariant &value) {
  if (FProbeSlot >= 0)
    throw Exception(PrefixOf(this) + QStringLiteral("过滤记录时不能修改字段"));
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集不在编辑或插入状态"));
  TField *field = FFields[static_cast<size_t>(fieldIndex)];
  if (field->ReadOnly() && FState != dsSetKey)
    throw Exception(QStringLiteral("字段 \"%1\" 不能修改").arg(field->FieldName()));
  FEditBuffer[static_cast<size_t>(fieldIndex)] = field->Convert(value);
  if (FState != dsSetKey)
    FModified = true;
  Notify([field](TDataSource *ds) { Q_EMIT ds->DataChange(field); });
  if (field->OnChange)
    field->OnChange(field);
}

QVariant TClientDataSet::OriginalValue(int fieldIndex) const {
  const auto f = static_cast<size_t>(fieldIndex);
  if (FState == dsInactive || FCur < 0 || FState == dsInsert)
    return QVariant();
  const qint32 slot = FView[static_cast<size_t>(FCur)];
  const auto it = FChangeOf.find(slot);
  if (it != FChangeOf.end()) {
    const TChange &ch = FChanges[static_cast<size_t>(it->second)];
    if (ch.Status == usInserted)
      return QVariant();
    if (ch.HasOriginal)
      return ch.Original[f];
  }
  return FRows[static_cast<size_t>(slot)][f];
}

// --- editing -----------------------------------------------------------------------------

void TClientDataSet::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert)
    return;
  CheckCanModify();
  if (FState == dsSetKey)
    Cancel();
  if (FView.empty()) {
    Append();
    return;
  }
  DoEvent(BeforeEdit);
  FEditSlot = FView[static_cast<size_t>(FCur)];
  FEditBuffer = FRows[static_cast<size_t>(FEditSlot)];
  FModified = false;
  SetState(dsEdit);
  Notify([](TDataSource *ds) { Q_EMIT ds->DataChange(nullptr); });
  DoEvent(AfterEdit);
}

void TClientDataSet::Append() { BeginInsertAppend(true); }
void TClientDataSet::Insert() { BeginInsertAppend(false); }

void TClientDataSet::BeginInsertAppend(bool append) {
  CheckActive();
  CheckCanModify();
  CheckBrowseMode();
  DoEvent(BeforeInsert);
  DoEvent(BeforeScroll);

  const auto slot = static_cast<qint32>(FRows.size());
  FRows.emplace_back(FFields.size());
  FSlotState.push_back(ssPending);
  const int row = append || FCur < 0 ? RowCount() : FCur;
  FView.insert(FView.begin() + row, slot);
  InvalidatePositions(row);
  const int previous = FCur;
  FCur = row;
  FBof = FEof = false;
  FEditSlot = slot;
  FEditBuffer.assign(FFields.size(), QVariant());
  FModified = false;
  Notify([row, this, slot](TDataSource *ds) {
    Q_EMIT ds->RowInserted(row, FRows[static_cast<size_t>(slot)]);
  });
  FState = dsInsert;
  NotifyState();
  try {
    DoEvent(OnNewRecord);
  } catch (...) {
    FView.erase(FView.begin() + row);
    InvalidatePositions(row);
    FRows.pop_back();
    FSlotState.pop_back();
    FEditBuffer.clear();
    FEditSlot = -1;
    FCur = FView.empty() ? -1 : std::min(previous < 0 ? 0 : previous, RowCount() - 1);
    FBof = FEof = FView.empty();
    FState = dsBrowse;
    NotifyState();
    Notify([row](TDataSource *ds) { Q_EMIT ds->RowRemoved(row, kNoRow); });
    NotifyReset();
    throw;
  }
  FModified = false;
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
  DoEvent(AfterInsert);
  DoEvent(AfterScroll);
}

TClientDataSet::TChange &TClientDataSet::ChangeFor(qint32 slot) {
  const auto it = FChangeOf.find(slot);
  if (it != FChangeOf.end())
    return FChanges[static_cast<size_t>(it->second)];
  FChangeOf.emplace(slot, static_cast<qint32>(FChanges.size()));
  FChanges.push_back(TChange{slot, usUnmodified, false, {}});
  return FChanges.back();
}

void TClientDataSet::WithdrawChange(qint32 slot) {
  const auto it = FChangeOf.find(slot);
  if (it == FChangeOf.end())
    return;
  TChange &ch = FChanges[static_cast<size_t>(it->second)];
  if (ch.Status != usUnmodified)
    --FLiveChanges;
  ch.Status = usUnmodified;
  ch.Original = TRow();
  ch.HasOriginal = false;
  FChangeOf.erase(it);
}

void TClientDataSet::Post() {
  CheckActive();
  if (FState == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  if (FState != dsEdit && FState != dsInsert)
    return;
  UpdateRecord();
  DoEvent(BeforePost);
  if (FState != dsEdit && FState != dsInsert)
    return;

  const int row = FCur;
  const qint32 slot = FEditSlot;
  const bool inserting = FState == dsInsert;
  TRow &stored = FRows[static_cast<size_t>(slot)];
  const bool changed = inserting || !SameRow(stored, FEditBuffer);
  std::swap(stored, FEditBuffer);  // FEditBuffer: the values before
  if (inserting) {
    if (FIndexFields.empty() && row != RowCount() - 1)
      FViewOrdered = false;
    FSlotState[static_cast<size_t>(slot)] = ssAlive;
    TChange &ch = ChangeFor(slot);
    ch.Status = usInserted;
    ++FLiveChanges;
  } else if (changed) {
    TChange &ch = ChangeFor(slot);
    if (ch.Status == usUnmodified) {
      ch.Status = usModified;
      ch.HasOriginal = true;
      ch.Original = FEditBuffer;
      ++FLiveChanges;
    } else if (ch.Status == usModified && SameRow(ch.Original, stored)) {
      WithdrawChange(slot);
    }
  }
  FState = dsBrowse;
  FModified = false;
  FEditSlot = -1;
  NotifyState();
  // Observers may touch the dataset, so neither the buffer nor a reference into the rows is
  // held across the notification.
  const TRow before = std::move(FEditBuffer);
  FEditBuffer.clear();
  if (changed)
    Notify([&](TDataSource *ds) { Q_EMIT ds->RowChanged(row, before, FRows[static_cast<size_t>(slot)]); });
  PlaceRow(row);
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
  DoEvent(AfterPost);
}

void TClientDataSet::Cancel() {
  if (FState == dsSetKey) {
    FEditBuffer.clear();
    SetState(dsBrowse);
    return;
  }
  if (FState != dsEdit && FState != dsInsert)
    return;
  DoEvent(BeforeCancel);
  const int row = FCur;
  const bool inserting = FState == dsInsert;
  if (inserting) {
    const qint32 slot = FEditSlot;
    FView.erase(FView.begin() + row);
    InvalidatePositions(row);
    if (static_cast<size_t>(slot) + 1 == FRows.size()) {
      FRows.pop_back();
      FSlotState.pop_back();
    } else {
      FRows[static_cast<size_t>(slot)] = TRow();
      FSlotState[static_cast<size_t>(slot)] = ssDead;
    }
    FCur = FView.empty() ? -1 : std::min(row, RowCount() - 1);
    FBof = FEof = FView.empty();
  }
  FEditBuffer.clear();
  FEditSlot = -1;
  FModified = false;
  FState = dsBrowse;
  NotifyState();
  if (inserting)
    Notify([row](TDataSource *ds) { Q_EMIT ds->RowRemoved(row, kNoRow); });
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
  DoEvent(AfterCancel);
}

void TClientDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  CheckCanModify();
  CheckNotEmptyForDelete();
  DoEvent(BeforeDelete);
  DoEvent(BeforeScroll);
  const bool editing = FState == dsEdit;
  const int row = FCur;
  const qint32 slot = FView[static_cast<size_t>(row)];
  FView.erase(FView.begin() + row);
  InvalidatePositions(row);
  bool dead = false;
  const auto it = FChangeOf.find(slot);
  if (it != FChangeOf.end() && FChanges[static_cast<size_t>(it->second)].Status == usInserted) {
    WithdrawChange(slot);
    dead = true;
  } else {
    TChange &ch = ChangeFor(slot);
    if (ch.Status == usUnmodified)
      ++FLiveChanges;
    ch.Status = usDeleted;
  }
  FSlotState[static_cast<size_t>(slot)] = dead ? ssDead : ssDeleted;
  if (editing) {
    FEditBuffer.clear();
    FEditSlot = -1;
    FModified = false;
    FState = dsBrowse;
    NotifyState();
  }
  Notify([&](TDataSource *ds) { Q_EMIT ds->RowRemoved(row, FRows[static_cast<size_t>(slot)]); });
  if (dead)
    FRows[static_cast<size_t>(slot)] = TRow();
  if (FView.empty()) {
    FCur = -1;
    FBof = FEof = true;
  } else if (row >= RowCount()) {
    FCur = RowCount() - 1;
    FBof = false;
    FEof = true;
  } else {
    FCur = row;
    FBof = FEof = false;
  }
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
  DoEvent(AfterDelete);
  DoEvent(AfterScroll);
}

void TClientDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集不在编辑或插入状态"));
  Notify([](TDataSource *ds) { Q_EMIT ds->UpdateData(); });
}

void TClientDataSet::CheckBrowseMode() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) {
    UpdateRecord();
    if (FModified)
      Post();
    else
      Cancel();
  } else if (FState == dsSetKey) {
    Cancel();
  }
}

void TClientDataSet::SetKey() {
  CheckBrowseMode();
  FEditBuffer.assign(FFields.size(), QVariant());
  SetState(dsSetKey);
}

bool TClientDataSet::GotoKey() {
  if (FState != dsSetKey)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集不在设置键值状态"));
  if (FIndexFields.empty()) {
    Cancel();
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有索引，不能按键值查找"));
  }
  QStringList names;
  QVariantList values;
  for (const TIndexField &f : FIndexFields) {
    names << f.FieldName;
    values << FEditBuffer[static_cast<size_t>(FieldByName(f.FieldName)->Index())];
  }
  FEditBuffer.clear();
  SetState(dsBrowse);
  return Locate(names.join(QLatin1Char(';')), values.size() == 1 ? values.front() : QVariant(values));
}

bool TClientDataSet::FindKey(const QVariantList &values) {
  SetKey();
  try {
    for (int i = 0; i < values.size() && i < static_cast<int>(FIndexFields.size()); ++i)
      FieldByName(FIndexFields[static_cast<size_t>(i)].FieldName)->SetValue(values[i]);
  } catch (...) {
    Cancel();
    throw;
  }
  return GotoKey();
}

// --- moving ------------------------------------------------------------------------------

bool TClientDataSet::IsEmpty() const { return FView.empty(); }

int TClientDataSet::RecordCount() const {
  return RowCount() - (FState == dsInsert ? 1 : 0);
}

void TClientDataSet::MoveTo(int row, bool fireEvents) {
  if (fireEvents)
    DoEvent(BeforeScroll);
  const int previous = FCur;
  FCur = FView.empty() ? -1 : row;
  if (FCur != previous)
    Notify([this](TDataSource *ds) {
      Q_EMIT ds->CurrentChanged(FCur);
      Q_EMIT ds->DataChange(nullptr);
    });
  if (fireEvents)
    DoEvent(AfterScroll);
}

void TClientDataSet::First() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  MoveTo(0, false);
  FBof = true;
  FEof = FView.empty();
  DoEvent(AfterScroll);
}

void TClientDataSet::Last() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  MoveTo(RowCount() - 1, false);
  FEof = true;
  FBof = FView.empty();
  DoEvent(AfterScroll);
}

void TClientDataSet::Next() { MoveBy(1); }
void TClientDataSet::Prior() { MoveBy(-1); }

int TClientDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0)
    return 0;
  DoEvent(BeforeScroll);
  if (FView.empty()) {
    FBof = FEof = true;
    DoEvent(AfterScroll);
    return 0;
  }
  const int n = RowCount();
  qint64 target = static_cast<qint64>(FCur) + distance;
  FBof = FEof = false;
  if (target >= n) {
    target = n - 1;
    FEof = true;
  }
  if (target < 0) {
    target = 0;
    FBof = true;
  }
  const int moved = static_cast<int>(target) - FCur;
  MoveTo(static_cast<int>(target), false);
  DoEvent(AfterScroll);
  return moved;
}

void TClientDataSet::SetCurrentRow(int row) {
  CheckBrowseMode();
  if (row < 0 || row >= RowCount() || row == FCur)
    return;
  MoveBy(row - FCur);
}

void TClientDataSet::SetRecNo(int recNo) { SetCurrentRow(recNo - 1); }

std::vector<int> TClientDataSet::ResolveFields(const QString &names) const {
  std::vector<int> out;
  for (const QString &name : SplitNames(names))
    out.push_back(FieldByName(name)->Index());
  if (out.empty())
    throw Exception(PrefixOf(this) + QStringLiteral("没有指定字段"));
  return out;
}

bool TClientDataSet::RowMatches(const TRow &row, const std::vector<int> &fields,
                                const QVariantList &values, TLocateOptions options) const {
  for (size_t k = 0; k < fields.size(); ++k) {
    const auto f = static_cast<size_t>(fields[k]);
    const QVariant &v = row[f];
    const QVariant &key = values[static_cast<qsizetype>(k)];
    if (key.isNull() || v.isNull()) {
      if (key.isNull() != v.isNull())
        return false;
      continue;
    }
    const TFieldType type = FFields[f]->DataType();
    if (type == TFieldType::ftString && options) {
      QString sa, sb;
      const QString &a = TextOf(v, sa);
      const QString &b = TextOf(key, sb);
      const Qt::CaseSensitivity cs =
          options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
      if (options.testFlag(loPartialKey) ? !a.startsWith(b, cs) : a.compare(b, cs) != 0)
        return false;
      continue;
    }
    if (CompareValues(v, key, type) != 0)
      return false;
  }
  return true;
}

int TClientDataSet::LocateRow(const QString &keyFields, const QVariant &keyValues,
                              TLocateOptions options) const {
  if (FState == dsInactive)
    return -1;
  const std::vector<int> fields = ResolveFields(keyFields);
  QVariantList values;
  if (fields.size() == 1)
    values << keyValues;
  else
    values = keyValues.toList();
  if (values.size() != static_cast<qsizetype>(fields.size()))
    throw Exception(PrefixOf(this) + QStringLiteral("查找的字段数与值的个数不一致"));
  for (size_t k = 0; k < fields.size(); ++k) {
    QVariant &v = values[static_cast<qsizetype>(k)];
    const TField *field = FFields[static_cast<size_t>(fields[k])];
    v = field->Convert(v);
  }
  const int n = RowCount();
  for (int row = 0; row < n; ++row)
    if (RowMatches(FRows[static_cast<size_t>(FView[static_cast<size_t>(row)])], fields, values, options))
      return row;
  return -1;
}

bool TClientDataSet::Locate(const QString &keyFields, const QVariant &keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  const int row = LocateRow(keyFields, keyValues, options);
  if (row < 0)
    return false;
  DoEvent(BeforeScroll);
  MoveTo(row, false);
  FBof = FEof = false;
  DoEvent(AfterScroll);
  return true;
}

QVariant TClientDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                                const QString &resultField) const {
  const int row = LocateRow(keyFields, keyValues);
  const TField *field = FieldByName(resultField);
  if (row < 0)
    return QVariant();
  return RowValues(row)[static_cast<size_t>(field->Index())];
}

const QVariant &TClientDataSet::ValueAt(int row, int fieldIndex) const {
  if (row < 0 || row >= RowCount() || fieldIndex < 0 || fieldIndex >= FieldCount())
    return kNull;
  if (row == FCur && (FState == dsEdit || FState == dsInsert))
    return FEditBuffer[static_cast<size_t>(fieldIndex)];
  return FRows[static_cast<size_t>(FView[static_cast<size_t>(row)])][static_cast<size_t>(fieldIndex)];
}

const TRow &TClientDataSet::RowValues(int row) const {
  if (row < 0 || row >= RowCount())
    return kNoRow;
  return FRows[static_cast<size_t>(FView[static_cast<size_t>(row)])];
}

// --- positions and bookmarks -------------------------------------------------------------

void TClientDataSet::InvalidatePositions(int fromRow) {
  if (fromRow < FPosValidTo)
    FPosValidTo = fromRow;
}

int TClientDataSet::PositionOf(qint32 slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= FRows.size())
    return -1;
  const auto s = static_cast<size_t>(slot);
  if (s < FPosOf.size()) {
    const qint32 p = FPosOf[s];
    if (p >= 0 && p < RowCount() && FView[static_cast<size_t>(p)] == slot)
      return p;
  }
  if (FViewOrdered) {
    const int n = RowCount();
    const bool inserting = FState == dsInsert && FCur >= 0;
    if (inserting && slot == FEditSlot)
      return FCur;
    auto search = [&](int from, int to) {
      const auto first = FView.begin() + from, last = FView.begin() + to;
      const auto it = FIndexFields.empty()
                          ? std::lower_bound(first, last, slot)
                          : std::lower_bound(first, last, slot, [this](qint32 a, qint32 b) {
                              return CompareSlots(a, b) < 0;
                            });
      return it != last && *it == slot ? static_cast<int>(it - FView.begin()) : -1;
    };
    // The record being inserted sits at the cursor, out of order until it is posted.
    if (!inserting)
      return search(0, n);
    const int before = search(0, FCur);
    return before >= 0 ? before : search(FCur + 1, n);
  }
  if (FPosOf.size() < FRows.size())
    FPosOf.resize(FRows.size(), -1);
  const int n = RowCount();
  for (int i = FPosValidTo; i < n; ++i)
    FPosOf[static_cast<size_t>(FView[static_cast<size_t>(i)])] = i;
  FPosValidTo = n;
  const qint32 p = FPosOf[s];
  return p >= 0 && p < n && FView[static_cast<size_t>(p)] == slot ? p : -1;
}

TBookmark TClientDataSet::GetBookmark() const {
  if (FState == dsInactive || FCur < 0)
    return {};
  return {FGeneration, FView[static_cast<size_t>(FCur)]};
}

TBookmark TClientDataSet::BookmarkAt(int row) const {
  if (FState == dsInactive || row < 0 || row >= RowCount())
    return {};
  return {FGeneration, FView[static_cast<size_t>(row)]};
}

int TClientDataSet::RowOfBookmark(const TBookmark &bookmark) const {
  if (FState == dsInactive || bookmark.IsNull() || bookmark.Generation != FGeneration)
    return -1;
  if (bookmark.Slot < 0 || static_cast<size_t>(bookmark.Slot) >= FSlotState.size())
    return -1;
  const quint8 st = FSlotState[static_cast<size_t>(bookmark.Slot)];
  if (st != ssAlive && st != ssPending)
    return -1;
  return PositionOf(bookmark.Slot);
}

bool TClientDataSet::BookmarkValid(const TBookmark &bookmark) const {
  return RowOfBookmark(bookmark) >= 0;
}

void TClientDataSet::GotoBookmark(const TBookmark &bookmark) {
  CheckBrowseMode();
  const int row = RowOfBookmark(bookmark);
  if (row < 0)
    throw Exception(PrefixOf(this) + QStringLiteral("记录未找到"));
  DoEvent(BeforeScroll);
  MoveTo(row, false);
  FBof = FEof = false;
  DoEvent(AfterScroll);
}

// --- filter and index --------------------------------------------------------------------

bool TClientDataSet::Accepts(qint32 slot) const {
  if (!FFiltered || !OnFilterRecord)
    return true;
  bool accept = true;
  FProbeSlot = slot;
  try {
    OnFilterRecord(const_cast<TClientDataSet *>(this), accept);
  } catch (...) {
    FProbeSlot = -1;
    throw;
  }
  FProbeSlot = -1;
  return accept;
}

int TClientDataSet::CompareSlots(qint32 a, qint32 b) const {
  const TRow &ra = FRows[static_cast<size_t>(a)];
  const TRow &rb = FRows[static_cast<size_t>(b)];
  for (const TIndexField &f : FIndexFields) {
    const TField *field = FindField(f.FieldName);
    if (!field)
      continue;
    const auto i = static_cast<size_t>(field->Index());
    const bool na = ra[i].isNull(), nb = rb[i].isNull();
    if (na || nb) {
      if (na && nb)
        continue;
      return na ? 1 : -1;  // NULLs last in both directions
    }
    const int c = CompareValues(ra[i], rb[i], field->DataType());
    if (c != 0)
      return f.Descending ? -c : c;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

namespace {

// Sorting moves small records that carry their keys, so comparisons read memory in order
// instead of chasing each row: numbers become order-preserving integers, texts their first
// seven UTF-16 units and length, with the full text compared only when those tie.
struct TKeyLayout {
  int Word;  // first key word of this field in a record
  bool Text;
  bool Descending;
  quint32 NullBit;
};

inline int Cmp64(quint64 a, quint64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

inline quint64 NormDouble(double d) {
  if (d == 0)
    d = 0;  // -0.0 equals 0.0
  quint64 u;
  std::memcpy(&u, &d, sizeof u);
  return (u & 0x8000000000000000ULL) ? ~u : (u | 0x8000000000000000ULL);
}

inline quint64 NormInt(qint64 v) { return static_cast<quint64>(v) ^ 0x8000000000000000ULL; }

inline quint64 PackUnits(QStringView s, qsizetype from, int count) {
  quint64 k = 0;
  for (int i = 0; i < count; ++i) {
    const qsizetype at = from + i;
    k = (k << 16) | (at < s.size() ? s[at].unicode() : 0u);
  }
  return k;
}

template <int W> struct TSortRec {
  quint64 Key[W];
  quint32 Nulls;
  qint32 Slot;
};

template <int W>
void SortByRecords(std::vector<qint32> &view, const std::vector<TKeyLayout> &layout,
                   const std::vector<QStringView> &texts, size_t slotCount,
                   const std::function<void(qint32, quint64 *, quint32 &)> &fill) {
  std::vector<TSortRec<W>> recs(view.size());
  for (size_t i = 0; i < view.size(); ++i) {
    TSortRec<W> &r = recs[i];
    r.Slot = view[i];
    r.Nulls = 0;
    fill(r.Slot, r.Key, r.Nulls);
  }
  auto less = [&](const TSortRec<W> &a, const TSortRec<W> &b) {
    int textIndex = 0;
    for (const TKeyLayout &k : layout) {
      const quint32 na = a.Nulls & k.NullBit, nb = b.Nulls & k.NullBit;
      int c = 0;
      if (na | nb) {
        if (!(na && nb))
          return nb != 0;  // NULLs last in both directions
      } else if (!k.Text) {
        c = Cmp64(a.Key[k.Word], b.Key[k.Word]);
      } else {
        c = Cmp64(a.Key[k.Word], b.Key[k.Word]);
        if (c == 0) {
          const quint64 wa = a.Key[k.Word + 1], wb = b.Key[k.Word + 1];
          c = Cmp64(wa >> 16, wb >> 16);
          if (c == 0) {
            const quint64 la = wa & 0xFFFF, lb = wb & 0xFFFF;
            if (la > 7 && lb > 7) {
              const size_t base = static_cast<size_t>(textIndex) * slotCount;
              const int full = texts[base + static_cast<size_t>(a.Slot)].compare(
                  texts[base + static_cast<size_t>(b.Slot)]);
              c = full < 0 ? -1 : (full > 0 ? 1 : 0);
            } else {
              c = Cmp64(la, lb);
            }
          }
        }
      }
      if (k.Text)
        ++textIndex;
      if (c != 0)
        return k.Descending ? c > 0 : c < 0;
    }
    return false;
  };
  std::stable_sort(recs.begin(), recs.end(), less);
  for (size_t i = 0; i < view.size(); ++i)
    view[i] = recs[i].Slot;
}

}  // namespace

// Keys of up to 128 bits once packed (every two-field sort of a window: a site and a time,
// a site and a weight) go through a radix sort; wider keys take the comparison sort.
namespace {

bool TryPackedSort(const std::vector<TRow> &FRows, std::vector<qint32> &FView, const std::vector<TKeyLayout> &layout,
                   const std::vector<int> &fieldOf, const std::vector<TFieldType> &typeOf) {
  const size_t n = FView.size();
  if (n < 64)
    return false;
  TPackedKeySort sorter(n);
  std::deque<QString> converted;
  for (size_t k = 0; k < layout.size(); ++k) {
    const auto column = static_cast<size_t>(fieldOf[k]);
    std::vector<quint8> isNull(n);
    if (typeOf[k] == TFieldType::ftString) {
      std::vector<QStringView> texts(n);
      for (size_t i = 0; i < n; ++i) {
        const QVariant &v = FRows[static_cast<size_t>(FView[i])][column];
        if (v.isNull()) {
          isNull[i] = 1;
        } else if (v.typeId() == QMetaType::QString) {
          texts[i] = QStringView(*static_cast<const QString *>(v.constData()));
        } else {
          converted.push_back(v.toString());
          texts[i] = QStringView(converted.back());
        }
      }
      sorter.AddTextField(texts, std::move(isNull), layout[k].Descending);
    } else {
      std::vector<quint64> keys(n);
      for (size_t i = 0; i < n; ++i) {
        const QVariant &v = FRows[static_cast<size_t>(FView[i])][column];
        if (v.isNull()) {
          isNull[i] = 1;
          continue;
        }
        switch (typeOf[k]) {
        case TFieldType::ftFloat:
          keys[i] = NormDouble(v.typeId() == QMetaType::Double ? *static_cast<const double *>(v.constData())
                                                                : v.toDouble());
          break;
        case TFieldType::ftInteger:
          keys[i] = NormInt(v.toLongLong());
          break;
        case TFieldType::ftDateTime:
          keys[i] = NormInt(v.typeId() == QMetaType::QDateTime
                                ? DateTimeKeyOf(*static_cast<const QDateTime *>(v.constData()))
                                : DateTimeKey(v));
          break;
        case TFieldType::ftString:
          break;
        }
      }
      sorter.AddNumberField(std::move(keys), std::move(isNull), layout[k].Descending);
    }
    if (!sorter.Fits())
      return false;
  }
  sorter.Sort(FView);
  return true;
}

}  // namespace

void TClientDataSet::ApplyIndex() {
  if (FIndexFields.empty())
    return;
  const size_t slots = FRows.size();
  std::vector<TKeyLayout> layout;
  std::vector<int> fieldOf;
  std::vector<TFieldType> typeOf;
  int words = 0;
  int textFields = 0;
  for (const TIndexField &f : FIndexFields) {
    const TField *field = FieldByName(f.FieldName);
    const bool text = field->DataType() == TFieldType::ftString;
    layout.push_back({words, text, f.Descending, 1u << (layout.size() % 32)});
    fieldOf.push_back(field->Index());
    typeOf.push_back(field->DataType());
    words += text ? 2 : 1;
    textFields += text;
  }
  if (TryPackedSort(FRows, FView, layout, fieldOf, typeOf))
    return;
  if (layout.size() > 32 || words > 8) {
    std::stable_sort(FView.begin(), FView.end(),
                     [this](qint32 a, qint32 b) { return CompareSlots(a, b) < 0; });
    return;
  }
  // Views of the texts by slot, one block per text field, for ties on the first units.
  std::vector<QStringView> texts(static_cast<size_t>(textFields) * slots);
  std::deque<QString> converted;
  auto fill = [&](qint32 slot, quint64 *key, quint32 &nulls) {
    const TRow &row = FRows[static_cast<size_t>(slot)];
    int textIndex = 0;
    for (size_t k = 0; k < layout.size(); ++k) {
      const QVariant &v = row[static_cast<size_t>(fieldOf[k])];
      quint64 *w = key + layout[k].Word;
      if (v.isNull()) {
        nulls |= layout[k].NullBit;
        w[0] = 0;
        if (layout[k].Text)
          w[1] = 0;
      } else {
        switch (typeOf[k]) {
        case TFieldType::ftFloat:
          w[0] = NormDouble(v.toDouble());
          break;
        case TFieldType::ftInteger:
          w[0] = NormInt(v.toLongLong());
          break;
        case TFieldType::ftDateTime:
          w[0] = NormInt(DateTimeKey(v));
          break;
        case TFieldType::ftString: {
          QStringView s;
          if (v.typeId() == QMetaType::QString) {
            s = QStringView(*static_cast<const QString *>(v.constData()));
          } else {
            converted.push_back(v.toString());
            s = QStringView(converted.back());
          }
          texts[static_cast<size_t>(textIndex) * slots + static_cast<size_t>(slot)] = s;
          w[0] = PackUnits(s, 0, 4);
          w[1] = (PackUnits(s, 4, 3) << 16) | static_cast<quint64>(std::min<qsizetype>(s.size(), 0xFFFF));
          break;
        }
        }
      }
      if (layout[k].Text)
        ++textIndex;
    }
  };
  switch (words) {
  case 1: SortByRecords<1>(FView, layout, texts, slots, fill); break;
  case 2: SortByRecords<2>(FView, layout, texts, slots, fill); break;
  case 3: SortByRecords<3>(FView, layout, texts, slots, fill); break;
  case 4: SortByRecords<4>(FView, layout, texts, slots, fill); break;
  case 5: SortByRecords<5>(FView, layout, texts, slots, fill); break;
  case 6: SortByRecords<6>(FView, layout, texts, slots, fill); break;
  case 7: SortByRecords<7>(FView, layout, texts, slots, fill); break;
  default: SortByRecords<8>(FView, layout, texts, slots, fill); break;
  }
}

void TClientDataSet::RebuildView(bool keepCurrent) {
  const qint32 current = keepCurrent && FCur >= 0 ? FView[static_cast<size_t>(FCur)] : -1;
  std::vector<qint32> view;
  view.reserve(FRows.size());
  for (size_t slot = 0; slot < FRows.size(); ++slot)
    if (FSlotState[slot] == ssAlive && Accepts(static_cast<qint32>(slot)))
      view.push_back(static_cast<qint32>(slot));
  std::vector<qint32> old = std::move(FView);
  FView = std::move(view);
  try {
    ApplyIndex();
  } catch (...) {
    FView = std::move(old);
    throw;
  }
  FPosValidTo = 0;
  FViewOrdered = true;
  if (current >= 0) {
    const auto it = std::find(FView.begin(), FView.end(), current);
    FCur = it == FView.end() ? (FView.empty() ? -1 : 0) : static_cast<int>(it - FView.begin());
  } else {
    FCur = FView.empty() ? -1 : 0;
  }
}

void TClientDataSet::PlaceRow(int row) {
  const qint32 slot = FView[static_cast<size_t>(row)];
  if (FFiltered && !Accepts(slot)) {
    FView.erase(FView.begin() + row);
    InvalidatePositions(row);
    Notify([&](TDataSource *ds) { Q_EMIT ds->RowRemoved(row, FRows[static_cast<size_t>(slot)]); });
    if (FView.empty()) {
      FCur = -1;
      FBof = FEof = true;
    } else {
      FCur = std::min(row, RowCount() - 1);
    }
    return;
  }
  if (FIndexFields.empty())
    return;
  const int n = RowCount();
  const bool inOrder = (row == 0 || CompareSlots(FView[static_cast<size_t>(row - 1)], slot) < 0) &&
                       (row == n - 1 || CompareSlots(slot, FView[static_cast<size_t>(row + 1)]) < 0);
  if (inOrder)
    return;
  FView.erase(FView.begin() + row);
  const auto it = std::lower_bound(FView.begin(), FView.end(), slot,
                                   [this](qint32 a, qint32 b) { return CompareSlots(a, b) < 0; });
  const int to = static_cast<int>(it - FView.begin());
  FView.insert(it, slot);
  InvalidatePositions(std::min(row, to));
  FCur = to;
  Notify([row, to](TDataSource *ds) { Q_EMIT ds->RowMoved(row, to); });
}

std::vector<TIndexField> TClientDataSet::ParseIndexFields(const QString &fields,
                                                          const QString &descFields) const {
  const QStringList desc = SplitNames(descFields);
  std::vector<TIndexField> out;
  for (const QString &name : SplitNames(fields))
    out.push_back({name, desc.contains(name, Qt::CaseInsensitive)});
  return out;
}

QString TClientDataSet::IndexFieldNames() const {
  if (!FIndexName.isEmpty())
    return QString();
  QStringList names;
  for (const TIndexField &f : FIndexFields)
    names << f.FieldName;
  return names.join(QLatin1Char(';'));
}

void TClientDataSet::SetIndexFieldNames(const QString &names) {
  SetIndexFields(ParseIndexFields(names, QString()));
}

void TClientDataSet::SetIndexFields(const std::vector<TIndexField> &fields) {
  if (Active()) {
    for (const TIndexField &f : fields)
      FieldByName(f.FieldName);
    CheckBrowseMode();
  }
  FIndexFields = fields;
  FIndexName.clear();
  if (!Active())
    return;
  const qint32 current = FCur >= 0 ? FView[static_cast<size_t>(FCur)] : -1;
  if (!FFiltered) {
    FView.clear();
    for (size_t slot = 0; slot < FRows.size(); ++slot)
      if (FSlotState[slot] == ssAlive)
        FView.push_back(static_cast<qint32>(slot));
  } else {
    std::vector<quint8> shown(FRows.size(), 0);
    for (qint32 s : FView)
      shown[static_cast<size_t>(s)] = 1;
    FView.clear();
    for (size_t slot = 0; slot < FRows.size(); ++slot)
      if (shown[slot])
        FView.push_back(static_cast<qint32>(slot));
  }
  ApplyIndex();
  FPosValidTo = 0;
  FViewOrdered = true;
  if (current >= 0)
    FCur = static_cast<int>(std::find(FView.begin(), FView.end(), current) - FView.begin());
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->OrderChanged();
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
}

void TClientDataSet::AddIndex(const QString &name, const QString &fields, const QString &descFields) {
  if (name.trimmed().isEmpty())
    throw Exception(PrefixOf(this) + QStringLiteral("索引名称不能为空"));
  FIndexes.insert(name.trimmed().toLower(), ParseIndexFields(fields, descFields));
}

void TClientDataSet::DeleteIndex(const QString &name) {
  const QString key = name.trimmed().toLower();
  if (FIndexName.toLower() == key)
    SetIndexFields({});
  FIndexes.remove(key);
}

void TClientDataSet::SetIndexName(const QString &name) {
  if (name.trimmed().isEmpty()) {
    SetIndexFields({});
    return;
  }
  const auto it = FIndexes.constFind(name.trimmed().toLower());
  if (it == FIndexes.constEnd())
    throw Exception(PrefixOf(this) + QStringLiteral("找不到索引 \"%1\"").arg(name));
  SetIndexFields(*it);
  FIndexName = name.trimmed();
}

void TClientDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    FFiltered = filtered;
    return;
  }
  CheckBrowseMode();
  if (!filtered && !FFiltered)
    return;
  DoEvent(BeforeScroll);
  const bool was = FFiltered;
  FFiltered = filtered;
  try {
    RebuildView(false);
  } catch (...) {
    FFiltered = was;
    throw;
  }
  FBof = true;
  FEof = FView.empty();
  NotifyReset();
  DoEvent(AfterScroll);
}

// --- controls ----------------------------------------------------------------------------

void TClientDataSet::DisableControls() { ++FDisableCount; }

void TClientDataSet::EnableControls() {
  if (FDisableCount == 0)
    return;
  if (--FDisableCount == 0)
    NotifyReset();
}

// --- change log --------------------------------------------------------------------------

TUpdateStatus TClientDataSet::UpdateStatus() const {
  if (FState == dsInactive || FCur < 0)
    return usUnmodified;
  if (FState == dsInsert)
    return usInserted;
  const auto it = FChangeOf.find(FView[static_cast<size_t>(FCur)]);
  return it == FChangeOf.end() ? usUnmodified : FChanges[static_cast<size_t>(it->second)].Status;
}

void TClientDataSet::CancelUpdates() {
  if (!Active())
    return;
  Cancel();
  for (TChange &ch : FChanges) {
    const auto slot = static_cast<size_t>(ch.Slot);
    switch (ch.Status) {
    case usInserted:
      FSlotState[slot] = ssDead;
      FRows[slot] = TRow();
      break;
    case usModified:
      FRows[slot] = std::move(ch.Original);
      break;
    case usDeleted:
      if (ch.HasOriginal)
        FRows[slot] = std::move(ch.Original);
      FSlotState[slot] = ssAlive;
      break;
    case usUnmodified:
      break;
    }
  }
  FChanges.clear();
  FChangeOf.clear();
  FLiveChanges = 0;
  RebuildView(true);
  FBof = FCur <= 0;
  FEof = FView.empty();
  NotifyReset();
}

void TClientDataSet::MergeChangeLog() {
  for (TChange &ch : FChanges)
    if (ch.Status == usDeleted) {
      FSlotState[static_cast<size_t>(ch.Slot)] = ssDead;
      FRows[static_cast<size_t>(ch.Slot)] = TRow();
    }
  FChanges.clear();
  FChangeOf.clear();
  FLiveChanges = 0;
}

TDelta TClientDataSet::Delta() const {
  TDelta delta;
  delta.Fields = FieldDefs();
  delta.KeyFields = EffectiveKeyFields();
  delta.UpdateMode = EffectiveUpdateMode();
  delta.Rows.reserve(static_cast<size_t>(FLiveChanges));
  for (const TChange &ch : FChanges) {
    const TRow &now = FRows[static_cast<size_t>(ch.Slot)];
    switch (ch.Status) {
    case usInserted:
      delta.Rows.push_back({TUpdateKind::ukInsert, {}, now});
      break;
    case usModified:
      delta.Rows.push_back({TUpdateKind::ukModify, ch.Original, now});
      break;
    case usDeleted:
      delta.Rows.push_back({TUpdateKind::ukDelete, ch.HasOriginal ? ch.Original : now, {}});
      break;
    case usUnmodified:
      break;
    }
  }
  return delta;
}

int TClientDataSet::ApplyUpdates(int maxErrors) {
  Q_UNUSED(maxErrors);  // any failure raises; nothing is half-applied
  CheckBrowseMode();
  if (FLiveChanges == 0)
    return 0;
  if (!FRemoteServer)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有指定远程服务器"));
  FRemoteServer->ApplyUpdates(Delta());
  MergeChangeLog();
  return 0;
}
