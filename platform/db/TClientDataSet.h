#pragma once

#include "platform/db/TBookmark.h"
#include "platform/db/TColumnStore.h"
#include "platform/db/TDataPacket.h"
#include "platform/db/TDataSetState.h"
#include "platform/db/TField.h"
#include "platform/db/TIndexField.h"

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TDataSource;
class TRemoteServer;

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = QFlags<TLocateOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// A dataset that holds all rows of its SQL text in memory, edits them locally and keeps a
// change log that ApplyUpdates sends to its remote server.
//
// Rows are kept in the order they arrive from the server, by column (TColumnStore); the
// visible order is a permutation over them (index, filter), so sorting and filtering move no
// row, and a bookmark stays valid whatever the order. Values are handed out as QVariant,
// made from the column when read: a reference from ValueAt, RowValues or TField::Value is
// good until the next few reads, not for keeping. Operations follow the toolkit: moving, Locate, ApplyUpdates and index
// or filter changes post a modified record being edited (cancel an unmodified one) first;
// a Before... handler that throws aborts the operation and leaves the state as it was.
class TClientDataSet : public QObject {
  Q_OBJECT

public:
  using TDataSetNotifyEvent = std::function<void(TClientDataSet *DataSet)>;
  using TFilterRecordEvent = std::function<void(TClientDataSet *DataSet, bool &Accept)>;

  explicit TClientDataSet(QObject *parent = nullptr);
  ~TClientDataSet() override;

  // --- Opening -----------------------------------------------------------------------
  const QString &CommandText() const { return FCommandText; }
  void SetCommandText(const QString &text) { FCommandText = text; }
  TRemoteServer *RemoteServer() const;
  void SetRemoteServer(TRemoteServer *server);

