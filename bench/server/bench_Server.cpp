// Remote datasets against the engines' own C APIs on the same database: a month of one
// site out of a year of 1,000,000 weighings at 50 sites, and an apply of 10,000 appends.
#include "bench/server/BenchData.h"
#include "bench/common/BenchSizes.h"
#include "bench/common/TBenchPostgresPeer.h"
#include "bench/common/VariantRowsBaseline.h"

#include "platform/base/Exception.h"
#include "platform/base/HeapSettings.h"
#include "platform/server/TPostgresServer.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/server/TSqliteServer.h"
#include "tools/admin/TServerSchema.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TField.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// kPeer is built from this constant during static initialization, so it has to stay defined above
// kPeer in this file.
const QString kDataDir = QStringLiteral(VELMORA_BENCH_DATA_DIR);
// This must be a name SiteName produces, here SiteName(6), or the queries find no rows.
const char *const kSite = "站点07";

// Both bounds are inclusive and to the second, which covers the whole month because the data holds
// no fractions of a second. With evenly spread data the expected result is about 1,000,000 * 31 /
// 365 / 50, or 1,700 rows.
QString PeriodQuery() {
  return QStringLiteral(
             "select /*+index(a,TAB_VELMORA_MANAGER_I1)*/ a.* from TAB_VELMORA_MANAGER a where a.OPTTIME between "
             "to_date('2023-03-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2023-03-31 23:59:59','yyyy-mm-dd "
             "hh24:mi:ss') and a.OPTSITE='%1' order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE")
      .arg(QString::fromUtf8(kSite));
}

// The statistics window's summary of that month for that site (owned or entered there),
// by owning site, as the window writes it.
QString SummaryQuery() {
  // The text holds %1 twice, and a single arg call replaces both, so the owner and the entry site
  // are the same.
  const QString site = QString::fromUtf8(kSite);
  return QStringLiteral(
             " select c.OWNER_SITE,Sum(c.ORIG_WEIGHT) as ORIG_WEIGHT,  SUM(c.REAL_WEIGHT) as REAL_WEIGHT, "
             "SUM(WEIGHT) as WEIGHT,SUM(c.ElecWeight)  as ElecWeight, sum(weight_fee) as weight_fee  from (select "
             "/*+index (a,TAB_VELMORA_MANAGER_I1)*/ a.OWNER_SITE, nvl(ORIG_WEIGHT,0) as ORIG_WEIGHT, "
             "nvl(REAL_WEIGHT,0) as REAL_WEIGHT,  nvl(WEIGHT,0) as WEIGHT, nvl(weight_fee,0) as weight_fee, 0 as "
             "ElecWeight  from Tab_Velmora_Manager a  where a.opttime between to_date( '2023-03-01 "
             "00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2023-03-31 23:59:59','yyyy-mm-dd hh24:mi:ss')  and "
             "(a.OWNER_SITE='%1' or a.OPTSITE='%1' ) ) c group by  c.OWNER_SITE ")
      .arg(site);
}

// The summary with the functions spelled as each engine has them built in: what the raw
// engines would run if the window wrote plain SQL.
std::string RewrittenSummaryQuery() {
  // Keep the columns, the filter and the grouping in step with SummaryQuery, or the two
  // measurements no longer compare the same result. Here nvl becomes coalesce and to_date becomes
  // a plain literal.
  const std::string site = kSite;
  return " select c.OWNER_SITE,Sum(c.ORIG_WEIGHT) as ORIG_WEIGHT,  SUM(c.REAL_WEIGHT) as REAL_WEIGHT, SUM(WEIGHT) "
         "as WEIGHT,SUM(c.ElecWeight)  as ElecWeight, sum(weight_fee) as weight_fee  from (select a.OWNER_SITE, "
         "coalesce(ORIG_WEIGHT,0) as ORIG_WEIGHT, coalesce(REAL_WEIGHT,0) as REAL_WEIGHT,  coalesce(WEIGHT,0) as "
         "WEIGHT, coalesce(weight_fee,0) as weight_fee, 0 as ElecWeight  from Tab_Velmora_Manager a  where a.opttime "
         "between '2023-03-01 00:00:00' and '2023-03-31 23:59:59'  and (a.OWNER_SITE='" +
         site + "' or a.OPTSITE='" + site + "' ) ) c group by  c.OWNER_SITE ";
}

// The summary as a user would write it by hand for the engine: one GROUP BY straight over the
// table, the NULLs of each sum taken once per group instead of once per row; and the same
// over a UNION ALL of the two index ranges (entered at the site; owned by it and entered
// elsewhere), for an engine that does not combine the OR's index searches with the time range.
std::string HandWrittenSummary(bool unionOfRanges) {
  const std::string site = kSite;
  const std::string period = "OPTTIME between '2023-03-01 00:00:00' and '2023-03-31 23:59:59'";
  const std::string sums = "select OWNER_SITE, coalesce(sum(ORIG_WEIGHT),0) as ORIG_WEIGHT, coalesce(sum(REAL_WEIGHT),0) as "
                           "REAL_WEIGHT, coalesce(sum(WEIGHT),0) as WEIGHT, 0 as ElecWeight, coalesce(sum(WEIGHT_FEE),0) as "
                           "weight_fee from ";
  // In this form a weighing that matches both sides of the OR is still read as one row, so it
  // needs no guard against counting twice.
  if (!unionOfRanges)
    return sums + "TAB_VELMORA_MANAGER where " + period + " and (OWNER_SITE='" + site + "' or OPTSITE='" + site +
           "') group by OWNER_SITE";
  // UNION ALL keeps duplicates, so the second branch leaves out rows entered at the site, which
  // the first has already returned. The null test is needed because OPTSITE<>'...' is not true for
  // a NULL, and a row owned by the site without an entry site would drop out of the sums.
  const std::string columns = "select OWNER_SITE, ORIG_WEIGHT, REAL_WEIGHT, WEIGHT, WEIGHT_FEE from TAB_VELMORA_MANAGER where ";
  return sums + "(" + columns + "OPTSITE='" + site + "' and " + period + " union all " + columns + "OWNER_SITE='" + site +
         "' and (OPTSITE<>'" + site + "' or OPTSITE is null) and " + period + ") u group by OWNER_SITE";
}

// The same query as an engine without our functions takes it.
std::string RawPeriodQuery() {
  // The bounds are written just as Generate writes OPTTIME, year first and zero padded. Where the
  // column is compared as text, that order is also the order in time.
  return std::string("select a.* from TAB_VELMORA_MANAGER a where a.OPTTIME between '2023-03-01 00:00:00' and "
                     "'2023-03-31 23:59:59' and a.OPTSITE='") +
         kSite + "' order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE";
}

