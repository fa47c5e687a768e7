#include "tools/admin/TServerSchema.h"

#include "platform/base/Exception.h"

#include <algorithm>
#include <utility>

namespace {

using TEngine = TSqlServer::TEngine;

// Column kinds, written per engine: DATE columns hold 'YYYY-MM-DD HH:MM:SS' text in SQLite.
QString Text(TEngine e, int width) {
  return (e == TEngine::Sqlite ? QStringLiteral("VARCHAR(%1)") : QStringLiteral("varchar(%1)")).arg(width);
}
QString Number(TEngine e) { return e == TEngine::Sqlite ? QStringLiteral("REAL") : QStringLiteral("double precision"); }
QString Integer(TEngine e) { return e == TEngine::Sqlite ? QStringLiteral("INTEGER") : QStringLiteral("integer"); }
QString DateTime(TEngine e) { return e == TEngine::Sqlite ? QStringLiteral("DATE") : QStringLiteral("timestamp(0)"); }

QStringList Version1(TEngine e) {
  const QString site = Text(e, 100);
  return {
      QStringLiteral("CREATE TABLE TAB_SITE (SITE_CODE %1 NOT NULL, SITE_NAME %2 NOT NULL, "
                     "SUPERIOR_SITE %2)")
          .arg(Text(e, 20), site),
      QStringLiteral("CREATE UNIQUE INDEX TAB_SITE_P ON TAB_SITE (SITE_CODE)"),
      QStringLiteral("CREATE UNIQUE INDEX TAB_SITE_U1 ON TAB_SITE (SITE_NAME)"),

      QStringLiteral("CREATE TABLE TAB_TRUCK_WEIGHT (TRUCK_NUMBER %1 NOT NULL, TRUCK_NAME %2, "
                     "TRUCK_MAN %3, TRUCK_PHONE %3, OWNER_SITE %2, OWNER_CENTER %2, ORIG_WEIGHT %4, "
                     "UNITPRICE %4, TRUCK_BARCODE %3, TRUCK_TODATE %5, TRUCK_TODATEEND %5)")
          .arg(Text(e, 20), site, Text(e, 50), Number(e), DateTime(e)),
      QStringLiteral("CREATE UNIQUE INDEX TAB_TRUCK_WEIGHT_P ON TAB_TRUCK_WEIGHT (TRUCK_NUMBER)"),
      QStringLiteral("CREATE INDEX TAB_TRUCK_WEIGHT_I1 ON TAB_TRUCK_WEIGHT (OWNER_CENTER)"),

      QStringLiteral("CREATE TABLE TAB_VELMORA_MANAGER (GUID %1 NOT NULL, OPTTIME %2, OPTSITE %3, "
                     "OPTMAN %4, CENTER_SITE %5, TRUCK_NUMBER %5, TRUCK_MAN %4, TRUCK_PHONE %4, "
                     "OWNER_SITE %3, REAL_WEIGHT %6, ORIG_WEIGHT %6, WEIGHT %6, WEIGHT_FEE %6, "
                     "UNITPRICE %6, PIC_PATH1 %7, PIC_PATH2 %7, REGISTER_DATE %2)")
          .arg(Text(e, 20), DateTime(e), site, Text(e, 50), Text(e, 20), Number(e), Text(e, 255)),
      QStringLiteral("CREATE UNIQUE INDEX TAB_VELMORA_MANAGER_P ON TAB_VELMORA_MANAGER (GUID)"),
      QStringLiteral("CREATE INDEX TAB_VELMORA_MANAGER_I1 ON TAB_VELMORA_MANAGER (OPTTIME)"),
      // The period queries filter one site over a time range: by entry site, by owning site.
      QStringLiteral("CREATE INDEX TAB_VELMORA_MANAGER_I2 ON TAB_VELMORA_MANAGER (OPTSITE, OPTTIME)"),
      QStringLiteral("CREATE INDEX TAB_VELMORA_MANAGER_I3 ON TAB_VELMORA_MANAGER (OWNER_SITE, OPTTIME)"),

      QStringLiteral("CREATE TABLE TAB_Pic_Computer (COMPUTER_NAME %1, COMPUTER_ID %2 NOT NULL, "
                     "BL_USER %3, FTPADDRESS %4, FTPUSER %4, FTPPASSWORD %4, FTPPORT %4, "
                     "FTPMAXFILESIZE %4, FTPDIR %4)")
          .arg(Text(e, 100), Text(e, 50), Integer(e), Text(e, 512)),
      QStringLiteral("CREATE UNIQUE INDEX TAB_PIC_COMPUTER_P ON TAB_Pic_Computer (COMPUTER_ID)"),

      QStringLiteral("CREATE TABLE tab_share_set (SHARE_NAME %1 NOT NULL, SHARE_VALUE %2)")
          .arg(Text(e, 100), Text(e, 1000)),
      QStringLiteral("CREATE UNIQUE INDEX TAB_SHARE_SET_P ON tab_share_set (SHARE_NAME)"),
  };
}

// Oracle's to_date keeps the time of day, pg_catalog's does not; nvl must accept a float
// column with an integer default. Ours stand before pg_catalog on the session's search path
// (TPostgresServer), whether or not orafce is installed, and need no superuser.
const QStringList kPostgresFunctions = {
    QStringLiteral("CREATE SCHEMA IF NOT EXISTS velmora_ora"),
    // Read in UTC and handed back without a zone, the result depends on the arguments alone:
    // immutable, so the planner folds the period bounds into constants for the index.
    QStringLiteral("CREATE OR REPLACE FUNCTION velmora_ora.to_date(text, text) RETURNS timestamp(0) "
                   "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE SET TimeZone = 'UTC' "
                   "AS $$ SELECT pg_catalog.to_timestamp($1, $2)::timestamp(0) $$"),
    QStringLiteral("CREATE OR REPLACE FUNCTION velmora_ora.to_date(text) RETURNS timestamp(0) "
                   "LANGUAGE sql STABLE STRICT PARALLEL SAFE AS $$ SELECT $1::timestamp(0) $$"),
    QStringLiteral("CREATE OR REPLACE FUNCTION velmora_ora.nvl(anycompatible, anycompatible) "
                   "RETURNS anycompatible LANGUAGE sql IMMUTABLE PARALLEL SAFE "
                   "AS $$ SELECT coalesce($1, $2) $$"),
};

// SQLite holds date-times as text and compares them as text, so a date-time written in
// another form ('2024-01-01', 'T' between date and time) would miss every comparison with
// the form the resolver and to_date give. Every form SQLite reads is rewritten to
// 'YYYY-MM-DD HH:MM:SS' as it is written, and a text that is no date-time is refused.
// Only built-in functions: stations write trucks with plain SQL from other programs too.
struct TDateColumns {
  const char *Table;
  QStringList Columns;
};

QString Canonical(const QString &value) {
  return QStringLiteral("datetime(julianday(substr(%1, 1, 19)))").arg(value);
}

// A date first, its fields in range: SQLite reads '2024-02-30' and '24:00' as given and
// only the round trip through a day number shows them out of range. The year 0000 SQLite
// takes is none for the station (nor for PostgreSQL): it would read back as empty.
QString IsDateTime(const QString &value) {
  return QStringLiteral("(typeof(%1) = 'text' AND %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' "
                        "AND substr(%1, 1, 4) <> '0000' AND datetime(substr(%1, 1, 19)) = %2)")
      .arg(value, Canonical(value));
}

const char *const kDateEvents[] = {"INSERT", "UPDATE"};

QString TriggerEvent(const TDateColumns &t, const char *event) {
  const QString table = QLatin1String(t.Table);
  return QLatin1String(event) == QLatin1String("INSERT")
             ? QStringLiteral("AFTER INSERT ON %1").arg(table)
             : QStringLiteral("AFTER UPDATE OF %1 ON %2").arg(t.Columns.join(QStringLiteral(", ")), table);
}

// The trigger refusing a text that is no date-time.
QString DateCheckTrigger(const TDateColumns &t, const char *event) {
  QStringList refused;
  for (const QString &c : t.Columns) {
    const QString value = QStringLiteral("NEW.") + c;
    refused << QStringLiteral("(%1 IS NOT NULL AND NOT coalesce(%2, 0))").arg(value, IsDateTime(value));
  }
  return QStringLiteral("CREATE TRIGGER %1_DATE_CHECK_%2 %3 WHEN %4 BEGIN SELECT RAISE(ABORT, "
                        "'%1：%5 必须是日期时间 YYYY-MM-DD HH:MM:SS（或 YYYY-MM-DD）'); END")
      .arg(QLatin1String(t.Table), QLatin1String(event).left(1), TriggerEvent(t, event),
           refused.join(QStringLiteral(" OR ")), t.Columns.join(QStringLiteral("、")));
}

const TDateColumns kDateTables[] = {
    {"TAB_TRUCK_WEIGHT", {QStringLiteral("TRUCK_TODATE"), QStringLiteral("TRUCK_TODATEEND")}},
    {"TAB_VELMORA_MANAGER", {QStringLiteral("OPTTIME"), QStringLiteral("REGISTER_DATE")}},
};

QStringList SqliteDateTimes() {
  QStringList statements;
  for (const TDateColumns &t : kDateTables) {
    const QString table = QLatin1String(t.Table);
    // Rows written before are brought to the one form; a value that cannot be read is left
    // as it is (it reads as empty) rather than lost.
    for (const QString &c : t.Columns)
      statements << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 AND %2 <> %3")
                        .arg(table, c, Canonical(c), IsDateTime(c));
    for (const char *event : kDateEvents) {
      QStringList changed, sets;
      for (const QString &c : t.Columns) {
        const QString value = QStringLiteral("NEW.") + c;
        changed << QStringLiteral("%1 IS NOT %2").arg(value, Canonical(value));
        sets << QStringLiteral("%1 = coalesce(%2, %1)").arg(c, Canonical(c));
      }
      statements << DateCheckTrigger(t, event);
      statements << QStringLiteral("CREATE TRIGGER %1_DATE_FORM_%2 %3 WHEN %4 BEGIN UPDATE %1 SET %5 "
                                   "WHERE rowid = NEW.rowid; END")
                        .arg(table, QLatin1String(event).left(1), TriggerEvent(t, event),
                             changed.join(QStringLiteral(" OR ")), sets.join(QStringLiteral(", ")));
    }
  }
  return statements;
}

// Databases made before the year 0000 was refused get the checks that refuse it.
QStringList SqliteYearZeroRefused() {
  QStringList statements;
  for (const TDateColumns &t : kDateTables)
    for (const char *event : kDateEvents)
      statements << QStringLiteral("DROP TRIGGER IF EXISTS %1_DATE_CHECK_%2").arg(QLatin1String(t.Table), QLatin1String(event).left(1))
                 << DateCheckTrigger(t, event);
  return statements;
}

// The evidence of the weighings: signed, chained records, append-only on both engines (the
// station's role needs INSERT and SELECT only), and the stations' public keys, kept as they
// were registered. Values are the texts they were signed as.
QStringList Evidence(TEngine e) {
  const QString text = e == TEngine::Sqlite ? QStringLiteral("TEXT") : QStringLiteral("text");
  QStringList statements = {
      QStringLiteral("CREATE TABLE TAB_VELMORA_STATION (STATION_ID %1 NOT NULL, SITE_CODE %2, PUBLIC_KEY %1 NOT NULL, "
                     "REGISTERED_AT %3)")
          .arg(Text(e, 64), Text(e, 20), DateTime(e)),
      QStringLiteral("CREATE UNIQUE INDEX TAB_VELMORA_STATION_P ON TAB_VELMORA_STATION (STATION_ID)"),
      QStringLiteral("CREATE TABLE TAB_VELMORA_EVIDENCE (STATION_ID %1 NOT NULL, SEQ %2 NOT NULL, SITE_CODE %3, "
                     "EVENT %3, SERVER_TIME %3, STATION_TIME %3, OPTMAN %4, GUID %3, TRUCK_NUMBER %3, "
                     "CENTER_SITE %3, REAL_WEIGHT %4, ORIG_WEIGHT %4, WEIGHT %4, WEIGHT_FEE %4, GROSS_SOURCE %3, "
                     "STABLE %3, STABLE_MS %3, RAW_FRAME %5, PICTURES %5, CHANGES %5, REASON %5, PREV_HASH %1, "
                     "HASH %1 NOT NULL, SIGNATURE %6 NOT NULL)")
          .arg(Text(e, 64), e == TEngine::Sqlite ? QStringLiteral("INTEGER") : QStringLiteral("bigint"), Text(e, 20),
               Text(e, 50), text, Text(e, 128)),
      QStringLiteral("CREATE UNIQUE INDEX TAB_VELMORA_EVIDENCE_P ON TAB_VELMORA_EVIDENCE (STATION_ID, SEQ)"),
      QStringLiteral("CREATE INDEX TAB_VELMORA_EVIDENCE_I1 ON TAB_VELMORA_EVIDENCE (GUID)"),
  };
  const QString refused = QStringLiteral("审计记录只能追加，不能修改或删除");
  const QString keyRefused = QStringLiteral("站点公钥登记后不能修改或删除");
  if (e == TEngine::Sqlite) {
    for (const auto &[table, message] : {std::pair{QStringLiteral("TAB_VELMORA_EVIDENCE"), refused},
                                         std::pair{QStringLiteral("TAB_VELMORA_STATION"), keyRefused}})
      for (const char *event : {"UPDATE", "DELETE"})
        statements << QStringLiteral("CREATE TRIGGER %1_NO_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, '%3'); END")
                          .arg(table, QLatin1String(event), message);
    return statements;
  }
  for (const auto &[table, message] : {std::pair{QStringLiteral("TAB_VELMORA_EVIDENCE"), refused},
                                       std::pair{QStringLiteral("TAB_VELMORA_STATION"), keyRefused}}) {
    const QString function = QStringLiteral("velmora_ora.%1_refuse").arg(table.toLower());
    statements << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$ BEGIN RAISE EXCEPTION '%2'; END $$")
                      .arg(function, message)
               << QStringLiteral("CREATE TRIGGER %1_NO_CHANGE BEFORE UPDATE OR DELETE ON %1 FOR EACH ROW "
                                 "EXECUTE FUNCTION %2()")
                      .arg(table, function)
               << QStringLiteral("CREATE TRIGGER %1_NO_TRUNCATE BEFORE TRUNCATE ON %1 FOR EACH STATEMENT "
                                 "EXECUTE FUNCTION %2()")
                      .arg(table, function);
  }
  return statements;
}

// The plate a camera read with the weighing's picture, kept in its evidence. Records written
// before have none; their canonical form leaves an empty plate out, so they keep their hashes.
QStringList EvidencePlate(TEngine e) {
  return {QStringLiteral("ALTER TABLE TAB_VELMORA_EVIDENCE ADD COLUMN PLATE %1").arg(Text(e, 20))};
}

QStringList Step(int version, TEngine e) {
  switch (version) {
    case 1: return Version1(e);
    // PostgreSQL's timestamp columns compare as date-times already.
    case 2: return e == TEngine::Sqlite ? SqliteDateTimes() : QStringList();
    case 3: return e == TEngine::Sqlite ? SqliteYearZeroRefused() : QStringList();
    case 4: return Evidence(e);
    case 5: return EvidencePlate(e);
    default: return {};
  }
}

void RunInTransaction(TSqlServer &server, const QStringList &statements) {
  server.Execute(QStringLiteral("BEGIN"));
  try {
    for (const QString &sql : statements) server.Execute(sql);
    server.Execute(QStringLiteral("COMMIT"));
  } catch (...) {
    try {
      server.Execute(QStringLiteral("ROLLBACK"));
    } catch (const Exception &) {
    }
    throw;
  }
}

}  // namespace