  // Runs CommandText on the remote server and holds every row it returns.
  void Open();
  // Drops the rows and the change log; a record being edited is discarded.
  void Close();
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool active);
  // Opens the dataset on rows handed over directly (rows are moved in, not copied). Rows
  // shorter than the field list are padded with NULL.
  void LoadFromPacket(TDataPacket &&packet);
  void LoadFromPacket(const TDataPacket &packet);
  // Opens an empty dataset with these fields.
  void CreateDataSet(const std::vector<TFieldDef> &fields);
  // The whole content (fields, and the rows as they now stand, deleted ones left out, in
  // the order they were added) for SetData of another dataset: the toolkit's Data.
  TDataPacket Data() const;
  // Replaces the content with a copy of another's (its change log merged) and opens.
  void SetData(const TDataPacket &packet);

  // --- State and events --------------------------------------------------------------
  TDataSetState State() const { return FState; }
  // True once a field of the record being edited or inserted has been written.
  bool Modified() const { return FModified; }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
  TDataSetNotifyEvent BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost;
  // Called by ApplyUpdates with the change log about to go: it may add rows of other tables
  // to be written in the same transaction (TDelta::Together), or throw to send nothing.
  std::function<void(TClientDataSet *DataSet, TDelta &Delta)> BeforeApply;
  TDataSetNotifyEvent BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete;
  TDataSetNotifyEvent BeforeScroll, AfterScroll;

  // --- Fields ------------------------------------------------------------------------
  const std::vector<TField *> &Fields() const { return FFields; }
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  // Case-insensitive; FieldByName raises Exception for an unknown name, FindField gives
  // nullptr. Field objects survive a reopen that returns a field of the same name.
  TField *FieldByName(const QString &name) const;
  TField *FindField(const QString &name) const;
  std::vector<TFieldDef> FieldDefs() const;

  // --- Editing -----------------------------------------------------------------------
  // A read-only dataset refuses Edit, Append, Insert and Delete with Exception.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  // Edit on an empty dataset appends, as the toolkit does.
  virtual void Edit();
  virtual void Append();
  // Inserts before the current record (the new row shows there until posted).
  virtual void Insert();
  virtual void Delete();
  void Post();
  void Cancel();
  // Asks the bound controls to write their pending input; raises outside edit/insert.
  void UpdateRecord();
  // Posts a modified record being edited or inserted, cancels an unmodified one.
  void CheckBrowseMode();

  // Set-key state: write the key values into the index fields, then GotoKey.
  void SetKey();
  bool GotoKey();
  bool FindKey(const QVariantList &values);

  // --- Moving ------------------------------------------------------------------------
  bool IsEmpty() const;
  // Records in the current order and filter; a row being inserted does not count.
  int RecordCount() const;
  // Rows in the current order, a row being inserted included (what a grid shows).
  int RowCount() const { return static_cast<int>(FView.size()); }
  int RecNo() const { return FCur < 0 ? -1 : FCur + 1; }  // from 1; -1 when empty
  void SetRecNo(int recNo);  // ignored when out of range
  int CurrentRow() const { return FCur; }  // from 0; -1 when empty
  void SetCurrentRow(int row);
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // returns how far it moved
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }

  // Exact match on one field, or on several ("A;B") with a QVariantList of values.
  // Values are compared as the field's type; a NULL value finds a NULL field.
  bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {});
  // The row Locate would move to, without moving; -1 when none.
  int LocateRow(const QString &keyFields, const QVariant &keyValues,
                TLocateOptions options = {}) const;
  // ResultField of the first matching row (NULL when none), without moving.
  QVariant Lookup(const QString &keyFields, const QVariant &keyValues,
                  const QString &resultField) const;

  // Value of a field in a row of the current order without moving (the pending value for
  // the record being edited).
  const QVariant &ValueAt(int row, int fieldIndex) const;
  // The stored values of a row, without a pending edit.
  const TRow &RowValues(int row) const;
  // One stored value of a row, without a pending edit: for passes over every row.
  QVariant StoredValue(int row, int fieldIndex) const;
  // The sum of a number field over every row (NULL as 0), kept since the load: false when
  // the rows shown are not all the rows as loaded (a filter, a deletion, an edit, an insert
  // under way) or the field holds other than numbers. Saves a pass over every row.
  bool LoadedTotal(int fieldIndex, long double &sum) const;

  // --- Bookmarks ---------------------------------------------------------------------
  TBookmark GetBookmark() const;
  // Raises Exception when the record is gone or filtered out.
  void GotoBookmark(const TBookmark &bookmark);
  bool BookmarkValid(const TBookmark &bookmark) const;
  // Row of a bookmarked record in the current order, -1 when not shown.
  int RowOfBookmark(const TBookmark &bookmark) const;
  TBookmark BookmarkAt(int row) const;

  // --- Filter ------------------------------------------------------------------------
  // While OnFilterRecord runs, the fields read the record being tested.
  TFilterRecordEvent OnFilterRecord;
  bool Filtered() const { return FFiltered; }
  // Switching on evaluates OnFilterRecord again, also when it was on already.
  void SetFiltered(bool filtered);

  // --- Indexes -----------------------------------------------------------------------
  // Ordering: numbers as numbers, date-times as date-times, texts by their characters;
  // NULLs always last, in both directions; equal keys keep the order rows were added in.
  // A posted record moves to its place in the index.
  QString IndexFieldNames() const;
  void SetIndexFieldNames(const QString &names);  // "A;B", ascending; "" for none
  const std::vector<TIndexField> &IndexFields() const { return FIndexFields; }
  void SetIndexFields(const std::vector<TIndexField> &fields);
  // A named index: Fields "A;B", DescFields naming those of them that sort descending.
  void AddIndex(const QString &name, const QString &fields, const QString &descFields = QString());
  void DeleteIndex(const QString &name);
  QString IndexName() const { return FIndexName; }
  void SetIndexName(const QString &name);  // "" for none

  // --- Controls ----------------------------------------------------------------------
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // --- Change log --------------------------------------------------------------------
  // Records with a pending change (one per record, however often it was changed).
  int ChangeCount() const { return FLiveChanges; }
  int GetChangeCount() const { return ChangeCount(); }
  bool UpdatesPending() const { return FLiveChanges > 0; }
  TUpdateStatus UpdateStatus() const;  // of the current record
  // Undoes every pending change; a record being edited is cancelled first.
  void CancelUpdates();
  // Makes the current values the original ones; the log becomes empty.
  void MergeChangeLog();
  // The change log in the order records were first changed.
  TDelta Delta() const;
  // Posts a record being edited, sends Delta to the remote server and merges the log on
  // success (returns 0). On any exception the log stays exactly as it was and the
  // exception propagates.
  int ApplyUpdates(int maxErrors);

  // How an apply finds rows; the base dataset always uses upWhereAll.
  virtual TUpdateMode EffectiveUpdateMode() const { return TUpdateMode::upWhereAll; }
  virtual QStringList EffectiveKeyFields() const { return {}; }

protected:
  void CheckActive() const;
  void CheckNotEmptyForDelete() const;
  void CheckCanModify() const;