// Ends the process with status 1 from any depth. Since std::exit does not unwind the stack, the
// destructors of local objects, such as open servers, do not run.
[[noreturn]] void Die(const std::string &message) {
  std::fprintf(stderr, "bench_server: %s\n", message.c_str());
  std::exit(1);
}

// What a raw reader keeps of a result: every value copied out.
struct TRawRows {
  // Values from all columns go into two flat lists without row or column marks, and NULLs are left
  // out. That is enough to charge the raw reader for copying, but a row can't be rebuilt from it.
  // Clear keeps the capacity of both vectors, so later iterations don't grow them again.
  std::vector<std::string> Texts;
  std::vector<double> Numbers;
  qint64 Rows = 0;
  void Clear() {
    Texts.clear();
    Numbers.clear();
    Rows = 0;
  }
};

std::string Number(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// ---- SQLite ------------------------------------------------------------------------------

void SqliteExec(sqlite3 *db, const char *sql) {
  char *error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Die(std::string(sql) + ": " + (error ? error : ""));
}

sqlite3 *SqliteOpen(const QString &path) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) Die("cannot open " + path.toStdString());
  // The dataset's server and this connection write to the same file, so a statement waits up to 15
  // seconds for the other's lock before it fails as busy.
  sqlite3_busy_timeout(db, 15000);
  // The settings TSqliteServer gives its connections, so only the layer above differs.
  SqliteExec(db, "PRAGMA synchronous=NORMAL");
  return db;
}

// The placeholders are filled by position. This column list, the order in which SqliteRawInsert
// binds and BenchData::kColumns have to change together.
const char *kRawInsert =
    "INSERT INTO TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, TRUCK_NUMBER, TRUCK_MAN, "
    "TRUCK_PHONE, OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE) VALUES "
    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Inserts all rows in one transaction, so the cost of a commit is paid once for the batch. The
// statement must be prepared on the same connection, and it is left reset, ready for the next
// call. BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens here
// and not at the first insert.
void SqliteRawInsert(sqlite3 *db, sqlite3_stmt *insert, const std::vector<TBenchWeighing> &rows) {
  SqliteExec(db, "BEGIN IMMEDIATE");
  for (const TBenchWeighing &w : rows) {
    int i = 0;
    // SQLite numbers parameters from 1, hence the ++i before use; i then runs on through the
    // numbers from 10 to 14. SQLITE_STATIC binds the text without a copy, which holds because the
    // rows outlive the step.
    for (const std::string *text : {&w.Guid, &w.OptTime, &w.OptSite, &w.OptMan, &w.CenterSite, &w.TruckNumber,
                                    &w.TruckMan, &w.TruckPhone, &w.OwnerSite})
      sqlite3_bind_text(insert, ++i, text->data(), int(text->size()), SQLITE_STATIC);
    for (double number : {w.RealWeight, w.OrigWeight, w.Weight, w.WeightFee, w.UnitPrice})
      sqlite3_bind_double(insert, ++i, number);
    if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(db));
    // A statement that has been stepped must be reset before new values can be bound. The old
    // bindings remain until the next row overwrites all 14.
    sqlite3_reset(insert);
  }
  SqliteExec(db, "COMMIT");
}

// Builds two databases with the same rows: one with all four indexes, and a copy that keeps only
// the GUID and OPTTIME ones. This takes long, so both files stay on disk for later runs.
void PrepareSqlite(const QString &indexed, const QString &plain) {
  // The plain file gets its name in the very last step, so its presence shows that both databases
  // were finished. Delete it to force new data after changing the generator or the schema.
  if (QFile::exists(plain)) return;
  std::fprintf(stderr, "generating %d weighings into %s ...\n", BenchData::kRows, qPrintable(indexed));
  QFile::remove(indexed);
  {
    // The inner block closes the server's connection once the schema exists, before the raw
    // connection starts dropping indexes.
    TSqliteServer server(indexed);
    TServerSchema::Migrate(server);
  }
  sqlite3 *db = SqliteOpen(indexed);
  // Filling the table without indexes and building each one afterwards in a single pass is much
  // faster than updating four of them for each of a million rows.
  for (const char *index : {"TAB_VELMORA_MANAGER_P", "TAB_VELMORA_MANAGER_I1", "TAB_VELMORA_MANAGER_I2",
                            "TAB_VELMORA_MANAGER_I3"})
    SqliteExec(db, (std::string("DROP INDEX ") + index).c_str());
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, kRawInsert, -1, &insert, nullptr);
  // The seed moves with the chunk, 42 for the first and 100042 for the second; with one seed for
  // all, each chunk would repeat the same weighings under new GUIDs. kRows has to be a multiple of
  // 100,000, since each chunk is generated in full.
  for (int first = 0; first < BenchData::kRows; first += 100000)
    SqliteRawInsert(db, insert, BenchData::Generate(first, 100000, "1", 42u + unsigned(first)));
  sqlite3_finalize(insert);
  SqliteExec(db, "CREATE UNIQUE INDEX TAB_VELMORA_MANAGER_P ON TAB_VELMORA_MANAGER (GUID)");
  SqliteExec(db, "CREATE INDEX TAB_VELMORA_MANAGER_I1 ON TAB_VELMORA_MANAGER (OPTTIME)");
  SqliteExec(db, "CREATE INDEX TAB_VELMORA_MANAGER_I2 ON TAB_VELMORA_MANAGER (OPTSITE, OPTTIME)");
  SqliteExec(db, "CREATE INDEX TAB_VELMORA_MANAGER_I3 ON TAB_VELMORA_MANAGER (OWNER_SITE, OPTTIME)");
  SqliteExec(db, "ANALYZE");
  // Moves whatever the write-ahead log holds into the main file. The copy below takes only that
  // file, so pages still in the log would be absent from it.
  SqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
  const QString partial = plain + QStringLiteral(".part");
  QFile::remove(partial);
  if (!QFile::copy(indexed, partial)) Die("cannot copy the database");
  db = SqliteOpen(partial);
  // What remains is the unique GUID index and I1, the index the window's query names in its hint.
  // ANALYZE then renews the statistics, so the planner works from the indexes that are left.
  SqliteExec(db, "DROP INDEX TAB_VELMORA_MANAGER_I2");
  SqliteExec(db, "DROP INDEX TAB_VELMORA_MANAGER_I3");
  SqliteExec(db, "ANALYZE");
  SqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
  // The rename comes last and makes the copy count as complete. An interrupted run leaves only the
  // .part file, which the next run removes.
  QFile::rename(partial, plain);
}

