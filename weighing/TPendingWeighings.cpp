#include "weighing/TPendingWeighings.h"

#include "common/SqlText.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TRemoteServer.h"
#include "weighing/TWeighingJournal.h"

#include <QHash>

#include <utility>

namespace {

const QString kGuid = QStringLiteral("GUID");
// Beside the key, what tells a weighing of ours from another station's of the same key.
const QStringList kSameWeighing = {QStringLiteral("OPTSITE"), QStringLiteral("TRUCK_NUMBER")};
constexpr int kKeysPerQuery = 500;

}  // namespace

TPendingWeighings::TPendingWeighings(TClientDataSet *input, std::unique_ptr<TWeighingJournal> journal)
    : FInput(input), FJournal(std::move(journal)) {
  FInput->AfterPost = [this](TClientDataSet *) { JournalCurrent(); };
  FInput->BeforeDelete = [this](TClientDataSet *ds) {
    FDeleting = ds->UpdateStatus() == usInserted ? ds->FieldByName(kGuid)->AsString() : QString();
  };
  FInput->AfterDelete = [this](TClientDataSet *) {
    if (!FDeleting.isEmpty()) FJournal->Remove({std::exchange(FDeleting, QString())});
  };
}

TPendingWeighings::~TPendingWeighings() {
  FInput->AfterPost = nullptr;
  FInput->BeforeDelete = nullptr;
  FInput->AfterDelete = nullptr;
}

void TPendingWeighings::JournalCurrent() {
  TJournalRecord record;
  record.Key = FInput->FieldByName(kGuid)->AsString();
  // Only a weighing completed by the window's rules has a key; nothing else is sent.
  if (record.Key.isEmpty()) return;
  for (const TField *field : FInput->Fields()) record.Values.emplace_back(field->FieldName(), field->Value());
  FJournal->Write(record);
}

QStringList TPendingWeighings::PendingKeys() const {
  QStringList keys;
  const TDelta delta = FInput->Delta();
  const int guid = FInput->FieldByName(kGuid)->Index();
  for (const TDeltaRow &row : delta.Rows)
    if (row.Kind == TUpdateKind::ukInsert) keys << row.NewValues[size_t(guid)].toString();
  return keys;
}

QStringList TPendingWeighings::KeysOnServer(const QStringList &keys) const {
  QHash<QString, QStringList> ours;
  for (const TJournalRecord &record : FJournal->Records()) {
    QStringList same;
    for (const QString &name : kSameWeighing) {
      QString value;
      for (const auto &[field, v] : record.Values)
        if (field.compare(name, Qt::CaseInsensitive) == 0) value = v.toString();
      same << value;
    }
    ours.insert(record.Key, same);
  }
  QStringList found;
  for (int from = 0; from < keys.size(); from += kKeysPerQuery) {
    QStringList quoted;
    for (const QString &key : keys.mid(from, kKeysPerQuery)) quoted << QuotedStr(key);
    const TDataPacket rows = FInput->RemoteServer()->Open(
        QStringLiteral("select /*+index (a, TAB_VELMORA_MANAGER_P)*/ a.GUID, a.%1 from TAB_VELMORA_MANAGER a "
                       "where a.GUID in (%2)")
            .arg(kSameWeighing.join(QStringLiteral(", a.")), quoted.join(QLatin1Char(','))));
    for (const TRow &row : rows.Rows) {
      QStringList same;
      for (size_t i = 1; i < row.size(); ++i) same << row[i].toString();
      const QString key = row[0].toString();
      if (ours.value(key) == same) found << key;
    }
  }
  return found;
}

int TPendingWeighings::Restore(const std::function<void(const TJournalRecord &)> &append) {
  std::vector<TJournalRecord> records = FJournal->Records();
  if (records.empty()) return 0;
  QStringList keys;
  for (const TJournalRecord &record : records) keys << record.Key;
  QStringList sent;
  try {
    sent = KeysOnServer(keys);
  } catch (const Exception &) {
    // The server is away: every record waits, and the send looks again.
  }
  FJournal->Remove(sent);

  // The journal holds these records already: its own post hook stands aside meanwhile.
  struct TJournalHookAside {
    TClientDataSet *Input;
    TClientDataSet::TDataSetNotifyEvent Hook = std::exchange(Input->AfterPost, nullptr);
    ~TJournalHookAside() { Input->AfterPost = std::move(Hook); }
  } aside{FInput};
  int restored = 0;
  for (const TJournalRecord &record : records) {
    if (sent.contains(record.Key)) continue;
    append(record);
    ++restored;
  }
  return restored;
}

void TPendingWeighings::Send() {
  // A record still being entered is not one of those the save question was about.
  if (FInput->State() == dsInsert)
    FInput->Cancel();
  else
    FInput->CheckBrowseMode();
  if (FInput->ChangeCount() == 0) return;
  QStringList keys = PendingKeys();
  try {
    // A send that committed just before the station went down left its records journalled.
    const QStringList sent = KeysOnServer(keys);
    for (const QString &key : sent) {
      if (FInput->Locate(kGuid, key)) FInput->Delete();
      keys.removeAll(key);
    }
    FJournal->Remove(sent);
    if (FInput->ChangeCount() == 0) return;
    FInput->ApplyUpdates(0);
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("称重记录未能保存到服务器，仍保留在本机，服务器恢复后再次保存即可。\n%1")
                        .arg(e.Message()));
  }
  FJournal->Remove(keys);
}
