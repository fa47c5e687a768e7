#include "platform/db/TClientDataSet.h"

#include "platform/base/Exception.h"
#include "platform/base/InParts.h"
#include "platform/db/DataSetValues.h"
#include "platform/db/TRemoteServer.h"

using namespace DataSetValues;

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
      break;
    case usModified:
      StoreRow(ch.Slot, ch.Original);
      break;
    case usDeleted:
      if (ch.HasOriginal)
        StoreRow(ch.Slot, ch.Original);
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
    }
  FChanges.clear();
  FChangeOf.clear();
  FLiveChanges = 0;
}

namespace {

// Rows of a change log made (or freed) apart in each thread: a long send's log is ready
// sooner, and its first byte leaves sooner.
constexpr size_t kRowsPerThread = 2048;

}  // namespace

TDelta TClientDataSet::Delta() const {
  TDelta delta;
  delta.Fields = FieldDefs();
  delta.KeyFields = EffectiveKeyFields();
  delta.UpdateMode = EffectiveUpdateMode();
  std::vector<const TChange *> live;
  live.reserve(static_cast<size_t>(FLiveChanges));
  for (const TChange &ch : FChanges)
    if (ch.Status != usUnmodified)
      live.push_back(&ch);
  delta.Rows.resize(live.size());
  // Each row read from the store on its own: the store is only read here.
  InParts(live.size(), kRowsPerThread, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const TChange &ch = *live[i];
      TRow now = StoredRow(ch.Slot);
      TDeltaRow &row = delta.Rows[i];
      switch (ch.Status) {
      case usInserted:
        row = {TUpdateKind::ukInsert, {}, std::move(now)};
        break;
      case usModified:
        row = {TUpdateKind::ukModify, ch.Original, std::move(now)};
        break;
      case usDeleted:
        row = {TUpdateKind::ukDelete, ch.HasOriginal ? ch.Original : std::move(now), {}};
        break;
      case usUnmodified:
        break;
      }
    }
  });
  return delta;
}

int TClientDataSet::ApplyUpdates(int maxErrors) {
  Q_UNUSED(maxErrors);  // any failure raises; nothing is half-applied
  CheckBrowseMode();
  if (FLiveChanges == 0)
    return 0;
  if (!FRemoteServer)
    throw Exception(PrefixOf(this) + QStringLiteral("数据集没有指定远程服务器"));
  TDelta delta = Delta();
  if (BeforeApply) BeforeApply(this, delta);
  FRemoteServer->ApplyUpdates(delta);
  MergeChangeLog();
  // The rows sent, and those of the tables that went with them, freed apart as well.
  const auto free = [](TDelta &d) {
    InParts(d.Rows.size(), kRowsPerThread, [&d](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i)
        d.Rows[i] = {};
    });
  };
  free(delta);
  for (TDelta &other : delta.Together)
    free(other);
  return 0;
}