// The two functions the summary's SQL calls, in their cheapest form, so the raw engine runs
// the very same text: the period bounds are already in the stored form.
void RegisterOracleFunctions(sqlite3 *db) {
  // The deterministic flag promises equal results for equal arguments. SQLite may then evaluate
  // to_date on the constant bounds once and need not repeat it for each row.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // Returns the first argument and ignores the format, so to_date('2023-03-01 00:00:00', ...)
  // yields that text, which compares directly with the stored OPTTIME.
  sqlite3_create_function_v2(
      db, "to_date", 2, flags, nullptr,
      [](sqlite3_context *c, int, sqlite3_value **argv) { sqlite3_result_value(c, argv[0]); }, nullptr, nullptr,
      nullptr);
  sqlite3_create_function_v2(
      db, "nvl", 2, flags, nullptr,
      [](sqlite3_context *c, int, sqlite3_value **argv) {
        sqlite3_result_value(c, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
      },
      nullptr, nullptr, nullptr);
}

void SqliteRawQuery(sqlite3 *db, const std::string &sql, TRawRows &out) {
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  const int columns = sqlite3_column_count(s);
  // The increment runs only after a row has arrived, and its result is never 0 here, so it counts
  // rows without ending the loop.
  while (sqlite3_step(s) == SQLITE_ROW && ++out.Rows)
    for (int c = 0; c < columns; ++c) switch (sqlite3_column_type(s, c)) {
        // SQLite types each value and not the column, so the type is asked for each cell. Integers
        // are kept as doubles, as in the summary, where ElecWeight is a sum of the integer 0.
        case SQLITE_FLOAT:
        case SQLITE_INTEGER: out.Numbers.push_back(sqlite3_column_double(s, c)); break;
        case SQLITE_NULL: break;
        default:
          out.Texts.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
      }
  sqlite3_finalize(s);
}

// ---- PostgreSQL --------------------------------------------------------------------------

struct TPgCluster {
  QString Host, User, Password;
  int Port = 0;
  QHash<QString, QString> Env;
};

// Shared by StartCluster and main, which stops it on both ways out of the benchmark run.
const TBenchPostgresPeer kPeer(kDataDir, QStringLiteral("bench-postgres"));

// The peer hands over its connection data as environment-style names and values. An empty set
// means that it did not start, and nothing after this could run without it.
TPgCluster StartCluster() {
  TPgCluster c;
  c.Env = kPeer.Start();
  if (c.Env.isEmpty()) Die("PostgreSQL did not start");
  c.Host = c.Env.value(QStringLiteral("VELMORA_PG_HOST"));
  c.Port = c.Env.value(QStringLiteral("VELMORA_PG_PORT")).toInt();
  c.User = c.Env.value(QStringLiteral("VELMORA_PG_USER"));
  c.Password = c.Env.value(QStringLiteral("VELMORA_PG_PASSWORD"));
  return c;
}

PGconn *PgConnect(const TPgCluster &c, const char *database) {
  // These byte arrays own the text that the pointers below refer to, so they must live until
  // PQconnectdbParams returns. Both lists end with a null pointer, which is how libpq finds their
  // end.
  const QByteArray host = c.Host.toUtf8(), port = QByteArray::number(c.Port), user = c.User.toUtf8(),
                   password = c.Password.toUtf8();
  const char *keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char *values[] = {host.constData(), port.constData(), database, user.constData(), password.constData(), nullptr};
  PGconn *conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) Die(PQerrorMessage(conn));
  // Replaces libpq's default, which prints notices to stderr, so messages such as the one for a
  // DROP DATABASE IF EXISTS that finds nothing don't mix with the benchmark's output.
  PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
  return conn;
}

// For statements whose rows don't matter; a result set is accepted and dropped. Only the first 80
// bytes of the SQL go into an error message.
void PgExec(PGconn *conn, const std::string &sql) {
  PGresult *r = PQexec(conn, sql.c_str());
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
    Die(sql.substr(0, 80) + ": " + PQresultErrorMessage(r));
  PQclear(r);
}

// Asks the catalog through velmora_test, because PgConnect to a database that doesn't exist would
// end the process.
bool PgHasDatabase(const TPgCluster &c, const char *name) {
  PGconn *conn = PgConnect(c, "velmora_test");
  PGresult *r = PQexec(conn, (std::string("select 1 from pg_database where datname = '") + name + "'").c_str());
  const bool found = PQntuples(r) > 0;
  PQclear(r);
  PQfinish(conn);
  return found;
}

TConnectionSettings PgSettings(const TPgCluster &c, const char *database) {
  TConnectionSettings s;
  s.Url = QStringLiteral("postgresql://%1:%2/%3").arg(c.Host).arg(c.Port).arg(QString::fromLatin1(database));
  s.User = c.User;
  s.Password = c.Password;
  return s;
}

// Makes `database` hold `rows` weighings with every index of the schema (COPY first, the
// indexes after), as a year of weighings at 50 sites.
void FillPostgres(const TPgCluster &c, PGconn *admin, const char *database, int rows) {
  std::fprintf(stderr, "generating %d weighings into PostgreSQL %s ...\n", rows, database);
  // FORCE ends sessions that would block the drop, so what an interrupted run left under this name
  // is cleared away. PostgreSQL refuses DROP and CREATE DATABASE inside a transaction block, which
  // is why each is sent by itself.
  PgExec(admin, std::string("DROP DATABASE IF EXISTS ") + database + " WITH (FORCE)");
  PgExec(admin, std::string("CREATE DATABASE ") + database);
  {
    auto server = TRemoteServerFactory::Open(PgSettings(c, database), kDataDir);
    TServerSchema::Migrate(*server);
  }
  PGconn *conn = PgConnect(c, database);
  for (const char *index : {"TAB_VELMORA_MANAGER_P", "TAB_VELMORA_MANAGER_I1", "TAB_VELMORA_MANAGER_I2",
                            "TAB_VELMORA_MANAGER_I3"})
    PgExec(conn, std::string("DROP INDEX ") + index);
  // Each chunk is a COPY of its own, and std::min cuts the last one short: 250,000 rows go as
  // 100,000, 100,000 and 50,000. The seeds and GUIDs match those in PrepareSqlite, so at a million
  // rows both engines hold the same weighings.
  for (int first = 0; first < rows; first += 100000) {
    PGresult *r = PQexec(conn, "COPY TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, TRUCK_NUMBER, "
                               "TRUCK_MAN, TRUCK_PHONE, OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, "
                               "UNITPRICE) FROM STDIN");
    if (PQresultStatus(r) != PGRES_COPY_IN) Die(PQresultErrorMessage(r));
    PQclear(r);
    std::string chunk;
    for (const TBenchWeighing &w : BenchData::Generate(first, std::min(100000, rows - first), "1", 42u + unsigned(first))) {
      chunk += w.Guid + '\t' + w.OptTime + '\t' + w.OptSite + '\t' + w.OptMan + '\t' + w.CenterSite + '\t' +
               w.TruckNumber + '\t' + w.TruckMan + '\t' + w.TruckPhone + '\t' + w.OwnerSite + '\t' +
               Number(w.RealWeight) + '\t' + Number(w.OrigWeight) + '\t' + Number(w.Weight) + '\t' +
               Number(w.WeightFee) + '\t' + Number(w.UnitPrice) + '\n';
    }
    // The COPY reports success or failure only after PQputCopyEnd, in the result read next. libpq
    // then wants PQgetResult called until it returns null before another command is sent.
    PQputCopyData(conn, chunk.data(), int(chunk.size()));
    PQputCopyEnd(conn, nullptr);
    r = PQgetResult(conn);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(PQresultErrorMessage(r));
    PQclear(r);
    while ((r = PQgetResult(conn))) PQclear(r);
  }
  PgExec(conn, "CREATE UNIQUE INDEX TAB_VELMORA_MANAGER_P ON TAB_VELMORA_MANAGER (GUID)");
  PgExec(conn, "CREATE INDEX TAB_VELMORA_MANAGER_I1 ON TAB_VELMORA_MANAGER (OPTTIME)");
  PgExec(conn, "CREATE INDEX TAB_VELMORA_MANAGER_I2 ON TAB_VELMORA_MANAGER (OPTSITE, OPTTIME)");
  PgExec(conn, "CREATE INDEX TAB_VELMORA_MANAGER_I3 ON TAB_VELMORA_MANAGER (OWNER_SITE, OPTTIME)");
  // Gives the planner fresh statistics and marks the pages as visible to all, so the first queries
  // measured don't have to do that work after the bulk load.
  PgExec(conn, "VACUUM ANALYZE TAB_VELMORA_MANAGER");
  PQfinish(conn);
}

