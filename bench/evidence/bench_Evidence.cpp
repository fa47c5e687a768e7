// A send of 10,000 weighings with its evidence (signed records in the same transaction and
// the read-back) against the same send without it, on SQLite and PostgreSQL; and the
// verifier over 100,000 and 1,000,000 weighings with their evidence (time, and the peak
// resident memory as a counter).
#include "bench/common/TBenchPostgresPeer.h"
#include "evidence/TEvidenceReadBack.h"
#include "evidence/TEvidenceVerifier.h"
#include "evidence/TEvidenceWriter.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TField.h"
#include "platform/secret/StationKey.h"
#include "platform/server/TRemoteServerFactory.h"
#include "tools/admin/TServerSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

const QString kDataDir = QStringLiteral(VELMORA_BENCH_DATA_DIR);
const QString kStation = QStringLiteral("bench-station");

[[noreturn]] void Die(const std::string &message) {
  std::fprintf(stderr, "bench_evidence: %s\n", message.c_str());
  std::exit(1);
}

// Objects at namespace scope are constructed in the order they are defined, so kDataDir has to
// stay above kPeer, which takes it as an argument.
const TBenchPostgresPeer kPeer(kDataDir, QStringLiteral("bench-evidence-postgres"));

// Starts the PostgreSQL peer and turns the variables it returns into connection settings. An empty
// hash means that the start failed and ends the run. Host and port go into the URL, user and
// password into their own fields.
TConnectionSettings PostgresSettings() {
  const QHash<QString, QString> env = kPeer.Start();
  if (env.isEmpty()) Die("PostgreSQL did not start");
  TConnectionSettings s;
  s.Url = QStringLiteral("postgresql://%1:%2/velmora_test")
              .arg(env.value(QStringLiteral("VELMORA_PG_HOST")), env.value(QStringLiteral("VELMORA_PG_PORT")));
  s.User = env.value(QStringLiteral("VELMORA_PG_USER"));
  s.Password = env.value(QStringLiteral("VELMORA_PG_PASSWORD"));
  return s;
}

// A database at the latest schema, the station registered, the evidence table's delete
// trigger dropped so the bench can empty it between rounds.
std::unique_ptr<TSqlServer> Prepare(const TConnectionSettings &settings) {
  // The order matters: the migration comes first, then the triggers go, and only then can the
  // station row be replaced. IF EXISTS lets the same steps run again on a database file kept from
  // an earlier run, and the two engines need different trigger names and DROP syntax.
  auto server = TRemoteServerFactory::Open(settings, kDataDir);
  TServerSchema::Migrate(*server);
  const bool sqlite = server->Engine() == TSqlServer::TEngine::Sqlite;
  server->Execute(sqlite ? QStringLiteral("DROP TRIGGER IF EXISTS TAB_VELMORA_EVIDENCE_NO_DELETE")
                         : QStringLiteral("DROP TRIGGER IF EXISTS TAB_VELMORA_EVIDENCE_NO_CHANGE ON TAB_VELMORA_EVIDENCE"));
  server->Execute(sqlite ? QStringLiteral("DROP TRIGGER IF EXISTS TAB_VELMORA_STATION_NO_DELETE")
                         : QStringLiteral("DROP TRIGGER IF EXISTS TAB_VELMORA_STATION_NO_CHANGE ON TAB_VELMORA_STATION"));
  // Clearing the table first leaves exactly one station row, holding the public key that this
  // run's Create call returned, written as hex text.
  server->Execute(QStringLiteral("DELETE FROM TAB_VELMORA_STATION"));
  server->Execute(QStringLiteral("INSERT INTO TAB_VELMORA_STATION (STATION_ID, PUBLIC_KEY) VALUES ('%1', '%2')")
                      .arg(kStation, QString::fromLatin1(StationKey::Create(kStation).toHex())));
  return server;
}

// Works on the evidence table only after Prepare has dropped its trigger. Both tables are emptied
// together, so the same GUIDs can be inserted again in the next round with no evidence left from
// the last one.
void Empty(TSqlServer &server) {
  server.Execute(QStringLiteral("DELETE FROM TAB_VELMORA_MANAGER"));
  server.Execute(QStringLiteral("DELETE FROM TAB_VELMORA_EVIDENCE"));
}

