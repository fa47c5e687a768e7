/*
 * Keeps weighing records in one SQLite table, keyed by GUID and read back in the order of SEQ. The
 * constructor opens the file and Prepare checks it before changing anything; damage found there is
 * thrown as TDamage and leads to Recover, which builds a new journal beside the old file and swaps
 * the two. After that, Write, ReKey and Remove work on a file whose records all carry checksums,
 * which Records relies on when decoding. Fail turns SQLite's error state into the operator's
 * message.
 */
#include "weighing/TWeighingJournal.h"

#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "weighing/JournalSalvage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace {

struct TStatementFree {
  void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFree>;

// As SQLite keeps it in its schema; a table of any other shape is not ours.
constexpr char kTableSql[] = "CREATE TABLE PENDING_WEIGHING (SEQ INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "GUID TEXT NOT NULL UNIQUE, RECORD BLOB NOT NULL)";
constexpr int kFormat = int(TJournalFormat::Checksummed);
const char *const kSidecars[] = {"", "-journal", "-wal", "-shm"};

// Extended codes carry details above the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff is 11,
// SQLITE_CORRUPT. Busy or disk full is not damage and must not start a recovery.
bool IsDamage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

void RemoveWithSidecars(const QString &fileName) {
  for (const char *suffix : kSidecars) QFile::remove(fileName + QLatin1String(suffix));
}

QString Text(sqlite3_stmt *statement, int column) {
  return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                           sqlite3_column_bytes(statement, column));
}

// WeighingJournal.db becomes WeighingJournal.recovering.db in the same folder. The constructor
// looks for this very name to finish an interrupted recovery.
QString RecoveringName(const QString &fileName) {
  const QFileInfo info(fileName);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".recovering.db"));
}

}  // namespace

// The file is damaged: why, and how its records are stored.
struct TWeighingJournal::TDamage {
  QString Cause;
  TJournalFormat Format = TJournalFormat::Checksummed;
};

// A throwing constructor gets no destructor call, so the outer catch closes the database itself.
// It also covers exceptions thrown by Recover.
TWeighingJournal::TWeighingJournal(const QString &fileName) : FFileName(fileName) {
  // A recovery cut short after the damaged file was moved aside: its new journal is whole.
  if (!QFileInfo::exists(fileName) && QFileInfo::exists(RecoveringName(fileName)))
    QFile::rename(RecoveringName(fileName), fileName);
  // Taken after the rename above, so a journal just put back counts as existing and is not deleted
  // when opening fails.
  const bool existed = QFileInfo::exists(fileName);
  try {
    Open();
    try {
      Prepare();
    } catch (const TDamage &damage) {
      Recover(damage);
    }
  } catch (...) {
    Close();
    // A journal that could not even be made leaves nothing behind.
    if (!existed) RemoveWithSidecars(fileName);
    throw;
  }
}

TWeighingJournal::~TWeighingJournal() { Close(); }

QString TWeighingJournal::DefaultFileName() { return StationPath(QStringLiteral("WeighingJournal.db")); }

