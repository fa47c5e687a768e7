#include "weighing/JournalSalvage.h"

#include "platform/base/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <utility>

namespace {

struct TStatementFree {
  void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFree>;

struct TStoredRow {
  QString Key;
  QByteArray Stored;
  bool TooLarge = false;
};

// SQLite's own files beside a database, which belong to it wherever it goes.
const char *const kSidecars[] = {"-journal", "-wal", "-shm"};

// Rows in `order`, until the end or the first page that cannot be read. False when it stopped early.
bool ScanRows(sqlite3 *db, const char *rowid, const char *order, std::map<qint64, TStoredRow> &rows) {
  const QByteArray sql = QByteArray("SELECT ") + rowid + ", GUID, RECORD FROM PENDING_WEIGHING ORDER BY " + rowid +
                         " " + order;
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &raw, nullptr) != SQLITE_OK) return false;
  TStatement statement(raw);
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
    const qint64 seq = sqlite3_column_int64(raw, 0);
    if (rows.count(seq)) continue;
    TStoredRow row;
    row.Key = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 1)),
                                sqlite3_column_bytes(raw, 1));
    const int bytes = sqlite3_column_bytes(raw, 2);
    if (bytes > kJournalMaxRecordBytes)
      row.TooLarge = true;
    else
      row.Stored = QByteArray(static_cast<const char *>(sqlite3_column_blob(raw, 2)), bytes);
    rows.emplace(seq, std::move(row));
  }
  return step == SQLITE_DONE;
}

}  // namespace

TJournalSalvage SalvageJournal(sqlite3 *db, TJournalFormat format) {
  TJournalSalvage salvage;
  std::map<qint64, TStoredRow> rows;
  // A schema naming pages past a cut-off end no longer loads otherwise; nothing is written.
  sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
  // Only a table is read: a view of the same name would run whatever it says.
  sqlite3_stmt *kind = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = 'PENDING_WEIGHING'", -1, &kind, nullptr) ==
      SQLITE_OK) {
    const int step = sqlite3_step(kind);
    const bool table = step == SQLITE_ROW && sqlite3_column_type(kind, 0) == SQLITE_TEXT &&
                       QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(kind, 0))) == "table";
    sqlite3_finalize(kind);
    if (!table && (step == SQLITE_ROW || step == SQLITE_DONE)) return salvage;
  } else {
    sqlite3_finalize(kind);
  }
  // A table of another shape may still have the two columns, stored as they are (a computed
  // column would run whatever it says for each row), and every table a rowid.
  sqlite3_stmt *columns = nullptr;
  int plain = 0;
  if (sqlite3_prepare_v2(db,
                         "SELECT count(*) FROM pragma_table_xinfo('PENDING_WEIGHING') "
                         "WHERE name IN ('GUID', 'RECORD') AND hidden = 0",
                         -1, &columns, nullptr) == SQLITE_OK &&
      sqlite3_step(columns) == SQLITE_ROW)
    plain = sqlite3_column_int(columns, 0);
  sqlite3_finalize(columns);
  if (plain != 2) {
    salvage.Incomplete = true;
    return salvage;
  }
  const char *rowid = "SEQ";
  sqlite3_stmt *probe = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT SEQ FROM PENDING_WEIGHING", -1, &probe, nullptr) != SQLITE_OK) rowid = "rowid";
  sqlite3_finalize(probe);
  if (!ScanRows(db, rowid, "ASC", rows)) salvage.Incomplete = !ScanRows(db, rowid, "DESC", rows);

  std::map<QString, size_t> place;
  for (auto &[seq, row] : rows) {
    TJournalRecord record;
    if (row.TooLarge || !DecodeJournalRecord(row.Key, row.Stored, format, record)) {
      ++salvage.SetAside;
      continue;
    }
    // A table without the key's uniqueness: the last values win, in the first place.
    if (const auto found = place.find(record.Key); found != place.end()) {
      salvage.Records[found->second] = std::move(record);
    } else {
      place.emplace(record.Key, salvage.Records.size());
      salvage.Records.push_back(std::move(record));
    }
  }
  return salvage;
}

QString MoveJournalAside(const QString &fileName) {
  const QFileInfo info(fileName);
  const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-") +
                                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  QString copy = stem + QStringLiteral(".db");
  for (int n = 2; QFileInfo::exists(copy); ++n) copy = stem + QStringLiteral("-%1.db").arg(n);
  // The sidecars first: a rollback journal left under the old name would be played into the
  // new journal that takes it.
  for (const char *suffix : kSidecars) {
    const QString from = fileName + QLatin1String(suffix);
    if (QFileInfo::exists(from) && !QFile::rename(from, copy + QLatin1String(suffix)))
      throw Exception(QStringLiteral("无法将本机称重日志的附属文件 %1 改名为 %2").arg(from, copy + QLatin1String(suffix)));
  }
  QFile file(fileName);
  if (!file.rename(copy))
    throw Exception(QStringLiteral("无法将损坏的本机称重日志 %1 改名为 %2：%3").arg(fileName, copy, file.errorString()));
  return copy;
}