// `count` weighings appended to a dataset, as the entry window posts them.
std::unique_ptr<TClientDataSetEx> Weighings(TSqlServer &server, int first, int count) {
  auto ds = std::make_unique<TClientDataSetEx>();
  ds->SetRemoteServer(&server);
  // The condition is false for every row, so the dataset opens empty but with the table's columns,
  // ready for Append.
  ds->SetCommandText(QStringLiteral("select * from TAB_VELMORA_MANAGER where 1=0"));
  ds->Open();
  ds->SetKeyFieldItems({QStringLiteral("GUID")});
  ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  const QDateTime t(QDate(2026, 12, 25), QTime(8, 0));
  for (int i = first; i < first + count; ++i) {
    ds->Append();
    // The number is padded to ten digits, so i = 42 gives 202612250000000042. Batches with
    // different ranges of i therefore never share a GUID, which VerifyDatabase relies on when it
    // fills one table in several sends.
    ds->FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("20261225%1").arg(i, 10, 10, QLatin1Char('0')));
    // The remainder keeps the times between 08:00:00 and 17:59:59 of one day; i = 36000 starts
    // again at 08:00:00.
    ds->FieldByName(QStringLiteral("OPTTIME"))->SetAsDateTime(t.addSecs(i % 36000));
    ds->FieldByName(QStringLiteral("OPTSITE"))->SetAsString(QStringLiteral("广州天河站"));
    ds->FieldByName(QStringLiteral("OPTMAN"))->SetAsString(QStringLiteral("张三"));
    ds->FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(i % 2 ? QStringLiteral("进港") : QStringLiteral("出港"));
    ds->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A%1").arg(i % 1000, 5, 10, QLatin1Char('0')));
    // Gross, tare and net agree in each row: i = 7 gives 10007 - 4000 = 6007, and a fee of 6007 *
    // 0.02 = 120.14.
    ds->FieldByName(QStringLiteral("REAL_WEIGHT"))->SetValue(10000.0 + i % 5000);
    ds->FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetValue(4000.0);
    ds->FieldByName(QStringLiteral("WEIGHT"))->SetValue(6000.0 + i % 5000);
    ds->FieldByName(QStringLiteral("WEIGHT_FEE"))->SetValue((6000.0 + i % 5000) * 0.02);
    ds->Post();
  }
  return ds;
}

// The send as TPendingWeighings makes it, with evidence or without.
void Send(TSqlServer &server, TClientDataSetEx &ds, bool evidence) {
  if (!evidence) {
    ds.ApplyUpdates(0);
    return;
  }
  const TEvidenceWriter writer(kStation, QStringLiteral("510101"), QStringLiteral("张三"));
  TDelta sent;
  // The handler refers to locals of Send and stays assigned after Send returns, so a dataset must
  // not be applied again afterwards. Both callers build a new dataset for each send.
  ds.BeforeApply = [&](TClientDataSet *, TDelta &delta) {
    // The copy is taken before the evidence is attached, so the read-back compares against the
    // weighings alone.
    sent = delta;
    // The callback ignores its argument and gives every weighing the same fixed facts, so looking
    // up real scale readings adds nothing to the measured time.
    delta.Together.push_back(writer.EvidenceFor(server, delta, [](const QString &) {
      TEvidenceFacts f;
      f.Known = true;
      f.Stable = QStringLiteral("1");
      f.StableMs = QStringLiteral("1200");
      f.RawFrame = QStringLiteral("3d 30 30 2e 30 36 31 30");
      return f;
    }));
  };
  ds.ApplyUpdates(0);
  // Runs after the apply, when the rows can be read back, and inside the timed part. Any text
  // returned describes a mismatch and ends the run, so a faulty send never yields a timing.
  const QString difference = TEvidenceReadBack::Difference(server, sent, writer.Written());
  if (!difference.isEmpty()) Die(difference.toStdString());
}

void Send10k(benchmark::State &state, TSqlServer &server, bool evidence) {
  // Emptying the tables and building the 10,000 rows happen while the clock is paused; only Send
  // is measured. The last Empty leaves nothing behind for the next benchmark on the same server.
  for (auto _ : state) {
    state.PauseTiming();
    Empty(server);
    auto ds = Weighings(server, 0, 10000);
    state.ResumeTiming();
    Send(server, *ds, evidence);
  }
  Empty(server);
}

