/*
 * Passes changes both ways between a control and a field, through the data source's signals and
 * two callbacks. Data changes clear FModified and run OnDataChange; UpdateData runs OnUpdateData
 * while FModified marks input as pending. FWriting is set during the link's own writes, so that
 * the signals they raise don't overwrite what the user typed.
 */
#include "platform/ui/TFieldDataLink.h"

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"

TFieldDataLink::TFieldDataLink(QObject *control) : QObject(control) {}

void TFieldDataLink::SetDataSource(TDataSource *source) {
  if (source == FDataSource) return;
  FDataSource = source;
  Rebind();
}

void TFieldDataLink::SetFieldName(const QString &name) {
  if (name == FFieldName) return;
  FFieldName = name;
  FModified = false;
  if (OnDataChange) OnDataChange();
}

// Drops the old source's connections first, so it can no longer drive this control, and discards
// input meant for its record.
void TFieldDataLink::Rebind() {
  for (const QMetaObject::Connection &c : FConnections) disconnect(c);
  FConnections.clear();
  FModified = false;
  if (FDataSource) {
    TDataSource *source = FDataSource.data();
    FConnections << connect(source, &TDataSource::DataChange, this, &TFieldDataLink::DataChanged)
                 << connect(source, &TDataSource::StateChange, this,
                            [this] {
                              // A record left without a post or cancel takes its pending
                              // input with it.
                              if (FWriting) return;
                              if (!Editing()) FModified = false;
                              if (OnDataChange) OnDataChange();
                            })
                 << connect(source, &TDataSource::Reset, this, [this] { DataChanged(nullptr); })
                 << connect(source, &TDataSource::UpdateData, this, &TFieldDataLink::UpdateRecord)
                 << connect(source, &QObject::destroyed, this, [this] {
                      // A QPointer is already null when destroyed fires, so Field() returns
                      // nullptr to a control asking from the callback.
                      FConnections.clear();
                      if (OnDataChange) OnDataChange();
                    });
  }
  if (OnDataChange) OnDataChange();
}

TClientDataSet *TFieldDataLink::DataSet() const {
  return FDataSource ? FDataSource->DataSet() : nullptr;
}

TField *TFieldDataLink::Field() const {
  TClientDataSet *dataSet = DataSet();
  if (!dataSet || !dataSet->Active() || FFieldName.isEmpty()) return nullptr;
  return dataSet->FindField(FFieldName);
}

bool TFieldDataLink::Editing() const {
  if (!FDataSource) return false;
  const TDataSetState state = FDataSource->State();
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

bool TFieldDataLink::Edit() {
  if (!FDataSource) return true;
  TField *field = Field();
  if (!field || field->ReadOnly()) return false;
  // Only browse state starts an edit; in a state such as inactive the call falls through and
  // returns false.
  if (!Editing() && FDataSource->State() == dsBrowse) {
    // Entering edit state announces the same record again: the input being typed stands.
    const bool writing = FWriting;
    FWriting = true;
    try {
      FDataSource->Edit();
    } catch (...) {
      FWriting = writing;
      throw;
    }
    // Restores the earlier value instead of clearing it: when OnUpdateData calls Edit,
    // UpdateRecord still relies on the flag.
    FWriting = writing;
  }
  return Editing();
}

void TFieldDataLink::UpdateRecord() {
  // The FWriting test also stops re-entry if the write itself triggers UpdateData.
  if (!FModified || FWriting) return;
  if (!OnUpdateData) {
    FModified = false;
    return;
  }
  FWriting = true;
  try {
    OnUpdateData();
  } catch (...) {
    // FModified stays true here, so the next UpdateRecord tries the same input again.
    FWriting = false;
    throw;
  }
  FWriting = false;
  FModified = false;
}

void TFieldDataLink::DataChanged(TField *field) {
  // The control's own write comes back as a change of its field: its input stands.
  if (FWriting) return;
  // A null field stands for the whole record; a change to another field leaves pending input
  // alone.
  if (field && field != Field()) return;
  FModified = false;
  if (OnDataChange) OnDataChange();
}