void PreparePostgres(const TPgCluster &c) {
  // The name bench_plain appears only through the rename at the end of this function, so finding
  // it means that both databases are filled. Only the schema is brought up to date then, and the
  // data stays.
  if (PgHasDatabase(c, "bench_plain")) {
    // The functions may have changed since the data was generated.
    for (const char *database : {"bench_indexed", "bench_plain"}) {
      auto server = TRemoteServerFactory::Open(PgSettings(c, database), kDataDir);
      TServerSchema::Migrate(*server);
    }
    return;
  }
  PGconn *admin = PgConnect(c, "velmora_test");
  FillPostgres(c, admin, "bench_indexed", BenchData::kRows);
  // PostgreSQL copies a template only while no other session is connected to it. FillPostgres has
  // closed its connections by now, and admin is connected to velmora_test.
  PgExec(admin, "CREATE DATABASE bench_plain_part TEMPLATE bench_indexed");
  PGconn *conn = PgConnect(c, "bench_plain_part");
  PgExec(conn, "DROP INDEX TAB_VELMORA_MANAGER_I2");
  PgExec(conn, "DROP INDEX TAB_VELMORA_MANAGER_I3");
  PgExec(conn, "VACUUM ANALYZE TAB_VELMORA_MANAGER");
  // A database can't be renamed while a session is connected to it, so this connection has to
  // close first.
  PQfinish(conn);
  PgExec(admin, "ALTER DATABASE bench_plain_part RENAME TO bench_plain");
  PQfinish(admin);
}

// The period query at a table size: a database of that many weighings, made once and kept
// (the million of bench_indexed is that one), with our connection and a raw one.
struct TSizedPostgres {
  std::unique_ptr<TSqlServer> Server;
  PGconn *Raw = nullptr;
};

TSizedPostgres &SizedPostgres(const TPgCluster &c, int rows) {
  // Lives as long as the process, so each size is opened once and its Dataset, Raw and RawSameSql
  // benchmarks share it. References into a std::map stay valid when others are added, which is why
  // returning one is sound.
  static std::map<int, TSizedPostgres> made;
  auto it = made.find(rows);
  if (it != made.end()) return it->second;
  // A size of 10,000 uses bench_sized_10000, while the full million reuses bench_indexed, which
  // PreparePostgres has already made.
  const std::string name = rows == BenchData::kRows ? "bench_indexed" : "bench_sized_" + std::to_string(rows);
  if (!PgHasDatabase(c, name.c_str())) {
    PGconn *admin = PgConnect(c, "velmora_test");
    // Filled under a temporary name and renamed when done, so a run that breaks off never leaves a
    // half-filled database under the final name.
    const std::string part = name + "_part";
    FillPostgres(c, admin, part.c_str(), rows);
    PgExec(admin, "ALTER DATABASE " + part + " RENAME TO " + name);
    PQfinish(admin);
  }
  TSizedPostgres sized;
  {
    // The schema is migrated even when the database was kept from an earlier run. The same server
    // then moves into the result and serves the dataset's side.
    auto server = TRemoteServerFactory::Open(PgSettings(c, name.c_str()), kDataDir);
    TServerSchema::Migrate(*server);
    sized.Server = std::move(server);
  }
  sized.Raw = PgConnect(c, name.c_str());
  // PostgreSQL searches pg_catalog first unless the path names it. Naming it last lets a function
  // in velmora_ora win over a built-in one with the same name and arguments.
  PgExec(sized.Raw, "SET search_path TO \"$user\", public, velmora_ora, pg_catalog");
  return made.emplace(rows, std::move(sized)).first->second;
}

// The last argument asks for values as text, and the call returns once the whole result is in
// client memory. Parsing and copying then happen below, within the measured time.
void PgRawQuery(PGconn *conn, const std::string &sql, TRawRows &out) {
  PGresult *r = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(PQresultErrorMessage(r));
  const int rows = PQntuples(r), columns = PQnfields(r);
  out.Rows += rows;
  std::vector<bool> numeric(static_cast<size_t>(columns));
  // The type belongs to the column, so it is looked up once for each column and not for each cell.
  // Columns of other types, the time among them, are kept as text.
  for (int c = 0; c < columns; ++c) numeric[size_t(c)] = PQftype(r, c) == 701 || PQftype(r, c) == 1700;
  for (int i = 0; i < rows; ++i)
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(r, i, c)) continue;
      const char *v = PQgetvalue(r, i, c);
      const int n = PQgetlength(r, i, c);
      if (numeric[size_t(c)]) {
        double d = 0;
        // from_chars parses in place, without a copy and without regard to the locale.
        std::from_chars(v, v + n, d);
        out.Numbers.push_back(d);
      } else {
        out.Texts.emplace_back(v, size_t(n));
      }
    }
  PQclear(r);
}

