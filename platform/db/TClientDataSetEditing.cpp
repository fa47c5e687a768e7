/*
 * Runs the edit cycle of a dataset, from browsing through editing, inserting or key entry and
 * back. Field values collect in FEditBuffer and reach the store in Post, while Cancel drops them.
 * A row is known by its slot number in the store and by its place in FView, so inserting and
 * deleting shift view positions but leave slot numbers alone. Post and Delete also record each
 * change by slot, keeping FLiveChanges equal to the records whose status is not usUnmodified.
 * CheckBrowseMode closes whatever is open before another operation begins.
 */
#include "platform/db/TClientDataSet.h"

#include "platform/base/Exception.h"
#include "platform/db/DataSetValues.h"

#include <algorithm>

using namespace DataSetValues;

// --- editing -----------------------------------------------------------------------------

void TClientDataSet::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert)
    return;
  CheckCanModify();
  if (FState == dsSetKey)
    Cancel();
  // With no row to edit, the call becomes an insert; Append is virtual, so an override's checks
  // run as well.
  if (FView.empty()) {
    Append();
    return;
  }
  DoEvent(BeforeEdit);
  FEditSlot = FView[static_cast<size_t>(FCur)];
  FEditBuffer = StoredRow(FEditSlot);
  FModified = false;
  SetState(dsEdit);
  Notify([](TDataSource *ds) { Q_EMIT ds->DataChange(nullptr); });
  DoEvent(AfterEdit);
}

void TClientDataSet::Append() { BeginInsertAppend(true); }
void TClientDataSet::Insert() { BeginInsertAppend(false); }

// Gives the new row the next slot at the end of the store, but a view position at the end or
// before the current row. With 5 rows and FCur 2, Insert uses row 2 and pushes the old row 2 to 3,
// while Append uses row 5. The slot stays ssPending until Post, so RebuildView passes over it.
void TClientDataSet::BeginInsertAppend(bool append) {
  CheckActive();
  CheckCanModify();
  CheckBrowseMode();
  DoEvent(BeforeInsert);
  DoEvent(BeforeScroll);

  const auto slot = static_cast<qint32>(SlotCount());
  FStore.AppendNullRow();
  ++FStoreVersion;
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
  const TRow blank(FFields.size());
  Notify([row, &blank](TDataSource *ds) { Q_EMIT ds->RowInserted(row, blank); });
  FState = dsInsert;
  NotifyState();
  try {
    DoEvent(OnNewRecord);
  } catch (...) {
    // A raising OnNewRecord undoes the insert in view, store and slot states together, since their
    // sizes must agree. RowInserted has already gone out, so a matching RowRemoved follows.
    FView.erase(FView.begin() + row);
    InvalidatePositions(row);
    FStore.RemoveLastRow();
    ++FStoreVersion;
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
  // Values set by OnNewRecord don't count as a modification, so CheckBrowseMode cancels a new row
  // that was not changed afterwards.
  FModified = false;
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
  DoEvent(AfterInsert);
  DoEvent(AfterScroll);
}

// Finds the slot's change record or appends one. A new record starts as usUnmodified and
// uncounted: the caller must set its status and raise FLiveChanges.
TClientDataSet::TChange &TClientDataSet::ChangeFor(qint32 slot) {
  const auto it = FChangeOf.find(slot);
  if (it != FChangeOf.end())
    return FChanges[static_cast<size_t>(it->second)];
  FChangeOf.emplace(slot, static_cast<qint32>(FChanges.size()));
  FChanges.push_back(TChange{slot, usUnmodified, false, {}});
  return FChanges.back();
}

// Leaves the record in FChanges as usUnmodified, because erasing it would shift the positions
// FChangeOf holds for later records. A further change to the slot gets a new record.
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
  // A BeforePost handler may have ended the edit itself, leaving nothing to store.
  if (FState != dsEdit && FState != dsInsert)
    return;

  const int row = FCur;
  const qint32 slot = FEditSlot;
  const bool inserting = FState == dsInsert;
  TRow before = StoredRow(slot);
  const bool changed = inserting || !SameRow(before, FEditBuffer);
  TRow after = std::move(FEditBuffer);
  FEditBuffer.clear();
  StoreRow(slot, after);
  if (inserting) {
    // Without an index the view runs in slot order; a new slot has the highest number, so placing
    // it before the last row breaks that order.
    if (FIndexFields.empty() && row != RowCount() - 1)
      FViewOrdered = false;
    FSlotState[static_cast<size_t>(slot)] = ssAlive;
    TChange &ch = ChangeFor(slot);
    ch.Status = usInserted;
    ++FLiveChanges;
  } else if (changed) {
    TChange &ch = ChangeFor(slot);
    // The original is taken at the first change and kept through later ones. A value edited from 5
    // to 7 and back to 5 matches it again, and the record is withdrawn. An inserted row stays
    // usInserted however often it is edited.
    if (ch.Status == usUnmodified) {
      ch.Status = usModified;
      ch.HasOriginal = true;
      ch.Original = before;
      ++FLiveChanges;
    } else if (ch.Status == usModified && SameRow(ch.Original, after)) {
      WithdrawChange(slot);
    }
  }
  FState = dsBrowse;
  FModified = false;
  FEditSlot = -1;
  NotifyState();
  // Observers may touch the dataset: they get copies, not the buffer.
  if (changed)
    Notify([&](TDataSource *ds) { Q_EMIT ds->RowChanged(row, before, after); });
  // Runs after RowChanged, since it may move the row or filter it out, and row would then no
  // longer name it.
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
    // The store can shed just its last row; an earlier slot is marked dead so that the other slot
    // numbers stay valid.
    if (static_cast<size_t>(slot) + 1 == SlotCount()) {
      FStore.RemoveLastRow();
      ++FStoreVersion;
      FSlotState.pop_back();
    } else {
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
  // An insert still in the log needs no delete sent, so its record is withdrawn and the slot is
  // dead. Other rows become ssDeleted and keep their values, from which CancelUpdates can bring
  // them back.
  if (it != FChangeOf.end() && FChanges[static_cast<size_t>(it->second)].Status == usInserted) {
    WithdrawChange(slot);
    dead = true;
  } else {
    TChange &ch = ChangeFor(slot);
    // A row already modified was counted then, and its Original stays for the delta.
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
  if (FDisableCount == 0 && !FDataSources.empty()) {
    const TRow values = StoredRow(slot);
    Notify([&](TDataSource *ds) { Q_EMIT ds->RowRemoved(row, values); });
  }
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

// Ends an open edit by posting it if modified and cancelling it otherwise. UpdateRecord comes
// first because its receivers may still change the buffer and so FModified. An exception from Post
// reaches the caller and stops its operation.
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

// Key entry borrows FEditBuffer for the search values; no slot is involved.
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

// Surplus values are ignored, and index fields without a value are searched as null, because
// SetKey blanks the buffer.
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