private:
  friend class TField;
  friend class TDataSource;

  enum TSlotState : quint8 { ssAlive, ssPending, ssDeleted, ssDead };
  struct TChange {
    qint32 Slot = -1;
    TUpdateStatus Status = usUnmodified;  // usUnmodified: entry withdrawn
    bool HasOriginal = false;             // Original holds the values as read
    TRow Original;
  };

  const QVariant &CurrentValue(int fieldIndex) const;
  // The stored record the fields read now: the one under OnFilterRecord, else the current
  // one outside editing; -1 for none (a record being edited reads its buffer). TField reads
  // its typed column there without making a QVariant.
  qint32 ReadSlot() const;
  void SetCurrentValue(int fieldIndex, const QVariant &value);
  QVariant OriginalValue(int fieldIndex) const;

  void OpenWith(const TDataPacket &packet, TDataPacket *take);
  const QVariant &CachedValue(qint32 slot, int fieldIndex) const;
  TRow StoredRow(qint32 slot) const { return FStore.Row(static_cast<size_t>(slot)); }
  void StoreRow(qint32 slot, const TRow &values);
  size_t SlotCount() const { return FStore.Slots(); }
  int CompareStored(qint32 a, qint32 b, int fieldIndex, TFieldType type) const;
  void BindFields(const std::vector<TFieldDef> &defs);
  void DoEvent(const TDataSetNotifyEvent &event);
  void SetState(TDataSetState state);
  void BeginInsertAppend(bool append);
  void MoveTo(int row, bool fireEvents);
  void SetFlagsAfterMove(int requested);
  void RebuildView(bool keepCurrent);
  bool Accepts(qint32 slot) const;
  int PositionOf(qint32 slot) const;
  void InvalidatePositions(int fromRow);
  void PlaceRow(int row);
  int CompareSlots(qint32 a, qint32 b) const;
  void ApplyIndex();
  std::vector<TIndexField> ParseIndexFields(const QString &fields, const QString &descFields) const;
  std::vector<int> ResolveFields(const QString &names) const;
  bool RowMatches(qint32 slot, const std::vector<int> &fields, const QVariantList &values,
                  TLocateOptions options) const;
  TChange &ChangeFor(qint32 slot);
  void WithdrawChange(qint32 slot);

  // Notifications to the data sources.
  template <typename F> void Notify(F &&f);
  void NotifyState();
  void NotifyReset();

  QString FCommandText;
  QPointer<TRemoteServer> FRemoteServer;
  TDataSetState FState = dsInactive;
  bool FModified = false;
  bool FReadOnly = false;

  std::vector<std::unique_ptr<TField>> FFieldStore;
  std::vector<TField *> FFields;
  QHash<QString, int> FFieldIndex;  // lower-case name -> index

  quint64 FGeneration = 0;
  TColumnStore FStore;                 // the rows by slot, as loaded or added
  quint64 FStoreVersion = 0;           // counts writes to FStore, for the caches below
  std::vector<quint8> FSlotState;      // TSlotState by slot
  std::vector<qint32> FView;           // slots in the current order
  mutable std::vector<qint32> FPosOf;  // slot -> row; trusted only where FView agrees
  mutable int FPosValidTo = 0;         // rows below this have a correct FPosOf entry
  // The view follows the index (or the order rows were added in): a record's row can be
  // found by binary search. Only a record inserted mid-view without an index breaks this.
  bool FViewOrdered = true;
  int FCur = -1;
  bool FBof = true;
  bool FEof = true;

  TRow FEditBuffer;  // the record being edited or inserted, or the key in set-key state
  qint32 FEditSlot = -1;
  TDataSetState FStateBeforeKey = dsBrowse;
  mutable qint32 FProbeSlot = -1;  // record under OnFilterRecord

  // The values of one record as TField reads them, made once per field while the record
  // and the store stay the same.
  mutable qint32 FCacheSlot = -1;
  mutable quint64 FCacheVersion = 0;
  mutable TRow FCacheRow;
  mutable std::vector<quint8> FCacheHave;
  // What ValueAt and RowValues hand out by reference, reused round robin.
  mutable std::array<QVariant, 256> FValueRing;
  mutable size_t FValueNext = 0;
  mutable std::array<TRow, 16> FRowRing;
  mutable size_t FRowNext = 0;

  std::vector<TChange> FChanges;  // in first-change order
  std::unordered_map<qint32, qint32> FChangeOf;  // slot -> FChanges index
  int FLiveChanges = 0;

  bool FFiltered = false;
  std::vector<TIndexField> FIndexFields;
  QString FIndexName;
  QHash<QString, std::vector<TIndexField>> FIndexes;  // lower-case name -> fields

  int FDisableCount = 0;
  std::vector<TDataSource *> FDataSources;
};
