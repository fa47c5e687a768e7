/*
 * Compares the weighings still unsent in the entry window with the server's table and chooses free
 * keys. Unsent turns the dataset's pending inserts into journal records; Check asks the server
 * which keys it holds and whether the row is the same weighing, judged by the fields of
 * kSameWeighing. FreeKey joins a time prefix and a random number not yet used with that prefix.
 * The dataset is held by plain pointer and must outlive this object.
 */
#include "weighing/TWeighingOnServer.h"

#include "common/SqlText.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TRemoteServer.h"

#include <chrono>
#include <random>
#include <set>

namespace {

const QString kGuid = QStringLiteral("GUID");
// Written by the entry window alone (see the class comment).
const QStringList kSameWeighing = {QStringLiteral("OPTSITE"), QStringLiteral("OPTMAN"),
                                   QStringLiteral("TRUCK_NUMBER")};
// Databases limit the values of one IN list (Oracle to 1000).
constexpr qsizetype kKeysPerQuery = 500;
constexpr int kMaxRandomPart = 9998;

// Values come in the order of kSameWeighing, with an empty string for a missing field, so that
// Check can compare the list directly with a server row.
QStringList SameValues(const TJournalRecord &record) {
  QStringList values;
  for (const QString &name : kSameWeighing) {
    QString value;
    for (const auto &[field, v] : record.Values)
      if (field.compare(name, Qt::CaseInsensitive) == 0) value = v.toString();
    values << value;
  }
  return values;
}

}  // namespace

TWeighingOnServer::TWeighingOnServer(const TClientDataSet *input) : FInput(input) {}

std::vector<TJournalRecord> TWeighingOnServer::Unsent() const {
  std::vector<TJournalRecord> records;
  if (!FInput || !FInput->Active()) return records;
  const TDelta delta = FInput->Delta();
  qsizetype guid = -1;
  for (size_t i = 0; i < delta.Fields.size(); ++i)
    if (delta.Fields[i].Name.compare(kGuid, Qt::CaseInsensitive) == 0) guid = qsizetype(i);
  if (guid < 0) return records;
  for (const TDeltaRow &row : delta.Rows) {
    // Only inserts are new weighings; a row too short to hold the GUID column is passed over.
    if (row.Kind != TUpdateKind::ukInsert || size_t(guid) >= row.NewValues.size()) continue;
    TJournalRecord record;
    record.Key = row.NewValues[size_t(guid)].toString();
    for (size_t i = 0; i < delta.Fields.size() && i < row.NewValues.size(); ++i)
      record.Values.emplace_back(delta.Fields[i].Name, row.NewValues[i]);
    records.push_back(std::move(record));
  }
  return records;
}

QStringList TWeighingOnServer::UnsentKeys() const {
  QStringList keys;
  for (const TJournalRecord &record : Unsent()) keys << record.Key;
  return keys;
}

// Each record starts as Nothing and changes only when a server row with its key comes back. With
// 1200 keys the loop sends queries of 500, 500 and 200. An exception from the server is not caught
// here, so an unanswered question is not mistaken for a free key.
QHash<QString, TWeighingOnServer::THeld> TWeighingOnServer::Check(const std::vector<TJournalRecord> &records) const {
  QHash<QString, THeld> held;
  QHash<QString, QStringList> ours;
  QStringList keys;
  for (const TJournalRecord &record : records) {
    held.insert(record.Key, THeld::Nothing);
    ours.insert(record.Key, SameValues(record));
    keys << record.Key;
  }
  if (keys.isEmpty()) return held;
  TRemoteServer *server = FInput ? FInput->RemoteServer() : nullptr;
  if (!server) throw Exception(QStringLiteral("数据集没有连接到服务器"));
  for (qsizetype from = 0; from < keys.size(); from += kKeysPerQuery) {
    QStringList quoted;
    for (const QString &key : keys.mid(from, kKeysPerQuery)) quoted << QuotedStr(key);
    const TDataPacket rows = server->Open(
        QStringLiteral("select /*+index (a, TAB_VELMORA_MANAGER_P)*/ a.GUID, a.%1 from TAB_VELMORA_MANAGER a "
                       "where a.GUID in (%2)")
            .arg(kSameWeighing.join(QStringLiteral(", a.")), quoted.join(QLatin1Char(','))));
    for (const TRow &row : rows.Rows) {
      QStringList same;
      for (size_t i = 1; i < row.size(); ++i) same << row[i].toString();
      const QString key = row[0].toString();
      if (held.contains(key)) held[key] = ours.value(key) == same ? THeld::Same : THeld::Other;
    }
  }
  return held;
}

QString TWeighingOnServer::FreeKey(const QString &time, int ownRow) const {
  std::set<int> taken;
  auto take = [&](const QString &key) {
    if (!key.startsWith(time) || key.size() == time.size()) return;
    bool ok = false;
    const int random = key.mid(time.size()).toInt(&ok);
    if (ok) taken.insert(random);
  };
  // The row that is to get the key is skipped, so its present key does not count as taken.
  if (FInput && FInput->Active()) {
    const int guid = FInput->FieldByName(kGuid)->Index();
    for (int row = 0; row < FInput->RowCount(); ++row)
      if (row != ownRow) take(FInput->ValueAt(row, guid).toString());
  }
  if (TRemoteServer *server = FInput ? FInput->RemoteServer() : nullptr) {
    try {
      // Compared as text, the range from suffix 0 to suffix 9999 covers each number from 0 to
      // 9998, short ones such as 12 included.
      const TDataPacket rows = server->Open(
          QStringLiteral("select /*+index (a, TAB_VELMORA_MANAGER_P)*/ a.GUID from TAB_VELMORA_MANAGER a "
                         "where a.GUID between %1 and %2")
              .arg(QuotedStr(time + QLatin1Char('0')), QuotedStr(time + QStringLiteral("9999"))));
      for (const TRow &row : rows.Rows)
        if (!row.empty()) take(row[0].toString());
    } catch (const Exception &) {
      // The server is away: the station goes on weighing into its journal.
    }
  }
  // There are 9999 candidates, 0 to 9998. With at most 9998 numbers taken, at least one is left
  // for the drawing loop below to find.
  if (int(taken.size()) > kMaxRandomPart) throw Exception(QStringLiteral("本秒的称重编号已全部占用，请稍后再保存。"));

  std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> random(0, kMaxRandomPart);
  int r = random(generator);
  while (taken.count(r)) r = random(generator);
  return time + QString::number(r);
}
