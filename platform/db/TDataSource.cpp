#include "platform/db/TDataSource.h"

#include "platform/db/TClientDataSet.h"

#include <algorithm>

TDataSource::TDataSource(QObject *parent) : QObject(parent) {}

TDataSource::~TDataSource() {
  if (FDataSet) {
    auto &list = FDataSet->FDataSources;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TDataSource::SetDataSet(TClientDataSet *dataSet) {
  if (FDataSet == dataSet)
    return;
  if (FDataSet) {
    auto &list = FDataSet->FDataSources;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FDataSet = dataSet;
  if (FDataSet)
    FDataSet->FDataSources.push_back(this);
  if (FEnabled) {
    Q_EMIT StateChange();
    Q_EMIT Reset();
    Q_EMIT CurrentChanged(FDataSet ? FDataSet->CurrentRow() : -1);
    Q_EMIT DataChange(nullptr);
  }
}

void TDataSource::SetEnabled(bool enabled) {
  if (FEnabled == enabled)
    return;
  // Controls see an inactive dataset while disabled, so both switches change what they show.
  FEnabled = enabled;
  Q_EMIT StateChange();
  Q_EMIT Reset();
  Q_EMIT DataChange(nullptr);
}

TDataSetState TDataSource::State() const {
  if (!FEnabled || !FDataSet)
    return dsInactive;
  return FDataSet->State();
}

void TDataSource::Edit() {
  if (FAutoEdit && FDataSet && FEnabled && FDataSet->State() == dsBrowse)
    FDataSet->Edit();
}

void TDataSource::DataSetDestroyed() {
  // Told from the dataset's destructor, so its state can still be read. A dataset closed
  // before it goes (every window closes its own) changes no state by going, and the
  // handlers of its window, which is being deleted around it, must not run.
  const bool wasActive = FDataSet && FDataSet->Active();
  FDataSet = nullptr;
  if (FEnabled) {
    if (wasActive) Q_EMIT StateChange();
    Q_EMIT Reset();
  }
}