// Reads the results of `sent` statements and the sync that ends them.
void PgDrainPipeline(PGconn *conn, int sent) {
  // The sync makes the server flush its results, and without it the reads below could wait
  // forever. `sent` must count each statement queued since the last sync, including BEGIN, COMMIT
  // and any prepare.
  PQpipelineSync(conn);
  // In pipeline mode each statement's results end with a null, so each pass reads one result and
  // then up to that null.
  for (int i = 0; i < sent; ++i) {
    PGresult *r = PQgetResult(conn);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(PQresultErrorMessage(r));
    PQclear(r);
    while ((r = PQgetResult(conn))) PQclear(r);
  }
  PGresult *sync = PQgetResult(conn);
  // The sync's own result has no null after it. Anything else at this point means that the count
  // passed in did not match what was queued.
  if (PQresultStatus(sync) != PGRES_PIPELINE_SYNC) Die("pipeline out of step");
  PQclear(sync);
}

// One prepared INSERT for each row, all in one transaction but without waiting for each answer.
// The connection must already hold the statement raw_insert, which main prepares on pgIndexed.
void PgRawPipelineInsert(PGconn *conn, const std::vector<TBenchWeighing> &rows) {
  if (!PQenterPipelineMode(conn)) Die("no pipeline mode");
  int sent = 0;
  const auto drain = [&] {
    PgDrainPipeline(conn, sent);
    sent = 0;
  };
  PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
  ++sent;
  for (const TBenchWeighing &w : rows) {
    // Holds the number texts until the send below, since the values array has only pointers into
    // them and into the row.
    const std::string numbers[5] = {Number(w.RealWeight), Number(w.OrigWeight), Number(w.Weight), Number(w.WeightFee),
                                    Number(w.UnitPrice)};
    const char *values[14] = {w.Guid.c_str(),       w.OptTime.c_str(),  w.OptSite.c_str(),    w.OptMan.c_str(),
                              w.CenterSite.c_str(), w.TruckNumber.c_str(), w.TruckMan.c_str(), w.TruckPhone.c_str(),
                              w.OwnerSite.c_str(),  numbers[0].c_str(), numbers[1].c_str(),   numbers[2].c_str(),
                              numbers[3].c_str(),   numbers[4].c_str()};
    PQsendQueryPrepared(conn, "raw_insert", 14, values, nullptr, nullptr, 0);
    // Reading the answers regularly keeps them from piling up until client and server each wait
    // for the other to read. The sync does not commit, because BEGIN opened an explicit
    // transaction. For 10,000 rows there are 10,002 statements: 39 drains of 256, then 18 left for
    // the last one.
    if (++sent >= 256) drain();
  }
  PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
  ++sent;
  drain();
  PQexitPipelineMode(conn);
}

// Whether this connection holds the batch statement for n rows (prepared once, as the
// dataset's apply keeps its statements).
bool PgBatchPrepared(PGconn *conn, size_t n, bool now = false) {
  // A prepared statement lasts as long as its connection, which is longer than one call of
  // PgRawBatchInsert, so the list is static. Passing now = true records the pair and so returns
  // true; otherwise the call only looks it up.
  static std::vector<std::pair<PGconn *, size_t>> done;
  const std::pair<PGconn *, size_t> key{conn, n};
  if (now) done.push_back(key);
  return std::find(done.begin(), done.end(), key) != done.end();
}

// The same batches as the dataset's apply: 1,000-row INSERTs through the pipeline.
void PgRawBatchInsert(PGconn *conn, const std::vector<TBenchWeighing> &rows) {
  // A full batch binds 1000 * 14 = 14,000 parameters. The protocol allows 65,535 in a statement,
  // so a larger batch or more columns must stay below that.
  constexpr size_t kBatch = 1000;
  if (!PQenterPipelineMode(conn)) Die("no pipeline mode");
  int sent = 0;
  PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
  ++sent;
  std::vector<std::string> texts;
  std::vector<const char *> values;
  std::vector<size_t> prepared;  // batch sizes with a statement prepared on this connection
  for (size_t first = 0; first < rows.size(); first += kBatch) {
    // The last batch may be smaller. The row count is part of the SQL, so each size needs a
    // statement of its own, named after it.
    const size_t n = std::min(kBatch, rows.size() - first);
    const std::string name = "raw_batch_" + std::to_string(n);
    if (std::find(prepared.begin(), prepared.end(), n) == prepared.end() && !PgBatchPrepared(conn, n)) {
      std::string sql = "INSERT INTO TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, TRUCK_NUMBER, "
                        "TRUCK_MAN, TRUCK_PHONE, OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE) VALUES ";
      for (size_t k = 0; k < n; ++k) {
        sql += k ? ", (" : "(";
        // Parameters are numbered through the whole batch from 1: row 0 takes $1 to $14, and row 1
        // starts at 1 * 14 + 0 + 1 = $15.
        for (int c = 0; c < 14; ++c) sql += (c ? ", $" : "$") + std::to_string(k * 14 + size_t(c) + 1);
        sql += ')';
      }
      // The prepare is queued in the same pipeline, ahead of the INSERT that uses it. It has a
      // result of its own and so adds to `sent`.
      PQsendPrepare(conn, name.c_str(), sql.c_str(), 0, nullptr);
      ++sent;
      PgBatchPrepared(conn, n, true);
    }
    prepared.push_back(n);
    texts.clear();
    values.clear();
    texts.reserve(n * 5);
    for (size_t k = 0; k < n; ++k) {
      const TBenchWeighing &w = rows[first + k];
      for (double d : {w.RealWeight, w.OrigWeight, w.Weight, w.WeightFee, w.UnitPrice}) texts.push_back(Number(d));
    }
    // The pointers are taken in a second loop, once all number texts exist. Taken while texts was
    // still growing, they would depend on the vector never moving its strings. Number c of row k
    // is at k * 5 + c.
    for (size_t k = 0; k < n; ++k) {
      const TBenchWeighing &w = rows[first + k];
      for (const std::string *t : {&w.Guid, &w.OptTime, &w.OptSite, &w.OptMan, &w.CenterSite, &w.TruckNumber,
                                   &w.TruckMan, &w.TruckPhone, &w.OwnerSite})
        values.push_back(t->c_str());
      for (int c = 0; c < 5; ++c) values.push_back(texts[k * 5 + size_t(c)].c_str());
    }
    PQsendQueryPrepared(conn, name.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0);
    ++sent;
  }
  PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
  ++sent;
  // One drain is enough for so few statements. With 10,000 rows that is BEGIN, ten batches and
  // COMMIT, 12 in all, or 13 on the first call with its prepare.
  PgDrainPipeline(conn, sent);
  PQexitPipelineMode(conn);
}