void TWeighingJournal::Open() {
  if (sqlite3_open_v2(FFileName.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const QString message = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString();
    Close();
    throw Exception(QStringLiteral("无法打开本机称重日志 %1：%2").arg(FFileName, message));
  }
  // Two windows of one station folder may write at the same moment.
  sqlite3_busy_timeout(FDb, 15000);
  // A file made by someone else decides nothing: no value larger than a record can hold, and
  // no function of its schema with side effects.
  sqlite3_limit(FDb, SQLITE_LIMIT_LENGTH, int(kJournalMaxRecordBytes + 64 * 1024));
  sqlite3_exec(FDb, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
}

// Closing a null handle does nothing, so a second call is harmless. Statements must be finalized
// first, or sqlite3_close refuses and the file stays open.
void TWeighingJournal::Close() {
  sqlite3_close(FDb);
  FDb = nullptr;
}

// Works in three stages: look at the schema, check and decode the records, then write. The query
// lambda captures format by reference, so a TDamage it throws carries the format known at that
// moment, which Recover hands to SalvageJournal.
void TWeighingJournal::Prepare() {
  TJournalFormat format = TJournalFormat::Checksummed;
  // Reading only, until the file is known to be ours and whole: a damaged file is kept as found.
  const auto query = [&](const char *sql, const std::function<void(sqlite3_stmt *)> &row) {
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &raw, nullptr) != SQLITE_OK) {
      if (IsDamage(sqlite3_errcode(FDb))) throw TDamage{QString::fromUtf8(sqlite3_errmsg(FDb)), format};
      Fail(QStringLiteral("读取"));
    }
    TStatement statement(raw);
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) row(raw);
    if (step != SQLITE_DONE) {
      if (IsDamage(step)) throw TDamage{QString::fromUtf8(sqlite3_errmsg(FDb)), format};
      Fail(QStringLiteral("读取"));
    }
  };
  int version = 0;
  query("PRAGMA user_version", [&](sqlite3_stmt *s) { version = sqlite3_column_int(s, 0); });
  // Version 0 is SQLite's default, so it stands both for a file just created and for one whose
  // records have no checksums.
  format = version == 0 ? TJournalFormat::Unchecked : TJournalFormat::Checksummed;
  QString tableSql;
  bool hasTable = false;
  // The objects SQLite makes for UNIQUE and AUTOINCREMENT have names starting with sqlite_ and are
  // not counted. The underscore is escaped because LIKE takes it as any character.
  int others = 0;
  // The journal holds its table and SQLite's own objects, nothing else (a view or trigger
  // of someone else's would run in our queries).
  query("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
        [&](sqlite3_stmt *s) {
          if (Text(s, 0) == QLatin1String("table") && Text(s, 1) == QLatin1String("PENDING_WEIGHING")) {
            hasTable = true;
            tableSql = Text(s, 2);
          } else {
            ++others;
          }
        });
  // No table, no other object and version 0 is an empty new file, which passes and gets its table
  // below.
  if (!hasTable && (others > 0 || version != 0))
    throw TDamage{QStringLiteral("文件中没有称重日志的表"), format};
  if (others > 0) throw TDamage{QStringLiteral("文件中有不属于称重日志的内容"), format};
  // The comparison is by exact text, and the same constant creates the table: changing even a
  // space in kTableSql would make existing journals count as damaged.
  if (hasTable && tableSql != QLatin1String(kTableSql)) throw TDamage{QStringLiteral("称重日志的表结构不符"), format};
  if (version > kFormat) throw TDamage{QStringLiteral("未知的格式版本 %1").arg(version), format};

  std::vector<TJournalRecord> records;
  if (hasTable) {
    QString check;
    query("PRAGMA quick_check(1)", [&](sqlite3_stmt *s) { check = Text(s, 0); });
    if (check != QLatin1String("ok")) throw TDamage{check, format};
    int failed = 0;
    query("SELECT GUID, RECORD FROM PENDING_WEIGHING ORDER BY SEQ", [&](sqlite3_stmt *s) {
      TJournalRecord record;
      const QByteArray stored(static_cast<const char *>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
      if (DecodeJournalRecord(Text(s, 0), stored, format, record))
        records.push_back(std::move(record));
      else
        ++failed;
    });
    if (failed > 0) throw TDamage{QStringLiteral("%1条记录未通过校验").arg(failed), format};
  }

  // Both settings have to come before BEGIN, since SQLite does not change them inside a
  // transaction, and before the early return, since synchronous belongs to the connection and is
  // not stored in the file.
  Run("PRAGMA journal_mode=DELETE", QStringLiteral("写入"));
  Run("PRAGMA synchronous=FULL", QStringLiteral("写入"));
  if (hasTable && version == kFormat) return;
  // A new journal, or one of the first stations' whose records get their checksums: at once.
  Run("BEGIN IMMEDIATE", QStringLiteral("写入"));
  // Table, re-encoded records and version number are committed together, so a crash in between
  // leaves the old version with the old records, and the next opening starts over.
  try {
    if (!hasTable) Run(kTableSql, QStringLiteral("写入"));
    if (!records.empty()) {
      sqlite3_stmt *raw = nullptr;
      if (sqlite3_prepare_v2(FDb, "UPDATE PENDING_WEIGHING SET RECORD = ?2 WHERE GUID = ?1", -1, &raw, nullptr) !=
          SQLITE_OK)
        Fail(QStringLiteral("写入"));
      TStatement statement(raw);
      for (const TJournalRecord &record : records) {
        const QByteArray key = record.Key.toUtf8(), blob = EncodeJournalRecord(record);
        sqlite3_bind_text(raw, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(raw, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("写入"));
        sqlite3_reset(raw);
      }
    }
    // Has to agree with kFormat: a lower number would repeat this rewriting at each opening, a
    // higher one would be taken for an unknown version.
    Run("PRAGMA user_version=1", QStringLiteral("写入"));
    Run("COMMIT", QStringLiteral("写入"));
  } catch (...) {
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Salvaging needs the open database; then it is closed, because the file is about to be renamed.
// If the program stops between the two renames, only the finished recovering file is left, and the
// constructor renames it at the next opening.
void TWeighingJournal::Recover(const TDamage &damage) {
  const TJournalSalvage salvage = SalvageJournal(FDb, damage.Format);
  Close();
  // The new journal is made whole under a name of its own before anything is moved, so a
  // full disk or a folder that cannot be written leaves the damaged file where it was.
  const QString building = RecoveringName(FFileName);
  RemoveWithSidecars(building);
  // The local journal lives only in this block, so its file is closed before the rename, and on an
  // exception before the removal.
  try {
    TWeighingJournal fresh(building);
    fresh.WriteAll(salvage.Records);
  } catch (const Exception &e) {
    RemoveWithSidecars(building);
    throw Exception(QStringLiteral("本机称重日志 %1 已损坏（%2），但无法建立新的日志，原文件未作改动。\n%3")
                        .arg(FFileName, damage.Cause, e.Message()));
  }
  const QString copy = MoveJournalAside(FFileName);
  QFile made(building);
  if (!made.rename(FFileName))
    throw Exception(QStringLiteral("本机称重日志 %1 已损坏，已改名为 %2，但新的日志 %3 无法改名为 %1：%4")
                        .arg(FFileName, copy, building, made.errorString()));
  Open();
  try {
    Prepare();
  } catch (const TDamage &again) {
    // A second damage ends as an Exception instead of another Recover, so opening cannot go round
    // in circles.
    throw Exception(QStringLiteral("本机称重日志 %1 恢复后仍无法使用：%2").arg(FFileName, again.Cause));
  }
  // Set last, so Recovery() reports only a new journal that has been opened and checked.
  FRecovery = TJournalRecovery{damage.Cause, copy, int(salvage.Records.size()), salvage.SetAside, salvage.Incomplete};
}

QString TWeighingJournal::RecoveryNotice() const {
  if (!FRecovery) return QString();
  QString text = QStringLiteral("详细：本机称重日志已损坏（%1），损坏的文件已改名保留为 %2。已从中恢复%3条称重记录到新的日志中")
                     .arg(FRecovery->Cause, FRecovery->DamagedCopy)
                     .arg(FRecovery->Recovered);
  if (FRecovery->SetAside > 0)
    text += QStringLiteral("；%1条记录未通过校验，未恢复，保留在损坏的文件中").arg(FRecovery->SetAside);
  if (FRecovery->Incomplete) text += QStringLiteral("；文件中有无法读取的部分，也保留在损坏的文件中");
  return text + QStringLiteral("。");
}

// Reads the connection's error state, so it must be called right after the failing call, before
// another SQLite call such as the ROLLBACK replaces it.
void TWeighingJournal::Fail(const QString &what) const {
  const int code = sqlite3_errcode(FDb) & 0xff;
  const QString message = QString::fromUtf8(sqlite3_errmsg(FDb));
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    throw Exception(QStringLiteral("本机称重日志 %1 正被其他程序使用，无法%2，请关闭使用它的程序后再试（%3）")
                        .arg(FFileName, what, message));
  if (code == SQLITE_FULL)
    throw Exception(QStringLiteral("本机称重日志 %1 所在的磁盘空间已满，无法%2，请清理磁盘后再试（%3）")
                        .arg(FFileName, what, message));
  throw Exception(QStringLiteral("本机称重日志 %1 %2失败：%3").arg(FFileName, what, message));
}

void TWeighingJournal::Run(const char *sql, const QString &what) const {
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
}

// Write opens no transaction of its own, so its inserts join this one: all records arrive or none.
void TWeighingJournal::WriteAll(const std::vector<TJournalRecord> &records) {
  if (records.empty()) return;
  Run("BEGIN IMMEDIATE", QStringLiteral("写入"));
  try {
    for (const TJournalRecord &record : records) Write(record);
    Run("COMMIT", QStringLiteral("写入"));
  } catch (...) {
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

QByteArray TWeighingJournal::Stored(const TJournalRecord &record) const {
  const QByteArray blob = EncodeJournalRecord(record);
  // What would be set aside as damaged when read is not written.
  if (record.Key.isEmpty() || record.Key.size() > kJournalMaxKeyLength ||
      record.Values.size() > size_t(kJournalMaxFields) || blob.size() > kJournalMaxRecordBytes)
    throw Exception(QStringLiteral("称重记录 %1 超出本机称重日志的记录大小限制，无法写入 %2").arg(record.Key, FFileName));
  return blob;
}

// Called alone, the statement is its own transaction, committed when the step returns SQLITE_DONE.
// On a known GUID only RECORD changes: with A, B, C at SEQ 1, 2, 3, writing A again leaves it
// first.
void TWeighingJournal::Write(const TJournalRecord &record) {
  // An upsert keeps the record's first place in the order.
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb,
                         "INSERT INTO PENDING_WEIGHING (GUID, RECORD) VALUES (?1, ?2) "
                         "ON CONFLICT (GUID) DO UPDATE SET RECORD = excluded.RECORD",
                         -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("写入"));
  TStatement statement(raw);
  const QByteArray key = record.Key.toUtf8(), blob = Stored(record);
  sqlite3_bind_text(raw, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(raw, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("写入"));
}

// The update leaves SEQ alone, so the record keeps its place. If the new key already belongs to
// another row, the UNIQUE constraint makes the step fail and nothing changes.
void TWeighingJournal::ReKey(const QString &oldKey, const TJournalRecord &record) {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "UPDATE PENDING_WEIGHING SET GUID = ?1, RECORD = ?2 WHERE GUID = ?3", -1, &raw,
                         nullptr) != SQLITE_OK)
    Fail(QStringLiteral("写入"));
  TStatement statement(raw);
  // The checksum covers the key: the record is stored anew under it.
  const QByteArray key = record.Key.toUtf8(), blob = Stored(record), old = oldKey.toUtf8();
  sqlite3_bind_text(raw, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(raw, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 3, old.constData(), int(old.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("写入"));
  if (sqlite3_changes(FDb) == 0) Write(record);
}

void TWeighingJournal::Remove(const QStringList &keys) {
  if (keys.isEmpty()) return;
  // IMMEDIATE takes the write lock at once, so waiting for another window happens here and not
  // halfway through the deletions.
  Run("BEGIN IMMEDIATE", QStringLiteral("删除"));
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
    // This is the unique_ptr's reset, which finalizes the statement before the commit, not
    // sqlite3_reset.
    statement.reset();
    Run("COMMIT", QStringLiteral("删除"));
  } catch (...) {
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// A record that fails its checksum here is an error and starts no recovery, which runs only at
// opening. The exception also discards the records already read, so the caller gets the full list
// or nothing.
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
    const QByteArray stored(static_cast<const char *>(sqlite3_column_blob(raw, 1)), sqlite3_column_bytes(raw, 1));
    if (!DecodeJournalRecord(Text(raw, 0), stored, TJournalFormat::Checksummed, record))
      throw Exception(QStringLiteral("本机称重日志 %1 中的记录 %2 已损坏").arg(FFileName, Text(raw, 0)));
    records.push_back(std::move(record));
  }
  if (step != SQLITE_DONE) Fail(QStringLiteral("读取"));
  return records;
}

// Counts rows without decoding them, so a record that Records would refuse is counted too.
int TWeighingJournal::Count() const {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "SELECT count(*) FROM PENDING_WEIGHING", -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("读取"));
  TStatement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) Fail(QStringLiteral("读取"));
  return sqlite3_column_int(raw, 0);
}