// On Linux ru_maxrss is in kilobytes and is the high-water mark of the whole process. It never
// falls, so the value also covers whatever ran earlier in the same process.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A database of `count` weighings and their evidence, made once and kept in the build folder.
std::unique_ptr<TSqlServer> VerifyDatabase(int count) {
  TConnectionSettings s;
  s.Url = QStringLiteral("sqlite:") + kDataDir + QStringLiteral("/verify-%1.db").arg(count);
  s.CreateDatabase = true;
  // Has to be tested before Prepare, which opens the database with CreateDatabase set and may
  // itself create the file.
  const bool made = QFile::exists(kDataDir + QStringLiteral("/verify-%1.db").arg(count));
  auto server = Prepare(s);
  // An existing file is reused only if it holds the full number of weighings. A build stopped
  // after 30,000 of 100,000 rows fails this test and is filled again from empty.
  if (made && server->Open(QStringLiteral("select count(*) from TAB_VELMORA_MANAGER")).Rows[0][0].toInt() == count)
    return server;
  Empty(*server);
  // Each step writes a full 10,000 rows, so count must be a multiple of that: 25,000 would write
  // 30,000 and never match the count test on a later run.
  for (int first = 0; first < count; first += 10000) {
    auto ds = Weighings(*server, first, 10000);
    Send(*server, *ds, true);
  }
  return server;
}

void Verify(benchmark::State &state, TSqlServer &server) {
  for (auto _ : state) {
    const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(server, {});
    // A report with findings ends the run with its first message, so the time is reported only for
    // a database that passes verification.
    if (!report.Clean()) Die(report.First[0].Message.toStdString());
    benchmark::DoNotOptimize(report.Records);
  }
  state.counters["peak_rss_mb"] = double(PeakKilobytes()) / 1024.0;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QDir().mkpath(kDataDir);
  // The station's key lives with the bench data, never in the user's key folder.
  QDir().mkpath(kDataDir + QStringLiteral("/config"));
  QFile::setPermissions(kDataDir + QStringLiteral("/config"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Must come before the first Prepare, which creates the station key.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(kDataDir + QStringLiteral("/config")));
  try {
    TConnectionSettings sqlite;
    sqlite.Url = QStringLiteral("sqlite:") + kDataDir + QStringLiteral("/send.db");
    sqlite.CreateDatabase = true;
    auto sqliteServer = Prepare(sqlite);
    auto pgServer = Prepare(PostgresSettings());
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Sqlite/Send10k/Plain", [&](benchmark::State &s) { Send10k(s, *sqliteServer, false); })->Unit(ms)->Iterations(5);
    benchmark::RegisterBenchmark("Sqlite/Send10k/WithEvidence", [&](benchmark::State &s) { Send10k(s, *sqliteServer, true); })->Unit(ms)->Iterations(5);
    benchmark::RegisterBenchmark("Postgres/Send10k/Plain", [&](benchmark::State &s) { Send10k(s, *pgServer, false); })->Unit(ms)->Iterations(5);
    benchmark::RegisterBenchmark("Postgres/Send10k/WithEvidence", [&](benchmark::State &s) { Send10k(s, *pgServer, true); })->Unit(ms)->Iterations(5);
    // Each database is opened on the first call of its benchmark, before the timed loop, so a
    // filter that leaves a benchmark out also spares building its data. The lambdas hold
    // references to these locals, which therefore have to live until the benchmarks have run.
    std::unique_ptr<TSqlServer> verify100k, verify1m;
    benchmark::RegisterBenchmark("Sqlite/Verify/100000", [&](benchmark::State &s) {
      if (!verify100k) verify100k = VerifyDatabase(100000);
      Verify(s, *verify100k);
    })->Unit(ms)->Iterations(1);
    benchmark::RegisterBenchmark("Sqlite/Verify/1000000", [&](benchmark::State &s) {
      if (!verify1m) verify1m = VerifyDatabase(1000000);
      Verify(s, *verify1m);
    })->Unit(ms)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const Exception &e) {
    kPeer.Stop();
    Die(e.Message().toStdString());
  }
  // The servers are locals of the try block, so on both paths their connections are closed before
  // PostgreSQL is stopped.
  kPeer.Stop();
  return 0;
}
