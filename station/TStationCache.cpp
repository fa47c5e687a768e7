/*
 * Keeps query answers in a SQLite file so that TStationServer can repeat them while its server is
 * away. Opening ties the file to one server address and empties it when the address differs. Store
 * files a packet as a versioned byte stream under its query text; Find looks up that text and
 * turns the bytes back, so Encode and Decode must change together. Failures to open, prepare or
 * write become Exceptions through Fail.
 */
#include "station/TStationCache.h"

#include "platform/base/Exception.h"

#include <sqlite3.h>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <memory>

namespace {

// A changed layout needs a new number: Decode then treats older blobs as not stored instead of
// misreading them.
constexpr qint32 kFormat = 1;

struct TStatementDeleter {
  void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementDeleter>;

QByteArray Encode(const TDataPacket &packet) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << kFormat << qint32(packet.Fields.size());
  for (const TFieldDef &f : packet.Fields)
    out << f.Name << qint32(f.DataType) << qint32(f.Size) << f.OriginTable << f.OriginColumn << f.OriginSchema;
  out << qint64(packet.Rows.size());
  // Values follow one another without a length per row, so each row must hold exactly one value
  // per field: 2 fields and 3 rows make 6 values.
  for (const TRow &row : packet.Rows)
    for (const QVariant &value : row) out << value;
  return bytes;
}

std::optional<TDataPacket> Decode(const QByteArray &bytes) {
  QDataStream in(bytes);
  // Has to be the version Encode sets, or the QVariants may be read differently from how they were
  // written.
  in.setVersion(QDataStream::Qt_6_4);
  qint32 format = 0, fields = 0;
  in >> format >> fields;
  // Reading past the end yields 0, so an empty blob gives format 0 and is refused here. The field
  // limit also bounds the size of each row below.
  if (format != kFormat || fields < 0 || fields > 10000) return std::nullopt;
  TDataPacket packet;
  for (qint32 i = 0; i < fields; ++i) {
    TFieldDef f;
    qint32 type = 0, size = 0;
    in >> f.Name >> type >> size >> f.OriginTable >> f.OriginColumn >> f.OriginSchema;
    if (type < 0 || type > int(TFieldType::ftDateTime)) return std::nullopt;
    f.DataType = TFieldType(type);
    f.Size = size;
    packet.Fields.push_back(f);
  }
  qint64 rows = 0;
  in >> rows;
  if (rows < 0) return std::nullopt;
  for (qint64 r = 0; r < rows && in.status() == QDataStream::Ok; ++r) {
    TRow row(static_cast<size_t>(fields));
    for (QVariant &value : row) in >> value;
    packet.Rows.push_back(std::move(row));
  }
  // A row cut short is already in the packet by now, so a truncated blob is refused as a whole.
  if (in.status() != QDataStream::Ok) return std::nullopt;
  return packet;
}

}  // namespace

TStationCache::TStationCache(const QString &stationFolder, const QString &address)
    : FFileName(QDir(stationFolder).filePath(QLatin1StringView(kFileName))) {
  try {
    Open(address);
  } catch (...) {
    // The destructor does not run when the constructor throws, and SQLite can hand out a handle
    // even when opening fails, so it is closed here.
    sqlite3_close_v2(FDb);
    throw;
  }
}