// COPY of the same rows in text form, in one transaction.
void PgRawCopy(PGconn *conn, const std::vector<TBenchWeighing> &rows) {
  PGresult *r = PQexec(conn, "BEGIN");
  PQclear(r);
  r = PQexec(conn, "COPY TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, TRUCK_NUMBER, TRUCK_MAN, "
                   "TRUCK_PHONE, OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE) FROM STDIN");
  if (PQresultStatus(r) != PGRES_COPY_IN) Die(PQresultErrorMessage(r));
  PQclear(r);
  std::string buffer;
  buffer.reserve(1 << 18);
  for (const TBenchWeighing &w : rows) {
    for (const std::string *t : {&w.Guid, &w.OptTime, &w.OptSite, &w.OptMan, &w.CenterSite, &w.TruckNumber,
                                 &w.TruckMan, &w.TruckPhone, &w.OwnerSite}) {
      buffer += *t;  // the generated texts hold no tab, newline or backslash
      buffer += '\t';
    }
    int c = 0;
    for (double d : {w.RealWeight, w.OrigWeight, w.Weight, w.WeightFee, w.UnitPrice}) {
      buffer += Number(d);
      buffer += ++c < 5 ? '\t' : '\n';
    }
    // Sends the buffer when fewer than 512 bytes of the reserved 256 KB could remain. A generated
    // row is far shorter than that, so the buffer never outgrows its reserve.
    if (buffer.size() >= (1 << 18) - 512) {
      if (PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1) Die(PQerrorMessage(conn));
      buffer.clear();
    }
  }
  // Sends the rest, which did not reach the threshold; an empty buffer is not sent.
  if (!buffer.empty() && PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1) Die(PQerrorMessage(conn));
  if (PQputCopyEnd(conn, nullptr) != 1) Die(PQerrorMessage(conn));
  r = PQgetResult(conn);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(PQresultErrorMessage(r));
  PQclear(r);
  while ((r = PQgetResult(conn))) PQclear(r);
  r = PQexec(conn, "COMMIT");
  PQclear(r);
}

