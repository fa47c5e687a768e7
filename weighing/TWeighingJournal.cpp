#include "weighing/TWeighingJournal.h"

#include "host/StationFolder.h"
#include "platform/base/Exception.h"

#include <QDataStream>
#include <QIODevice>

#include <sqlite3.h>

#include <memory>

namespace {

struct TStatementFree {
  void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFree>;

// Values go through Qt's own serialisation, so every type and every byte of a text comes back.
QByteArray Encode(const TJournalRecord &record) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << qint32(record.Values.size());
  for (const auto &[name, value] : record.Values) out << name << value;
  return bytes;
}

bool Decode(const QByteArray &bytes, TJournalRecord &record) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_4);
  qint32 count = 0;
  in >> count;
  for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
    QString name;
    QVariant value;
    in >> name >> value;
    record.Values.emplace_back(name, value);
  }
  return in.status() == QDataStream::Ok && count >= 0;
}

}  // namespace

TWeighingJournal::TWeighingJournal(const QString &fileName) : FFileName(fileName) {
  if (sqlite3_open_v2(fileName.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const QString message = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString();
    sqlite3_close(FDb);
    FDb = nullptr;
    throw Exception(QStringLiteral("无法打开本机称重日志 %1：%2").arg(fileName, message));
  }
  // Two windows of one station folder may write at the same moment.
  sqlite3_busy_timeout(FDb, 15000);
  try {
    Run("PRAGMA journal_mode=DELETE");
    Run("PRAGMA synchronous=FULL");
    Run("CREATE TABLE IF NOT EXISTS PENDING_WEIGHING (SEQ INTEGER PRIMARY KEY AUTOINCREMENT, "
        "GUID TEXT NOT NULL UNIQUE, RECORD BLOB NOT NULL)");
  } catch (...) {
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
}

TWeighingJournal::~TWeighingJournal() { sqlite3_close(FDb); }

QString TWeighingJournal::DefaultFileName() { return StationPath(QStringLiteral("WeighingJournal.db")); }

void TWeighingJournal::Fail(const QString &what) const {
  throw Exception(QStringLiteral("本机称重日志 %1 %2失败：%3").arg(FFileName, what, QString::fromUtf8(sqlite3_errmsg(FDb))));
}

void TWeighingJournal::Run(const char *sql) const {
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(QStringLiteral("写入"));
}

void TWeighingJournal::Write(const TJournalRecord &record) {
  // An upsert keeps the record's first place in the order.
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb,
                         "INSERT INTO PENDING_WEIGHING (GUID, RECORD) VALUES (?1, ?2) "
                         "ON CONFLICT (GUID) DO UPDATE SET RECORD = excluded.RECORD",
                         -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("写入"));
  TStatement statement(raw);
  const QByteArray key = record.Key.toUtf8(), blob = Encode(record);
  sqlite3_bind_text(raw, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(raw, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("写入"));
}

void TWeighingJournal::ReKey(const QString &oldKey, const TJournalRecord &record) {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "UPDATE PENDING_WEIGHING SET GUID = ?1, RECORD = ?2 WHERE GUID = ?3", -1, &raw,
                         nullptr) != SQLITE_OK)
    Fail(QStringLiteral("写入"));
  TStatement statement(raw);
  const QByteArray key = record.Key.toUtf8(), blob = Encode(record), old = oldKey.toUtf8();
  sqlite3_bind_text(raw, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(raw, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 3, old.constData(), int(old.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("写入"));
  if (sqlite3_changes(FDb) == 0) Write(record);
}

void TWeighingJournal::Remove(const QStringList &keys) {
  if (keys.isEmpty()) return;
  Run("BEGIN IMMEDIATE");
  try {
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(FDb, "DELETE FROM PENDING_WEIGHING WHERE GUID = ?1", -1, &raw, nullptr) != SQLITE_OK)
      Fail(QStringLiteral("删除"));
    TStatement statement(raw);
    for (const QString &key : keys) {
      const QByteArray text = key.toUtf8();
      sqlite3_bind_text(raw, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("删除"));
      sqlite3_reset(raw);
    }
    statement.reset();
    Run("COMMIT");
  } catch (...) {
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<TJournalRecord> TWeighingJournal::Records() const {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "SELECT GUID, RECORD FROM PENDING_WEIGHING ORDER BY SEQ", -1, &raw, nullptr) !=
      SQLITE_OK)
    Fail(QStringLiteral("读取"));
  TStatement statement(raw);
  std::vector<TJournalRecord> records;
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
    TJournalRecord record;
    record.Key = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)),
                                   sqlite3_column_bytes(raw, 0));
    const QByteArray blob(static_cast<const char *>(sqlite3_column_blob(raw, 1)), sqlite3_column_bytes(raw, 1));
    if (!Decode(blob, record))
      throw Exception(QStringLiteral("本机称重日志 %1 中的记录 %2 已损坏").arg(FFileName, record.Key));
    records.push_back(std::move(record));
  }
  if (step != SQLITE_DONE) Fail(QStringLiteral("读取"));
  return records;
}

int TWeighingJournal::Count() const {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "SELECT count(*) FROM PENDING_WEIGHING", -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("读取"));
  TStatement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) Fail(QStringLiteral("读取"));
  return sqlite3_column_int(raw, 0);
}