void TStationCache::Open(const QString &address) {
  if (sqlite3_open_v2(QFile::encodeName(FFileName).constData(), &FDb,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("无法打开"));
  // A locked database is retried for up to 5 seconds before a statement fails as busy.
  sqlite3_busy_timeout(FDb, 5000);
  Run("PRAGMA journal_mode=WAL");
  Run("CREATE TABLE IF NOT EXISTS station_reads (command_text TEXT PRIMARY KEY, packet BLOB NOT NULL, "
      "read_at TEXT NOT NULL)");
  Run("CREATE TABLE IF NOT EXISTS station_cache_server (address TEXT NOT NULL)");
  // A cache of another server's rows would let the station weigh with trucks not its own.
  TStatement select;
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "SELECT address FROM station_cache_server", -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("无法读取"));
  select.reset(raw);
  // A new file has no address row yet, so it counts as different and gets its address below.
  const bool same = sqlite3_step(raw) == SQLITE_ROW &&
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0))) == address;
  // Finalized now so that the read has ended before the write transaction begins.
  select.reset();
  if (!same) {
    // Clearing the reads and naming the new server commit together. If a step throws, the
    // constructor closes the connection and SQLite rolls back.
    Run("BEGIN IMMEDIATE");
    Run("DELETE FROM station_reads");
    Run("DELETE FROM station_cache_server");
    TStatement insert;
    if (sqlite3_prepare_v2(FDb, "INSERT INTO station_cache_server (address) VALUES (?1)", -1, &raw, nullptr) != SQLITE_OK)
      Fail(QStringLiteral("无法写入"));
    insert.reset(raw);
    const QByteArray text = address.toUtf8();
    sqlite3_bind_text(raw, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("无法写入"));
    insert.reset();
    Run("COMMIT");
  }
}

TStationCache::~TStationCache() { sqlite3_close_v2(FDb); }

bool TStationCache::Exists(const QString &stationFolder, const QString &address) {
  const QString file = QDir(stationFolder).filePath(QLatin1StringView(kFileName));
  // Checked first because the constructor would create a missing file.
  if (!QFileInfo(file).isFile()) return false;
  try {
    const TStationCache cache(stationFolder, address);
    // Opening for another address empties the cache, which leaves no oldest read and so gives
    // false.
    return cache.OldestRead().isValid();
  } catch (const Exception &) {
    return false;
  }
}

void TStationCache::Store(const QString &commandText, const TDataPacket &packet) {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb,
                         "INSERT OR REPLACE INTO station_reads (command_text, packet, read_at) VALUES (?1, ?2, ?3)", -1,
                         &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("无法写入"));
  const TStatement statement(raw);
  // The time is stored as fixed-width ISO text because OldestRead takes its minimum as text: on
  // one day, "T09:59:00" sorts before "T10:00:00".
  const QByteArray text = commandText.toUtf8(), bytes = Encode(packet),
                   now = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
  sqlite3_bind_text(raw, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(raw, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 3, now.constData(), int(now.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Fail(QStringLiteral("无法写入"));
}

std::optional<TDataPacket> TStationCache::Find(const QString &commandText) const {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "SELECT packet FROM station_reads WHERE command_text = ?1", -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("无法读取"));
  const TStatement statement(raw);
  const QByteArray text = commandText.toUtf8();
  sqlite3_bind_text(raw, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
  // No row and a blob that Decode refuses look the same to the caller: nothing stored.
  if (sqlite3_step(raw) != SQLITE_ROW) return std::nullopt;
  return Decode(QByteArray(static_cast<const char *>(sqlite3_column_blob(raw, 0)), sqlite3_column_bytes(raw, 0)));
}

QDateTime TStationCache::OldestRead() const {
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(FDb, "SELECT min(read_at) FROM station_reads", -1, &raw, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("无法读取"));
  const TStatement statement(raw);
  // min() over an empty table still returns one row, holding NULL, so the column type has to be
  // checked too.
  if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 0) == SQLITE_NULL) return {};
  return QDateTime::fromString(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0))),
                               Qt::ISODate);
}

void TStationCache::Run(const char *sql) const {
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(QStringLiteral("无法写入"));
}

void TStationCache::Fail(const QString &what) const {
  // FDb is null when SQLite could not even allocate a handle, and then there is no message to
  // fetch.
  const QString message = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString();
  throw Exception(QStringLiteral("站点缓存 %1 %2：%3").arg(QDir::toNativeSeparators(FFileName), what, message));
}