// CPU time (ms) a local backend process has used so far: the server's part of an apply
// (the benchmark's cluster runs on this machine).
double BackendCpuMs(int pid) {
  // Returns 0 if the process has no readable stat file, for instance because it has ended.
  FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[2048];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name stands in parentheses and may itself contain spaces or parentheses, so
  // counting fields starts after the last one. p + 2 skips ") ", and the format skips 11 fields
  // before reading user and system time.
  const char *p = std::strrchr(buf, ')');
  unsigned long utime = 0, stime = 0;
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  // The kernel counts in clock ticks: at 100 a second, 25 ticks are 250 ms, and shorter
  // differences than 10 ms don't show.
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// ---- The measured work -------------------------------------------------------------------

// The server's part alone: the rows as a packet, before any dataset holds them.
void OpenPeriodPacket(benchmark::State &state, TSqlServer &server) {
  const QString sql = PeriodQuery();
  qint64 rows = 0;
  for (auto _ : state) {
    // The packet is dropped within the iteration, so freeing it is part of the measured time.
    rows = qint64(server.Open(sql).Rows.size());
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
}

// Measures the full path of a window: a new dataset, the query through the server layer, and the
// rows loaded into the dataset. The dataset is also destroyed in each iteration. The summary
// benchmarks pass their own SQL.
void OpenPeriod(benchmark::State &state, TSqlServer &server, const QString &sql = PeriodQuery()) {
  qint64 rows = 0;
  for (auto _ : state) {
    TClientDataSetEx ds;
    ds.SetRemoteServer(&server);
    ds.SetCommandText(sql);
    ds.Open();
    rows = ds.RecordCount();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
}

// The same rows read by the same reader into the dataset's former layout, a QVariant per cell.
void OpenPeriodVariantRows(benchmark::State &state, TSqlServer &server) {
  const QString sql = PeriodQuery();
  qint64 rows = 0;
  for (auto _ : state) {
    TVariantRows held;
    held.Load(server.Open(sql));
    rows = qint64(held.View.size());
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
}

// GUIDs start with B, whereas those of the stored weighings start with 1. The appended rows
// therefore never collide with them, and the clean-up finds them with GUID >= 'B'.
std::vector<TBenchWeighing> Appended() { return BenchData::Generate(0, 10000, "B", 7u); }

void ApplyAppends(benchmark::State &state, TSqlServer &server, const std::function<void()> &cleanUp) {
  const std::vector<TBenchWeighing> rows = Appended();
  double serverMs = 0;
  for (auto _ : state) {
    // Clearing the table and filling the dataset happen with the clock stopped, so only
    // ApplyUpdates is timed. The clean-up comes first because rows left by the previous iteration
    // have the same GUIDs and would break the unique index.
    state.PauseTiming();
    cleanUp();
    TClientDataSetEx ds;
    ds.SetRemoteServer(&server);
    // The condition is never true, so the dataset opens with all columns and no rows.
    ds.SetCommandText(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "));
    ds.SetKeyFieldItems({QStringLiteral("GUID")});
    ds.SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    ds.Open();
    std::vector<TField *> fields;
    // Looked up by name once and then used by position, which works because kColumns has the order
    // of the two loops below.
    for (const char *name : BenchData::kColumns) fields.push_back(ds.FieldByName(QString::fromLatin1(name)));
    for (const TBenchWeighing &w : rows) {
      ds.Append();
      int i = 0;
      for (const std::string *text : {&w.Guid, &w.OptTime, &w.OptSite, &w.OptMan, &w.CenterSite, &w.TruckNumber,
                                      &w.TruckMan, &w.TruckPhone, &w.OwnerSite}) {
        TField *f = fields[size_t(i++)];
        if (f->DataType() == TFieldType::ftDateTime)
          f->SetAsDateTime(QDateTime::fromString(QString::fromStdString(*text), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        else
          f->SetAsString(QString::fromStdString(*text));
      }
      for (double number : {w.RealWeight, w.OrigWeight, w.Weight, w.WeightFee, w.UnitPrice})
        fields[size_t(i++)]->SetAsFloat(number);
      ds.Post();
    }
    // Null for SQLite, which runs inside this process and has no backend to measure; its
    // server_cpu_ms stays 0.
    auto *pg = dynamic_cast<TPostgresServer *>(&server);
    const double before = pg ? BackendCpuMs(pg->BackendPid()) : 0;
    state.ResumeTiming();
    ds.ApplyUpdates(0);
    // The clock stops before the process file is read, so that reading does not count. It has to
    // run again before the iteration ends, because the loop expects a running timer.
    state.PauseTiming();
    if (pg) serverMs += BackendCpuMs(pg->BackendPid()) - before;
    state.ResumeTiming();
  }
  state.counters["server_cpu_ms"] = serverMs / double(state.iterations());
  cleanUp();
}

}  // namespace

int main(int argc, char **argv) {
  KeepFreedQueryMemory();  // as velmora-host runs
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Both the SQLite files and the PostgreSQL peer use this directory, so it is created before
  // either is prepared.
  QDir().mkpath(kDataDir);

  const QString sqliteIndexed = kDataDir + QStringLiteral("/weighings-indexed.db");
  const QString sqlitePlain = kDataDir + QStringLiteral("/weighings-plain.db");
  // Both engines are prepared before any benchmark is registered, whatever the filter selects. The
  // first run therefore takes much longer than later ones.
  PrepareSqlite(sqliteIndexed, sqlitePlain);
  const TPgCluster cluster = StartCluster();
  PreparePostgres(cluster);

  try {
    // Each database is opened twice, through the server layer and through the engine's own API, so
    // both sides work on the same data.
    TSqliteServer sqliteIndexedServer(sqliteIndexed), sqlitePlainServer(sqlitePlain);
    sqlite3 *rawIndexed = SqliteOpen(sqliteIndexed), *rawPlain = SqliteOpen(sqlitePlain);
    auto pgIndexedServer = TRemoteServerFactory::Open(PgSettings(cluster, "bench_indexed"), kDataDir);
    auto pgPlainServer = TRemoteServerFactory::Open(PgSettings(cluster, "bench_plain"), kDataDir);
    PGconn *pgIndexed = PgConnect(cluster, "bench_indexed"), *pgPlain = PgConnect(cluster, "bench_plain");
    // Prepared only on pgIndexed, the connection all raw append benchmarks use.
    PGresult *prepared = PQprepare(pgIndexed, "raw_insert",
                                   "INSERT INTO TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, "
                                   "TRUCK_NUMBER, TRUCK_MAN, TRUCK_PHONE, OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, "
                                   "WEIGHT_FEE, UNITPRICE) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)",
                                   0, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) Die(PQresultErrorMessage(prepared));
    PQclear(prepared);

    // Returns the benchmark as a function that runs later, from RunSpecifiedBenchmarks. The
    // connection and the SQL are therefore captured by value; this call's parameters are gone by
    // then.
    const auto sqliteRaw = [](sqlite3 *db, const std::string &rawSql = RawPeriodQuery()) {
      return [db, rawSql](benchmark::State &state) {
        TRawRows rows;
        for (auto _ : state) {
          // Clearing for each iteration makes the rows counter that of one query and not a running
          // total.
          rows.Clear();
          SqliteRawQuery(db, rawSql, rows);
          benchmark::DoNotOptimize(rows.Texts.data());
        }
        state.counters["rows"] = double(rows.Rows);
      };
    };
    const auto pgRaw = [](PGconn *conn, const std::string &rawSql = RawPeriodQuery()) {
      return [conn, rawSql](benchmark::State &state) {
        TRawRows rows;
        for (auto _ : state) {
          rows.Clear();
          PgRawQuery(conn, rawSql, rows);
          benchmark::DoNotOptimize(rows.Texts.data());
        }
        state.counters["rows"] = double(rows.Rows);
      };
    };
    // The raw engines can run the windows' own text: the functions it calls are there.
    RegisterOracleFunctions(rawIndexed);
    RegisterOracleFunctions(rawPlain);
    // The dataset's SQL calls to_date and nvl without a schema, so the raw connections need the
    // path that SizedPostgres also sets.
    for (PGconn *conn : {pgIndexed, pgPlain}) PgExec(conn, "SET search_path TO \"$user\", public, velmora_ora, pg_catalog");
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/ExtraIndexes/Dataset", [&](benchmark::State &s) { OpenPeriod(s, sqliteIndexedServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/ExtraIndexes/Packet", [&](benchmark::State &s) { OpenPeriodPacket(s, sqliteIndexedServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/ExtraIndexes/Raw", sqliteRaw(rawIndexed))->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/ExtraIndexes/VariantRows", [&](benchmark::State &s) { OpenPeriodVariantRows(s, sqliteIndexedServer); })->Unit(ms);
    // The correction window's text itself, to_date and all.
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/ExtraIndexes/RawSameSql", sqliteRaw(rawIndexed, PeriodQuery().toStdString()))->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/NamedIndexesOnly/Dataset", [&](benchmark::State &s) { OpenPeriod(s, sqlitePlainServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/PeriodQuery/NamedIndexesOnly/Raw", sqliteRaw(rawPlain))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/ExtraIndexes/Dataset", [&](benchmark::State &s) { OpenPeriod(s, *pgIndexedServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/ExtraIndexes/Packet", [&](benchmark::State &s) { OpenPeriodPacket(s, *pgIndexedServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/ExtraIndexes/Raw", pgRaw(pgIndexed))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/ExtraIndexes/VariantRows", [&](benchmark::State &s) { OpenPeriodVariantRows(s, *pgIndexedServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/ExtraIndexes/RawSameSql", pgRaw(pgIndexed, PeriodQuery().toStdString()))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/NamedIndexesOnly/Dataset", [&](benchmark::State &s) { OpenPeriod(s, *pgPlainServer); })->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/PeriodQuery/NamedIndexesOnly/Raw", pgRaw(pgPlain))->Unit(ms);

    // The period query at each table size of VELMORA_BENCH_SIZES (scripts/bench's SIZES):
    // our dataset against libpq on the engine's plain text and on the window's own text. A
    // size's database is made the first time its rows run (outside the timing).
    for (int size : BenchSizes()) {
      const std::string at = "Postgres/PeriodQuery/Sized/" + std::to_string(size);
      // size is captured by value, since the loop variable no longer exists when the benchmark
      // runs. cluster lives in main until the end and can be a reference.
      benchmark::RegisterBenchmark((at + "/Dataset").c_str(), [&cluster, size](benchmark::State &s) {
        OpenPeriod(s, *SizedPostgres(cluster, size).Server);
      })->Unit(ms);
      // The init capture sql = sql makes a copy for each benchmark, as C++17 does not let a lambda
      // capture a structured binding directly.
      for (const auto &[kind, sql] : {std::pair<std::string, std::string>{"Raw", RawPeriodQuery()},
                                      {"RawSameSql", PeriodQuery().toStdString()}})
        benchmark::RegisterBenchmark((at + "/" + kind).c_str(), [&cluster, size, sql = sql](benchmark::State &s) {
          PGconn *conn = SizedPostgres(cluster, size).Raw;
          TRawRows rows;
          for (auto _ : s) {
            rows.Clear();
            PgRawQuery(conn, sql, rows);
            benchmark::DoNotOptimize(rows.Texts.data());
          }
          s.counters["rows"] = double(rows.Rows);
        })->Unit(ms);
    }

    // The statistics window's summary into cdsData beside the engine running the same SQL
    // (Raw: the functions the text calls registered or on the search path; Rewritten: the
    // engines' built-in spellings instead).
    const QString summary = SummaryQuery();
    const std::string sameSummary = summary.toStdString(), rewrittenSummary = RewrittenSummaryQuery();
    benchmark::RegisterBenchmark("Sqlite/Summary/ExtraIndexes/Dataset", [&](benchmark::State &s) { OpenPeriod(s, sqliteIndexedServer, summary); })->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/Summary/ExtraIndexes/Raw", sqliteRaw(rawIndexed, sameSummary))->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/Summary/ExtraIndexes/RawRewritten", sqliteRaw(rawIndexed, rewrittenSummary))->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/Summary/NamedIndexesOnly/Dataset", [&](benchmark::State &s) { OpenPeriod(s, sqlitePlainServer, summary); })->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/Summary/NamedIndexesOnly/Raw", sqliteRaw(rawPlain, sameSummary))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/ExtraIndexes/Dataset", [&](benchmark::State &s) { OpenPeriod(s, *pgIndexedServer, summary); })->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/ExtraIndexes/Raw", pgRaw(pgIndexed, sameSummary))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/ExtraIndexes/RawRewritten", pgRaw(pgIndexed, rewrittenSummary))->Unit(ms);
    // Against what a user would write by hand: scripts/bench takes the faster of the two forms.
    const std::string groupBy = HandWrittenSummary(false), unionGroupBy = HandWrittenSummary(true);
    benchmark::RegisterBenchmark("Sqlite/Summary/ExtraIndexes/RawGroupBy", sqliteRaw(rawIndexed, groupBy))->Unit(ms);
    benchmark::RegisterBenchmark("Sqlite/Summary/ExtraIndexes/RawUnionGroupBy", sqliteRaw(rawIndexed, unionGroupBy))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/ExtraIndexes/RawGroupBy", pgRaw(pgIndexed, groupBy))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/ExtraIndexes/RawUnionGroupBy", pgRaw(pgIndexed, unionGroupBy))->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/NamedIndexesOnly/Dataset", [&](benchmark::State &s) { OpenPeriod(s, *pgPlainServer, summary); })->Unit(ms);
    benchmark::RegisterBenchmark("Postgres/Summary/NamedIndexesOnly/Raw", pgRaw(pgPlain, sameSummary))->Unit(ms);

    const auto sqliteCleanUp = [&] { SqliteExec(rawIndexed, "DELETE FROM TAB_VELMORA_MANAGER WHERE GUID >= 'B'"); };
    const auto pgCleanUp = [&] { PgExec(pgIndexed, "DELETE FROM TAB_VELMORA_MANAGER WHERE GUID >= 'B'"); };
    // Generated once and only read, so the raw append benchmarks of both engines insert the same
    // rows that ApplyAppends puts into its dataset.
    const std::vector<TBenchWeighing> appended = Appended();
    // Each side removes the appended rows through its own connection, so both start with a
    // page cache that saw the last change.
    const auto sqliteOwnCleanUp = [&] {
      sqliteIndexedServer.Execute(QStringLiteral("DELETE FROM TAB_VELMORA_MANAGER WHERE GUID >= 'B'"));
    };
    const auto pgOwnCleanUp = [&] {
      pgIndexedServer->Execute(QStringLiteral("DELETE FROM TAB_VELMORA_MANAGER WHERE GUID >= 'B'"));
    };
    benchmark::RegisterBenchmark("Sqlite/Append10k/ApplyUpdates", [&](benchmark::State &s) { ApplyAppends(s, sqliteIndexedServer, sqliteOwnCleanUp); })
        ->Unit(ms)->Iterations(10);
    benchmark::RegisterBenchmark("Sqlite/Append10k/RawPreparedInOneTransaction", [&](benchmark::State &state) {
      sqlite3_stmt *insert = nullptr;
      // Compiled once, outside the timed part, and reused by all ten iterations.
      sqlite3_prepare_v2(rawIndexed, kRawInsert, -1, &insert, nullptr);
      for (auto _ : state) {
        state.PauseTiming();
        sqliteCleanUp();
        state.ResumeTiming();
        SqliteRawInsert(rawIndexed, insert, appended);
      }
      // SQLite refuses to close a connection that still has open statements, so this must happen
      // before the sqlite3_close at the end.
      sqlite3_finalize(insert);
      sqliteCleanUp();
    })->Unit(ms)->Iterations(10);
    benchmark::RegisterBenchmark("Postgres/Append10k/ApplyUpdates", [&](benchmark::State &s) { ApplyAppends(s, *pgIndexedServer, pgOwnCleanUp); })
        ->Unit(ms)->Iterations(10);
    // Wraps one of the three insert functions in the same clean-up, timing and CPU measurement, so
    // that their results differ only by the way of inserting. The function pointer is captured by
    // value because the parameter ends with this call.
    const auto pgRawAppend = [&](void (*insert)(PGconn *, const std::vector<TBenchWeighing> &)) {
      return [&, insert](benchmark::State &state) {
        double serverMs = 0;
        for (auto _ : state) {
          state.PauseTiming();
          pgCleanUp();
          // Read after the clean-up, so the DELETE's CPU time is not charged to the insert.
          const double before = BackendCpuMs(PQbackendPID(pgIndexed));
          state.ResumeTiming();
          insert(pgIndexed, appended);
          state.PauseTiming();
          serverMs += BackendCpuMs(PQbackendPID(pgIndexed)) - before;
          state.ResumeTiming();
        }
        state.counters["server_cpu_ms"] = serverMs / double(state.iterations());
        pgCleanUp();
      };
    };
    benchmark::RegisterBenchmark("Postgres/Append10k/RawPipelineRowByRow", pgRawAppend(PgRawPipelineInsert))->Unit(ms)->Iterations(10);
    benchmark::RegisterBenchmark("Postgres/Append10k/RawSameBatches", pgRawAppend(PgRawBatchInsert))->Unit(ms)->Iterations(10);
    benchmark::RegisterBenchmark("Postgres/Append10k/RawCopy", pgRawAppend(PgRawCopy))->Unit(ms)->Iterations(10);

    // Until here benchmarks were only registered. They run now, while the servers, connections and
    // strings they refer to still exist.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PQfinish(pgIndexed);
    PQfinish(pgPlain);
    sqlite3_close(rawIndexed);
    sqlite3_close(rawPlain);
  } catch (const Exception &e) {
    // Stop comes before Die, which ends the process and would never reach the call at the end of
    // main.
    kPeer.Stop();
    Die(e.Message().toStdString());
  }
  // By now the try block has ended and its server objects are destroyed, so their connections are
  // gone before the cluster stops.
  kPeer.Stop();
  return 0;
}