int TServerSchema::LatestVersion() { return 5; }

int TServerSchema::CurrentVersion(TSqlServer &server) {
  const TDataPacket exists = server.Open(
      server.Engine() == TEngine::Sqlite
          ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                           "upper(name) = 'VELMORA_SCHEMA_VERSION'")
          : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = "
                           "'velmora_schema_version' AND schemaname = current_schema()"));
  if (exists.Rows.at(0).at(0).toLongLong() == 0) return 0;
  const TDataPacket version = server.Open(QStringLiteral("SELECT max(VERSION) FROM VELMORA_SCHEMA_VERSION"));
  return version.Rows.at(0).at(0).toInt();
}

QList<int> TServerSchema::Migrate(TSqlServer &server, int upTo) {
  const TEngine e = server.Engine();
  if (e == TEngine::Postgres) RunInTransaction(server, kPostgresFunctions);
  if (CurrentVersion(server) == 0)
    server.Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS VELMORA_SCHEMA_VERSION (VERSION %1 NOT NULL, "
                                  "APPLIED_AT %2)")
                       .arg(Integer(e), DateTime(e)));
  QList<int> applied;
  for (int v = CurrentVersion(server) + 1; v <= std::min(upTo, LatestVersion()); ++v) {
    QStringList statements = Step(v, e);
    statements << QStringLiteral("INSERT INTO VELMORA_SCHEMA_VERSION (VERSION, APPLIED_AT) VALUES (%1, %2)")
                      .arg(v)
                      .arg(e == TEngine::Sqlite ? QStringLiteral("datetime('now', 'localtime')")
                                                : QStringLiteral("LOCALTIMESTAMP(0)"));
    RunInTransaction(server, statements);
    applied << v;
  }
  return applied;
}
