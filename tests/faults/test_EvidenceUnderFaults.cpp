// Evidence under the faults a station meets: two stations (two velmora-host processes with
// their own folders, ids and keys) sending at the same time into one database keep their own
// chains whole; a host killed (SIGKILL) while its send is inside the server's transaction
// leaves weighings and evidence consistent (both or neither), and the next start sends what
// was pending, each weighing once with one record.

#include "faults/TFaultStation.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

namespace {

const QString kEvidence = QStringLiteral("[Evidence]\nEnabled=1\n");

struct TAdminRun {
  int Status = -1;
  QString Out;
};

TAdminRun AdminIn(const QString &folder, const QStringList &args) {
  QProcess admin;
  admin.start(TFaultHost::Bin("velmora-admin"), QStringList{QStringLiteral("--home"), folder} + args);
  EXPECT_TRUE(admin.waitForFinished(120000));
  return {admin.exitStatus() == QProcess::NormalExit ? admin.exitCode() : -1,
          QString::fromUtf8(admin.readAllStandardOutput() + admin.readAllStandardError())};
}

// Each weighing's number of records, and the weighings without one, as "KEY COUNT" lines.
QStringList RecordsPerWeighing(TFaultStation &station) {
  return station.Query(QStringLiteral("select m.GUID, count(e.GUID) from TAB_VELMORA_MANAGER m left join "
                                      "TAB_VELMORA_EVIDENCE e on e.GUID = m.GUID group by m.GUID order by m.GUID"));
}

class EvidenceTwoStationsTest : public ::testing::TestWithParam<TScriptBackend> {};

TEST_P(EvidenceTwoStationsTest, TwoStationsSendingAtOnceKeepTheirOwnChainsWhole) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation first(GetParam(), QStringLiteral("postgres"), kEvidence);
  // The second station: a folder of its own on the first one's database, its own id and key.
  QTemporaryDir second;
  ASSERT_TRUE(second.isValid());
  QDir(second.path()).mkpath(QStringLiteral("WindowsIni"));
  QDir(second.path()).mkpath(QStringLiteral("Scan"));
  QFile::copy(QDir(first.Path()).filePath(QStringLiteral("Scan/ScanConfig.ini")),
              QDir(second.path()).filePath(QStringLiteral("Scan/ScanConfig.ini")));
  {
    QFile ini(QDir(second.path()).filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(QStringLiteral("[Database]\n%1\n[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=李四\n"
                             "EmployeeCode=0002\nUserType=1\nCompanyName=华南转运中心\n%2")
                  .arg(first.DatabaseSettings(), kEvidence)
                  .toUtf8());
  }
  const TAdminRun init = AdminIn(second.path(), {QStringLiteral("init")});
  ASSERT_EQ(init.Status, 0) << init.Out.toStdString();
  const QStringList stations = first.Query(QStringLiteral("select STATION_ID from TAB_VELMORA_STATION order by STATION_ID"));
  ASSERT_EQ(stations.size(), 2);

  // PostgreSQL: the first records of each station wait at a gate (a trigger of the test
  // database) the test opens once both stations are inside a send, and every send's records
  // take a little longer after it, so the two stations' sends overlap however the hosts start.
  const bool gated = GetParam() == TScriptBackend::Postgres;
  if (gated) {
    first.Sql(QStringLiteral("create table fault_gate (OPEN integer)"));
    first.Sql(QStringLiteral("create function fault_slow_evidence() returns trigger language plpgsql as $$ begin "
                             "while not exists (select 1 from fault_gate) loop perform pg_sleep(0.01); end loop; "
                             "perform pg_sleep(0.03); return null; end $$"));
    first.Sql(QStringLiteral("create trigger fault_slow_evidence before insert on TAB_VELMORA_EVIDENCE "
                             "for each statement execute function fault_slow_evidence()"));
  }
  constexpr int n = 100;
  const auto script = [](const QString &truck) {
    QString text = QStringLiteral("exec frm_calWeightInput111\n");
    for (int i = 0; i < n; ++i) text += WeighingScript(truck, 10000 + i, QStringLiteral("Yes"));
    return text + QStringLiteral("quit\n");
  };
  TFaultHost a(first.Path(), script(QStringLiteral("粤A60000")));
  TFaultHost b(second.path(), script(QStringLiteral("粤B12377")));
  if (gated) {
    const QString waiting = QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                                           "and wait_event = 'PgSleep'");
    bool both = false;
    for (QDeadlineTimer deadline(60000); !both && !deadline.hasExpired() && a.Running() && b.Running();) {
      both = first.Query(waiting) == QStringList{QStringLiteral("2")};
      if (!both) QThread::msleep(50);
    }
    ASSERT_TRUE(both) << "the two stations were never inside a send at once\n" << a.Output().toStdString() << "\n"
                      << b.Output().toStdString();
    first.Sql(QStringLiteral("insert into fault_gate (OPEN) values (1)"));
  }
  EXPECT_TRUE(a.Finish(60000 + n * 1000)) << a.Errors().toStdString();
  EXPECT_TRUE(b.Finish(60000 + n * 1000)) << b.Errors().toStdString();
  for (TFaultHost *host : {&a, &b}) {
    EXPECT_EQ(host->Count(kSaveAsked + QStringLiteral(" | Yes")), n);
    for (const QString &line : host->Lines) EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }

  // Each station's records: 1 .. n without a gap, each of its own trucks' weighings.
  QStringList spans;
  for (const QString &station : stations) {
    SCOPED_TRACE(station.toStdString());
    spans << first.Query(QStringLiteral("select min(SERVER_TIME), max(SERVER_TIME) from TAB_VELMORA_EVIDENCE "
                                        "where STATION_ID = '%1'")
                             .arg(station))
                 .value(0);
    const QStringList chain = first.Query(
        QStringLiteral("select min(SEQ), max(SEQ), count(*), count(distinct TRUCK_NUMBER) from TAB_VELMORA_EVIDENCE "
                       "where STATION_ID = '%1'")
            .arg(station));
    EXPECT_EQ(chain, QStringList{QStringLiteral("1\t%1\t%1\t1").arg(n)});
  }
  const QStringList perWeighing = RecordsPerWeighing(first);
  EXPECT_EQ(perWeighing.size(), 2 * n);
  EXPECT_EQ(perWeighing.filter(QRegularExpression(QStringLiteral("\t1$"))).size(), 2 * n);
  const TAdminRun verify = AdminIn(first.Path(), {QStringLiteral("audit"), QStringLiteral("verify")});
  EXPECT_EQ(verify.Status, 0) << verify.Out.toStdString();
  EXPECT_TRUE(verify.Out.contains(QStringLiteral("已核对审计记录 %1 条、称重记录 %1 条：未发现问题").arg(2 * n)))
      << verify.Out.toStdString();
  std::cout << "[ figures ] two stations with evidence: " << 2 * n << " weighings saved, " << perWeighing.size()
            << " on the server, " << perWeighing.filter(QRegularExpression(QStringLiteral("\t1$"))).size()
            << " with exactly one record; sending from " << spans.join(QStringLiteral(" and ")).replace(QLatin1Char('\t'), QStringLiteral(" to ")).toStdString()
            << "\n";
  qunsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(Backends, EvidenceTwoStationsTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);

// PostgreSQL: the send's evidence statement sleeps in a trigger of this database, so the test
// knows the send is inside the server's transaction (its weighing rows written, its records
// being written, nothing committed) when it kills the host.
TEST(EvidenceHostKilledTest, KilledInsideTheSendsTransactionWeighingsAndEvidenceStayTogether) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Postgres, QStringLiteral("postgres"), kEvidence);
  constexpr int kPending = 20;
  ASSERT_NO_FATAL_FAILURE(station.LeavePending(kPending));
  EXPECT_EQ(station.Query(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QStringList{QStringLiteral("0")});

  station.Sql(QStringLiteral("create function fault_slow_evidence() returns trigger language plpgsql as "
                             "$$ begin perform pg_sleep(4); return null; end $$"));
  station.Sql(QStringLiteral("create trigger fault_slow_evidence before insert on TAB_VELMORA_EVIDENCE "
                             "for each statement execute function fault_slow_evidence()"));
  const QString sleeping = QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                                          "and wait_event = 'PgSleep'");
  bool inside = false;
  {
    TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\nanswer OK\nclose frm_calWeightInput\n"
                                                   "wait 120000\n"));
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired() && host.Running();) {
      if (station.Query(sleeping) == QStringList{QStringLiteral("1")}) {
        inside = true;
        break;
      }
      QThread::msleep(50);
    }
    ASSERT_TRUE(inside) << "the send never reached the evidence\n" << host.Output().toStdString();
    host.Kill();
    EXPECT_EQ(host.Count(QStringLiteral("close: frm_calWeightInput")), 0) << "the send ended before the kill";
  }
  // The server finishes with the dead session (the sleep ends, then the transaction).
  for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && station.Query(sleeping) != QStringList{QStringLiteral("0")};)
    QThread::msleep(100);
  station.Sql(QStringLiteral("drop trigger fault_slow_evidence on TAB_VELMORA_EVIDENCE"));

  // Both or neither: as many weighings as records, each weighing with its one record.
  const QStringList afterKill = RecordsPerWeighing(station);
  const QStringList evidenceAfterKill = station.Query(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE"));
  EXPECT_TRUE(afterKill.isEmpty() || afterKill.size() == kPending) << afterKill.size();
  EXPECT_EQ(evidenceAfterKill, QStringList{QString::number(afterKill.size())});
  EXPECT_EQ(afterKill.filter(QRegularExpression(QStringLiteral("\t1$"))).size(), afterKill.size());
  TAdminRun verify = AdminIn(station.Path(), {QStringLiteral("audit"), QStringLiteral("verify")});
  EXPECT_EQ(verify.Status, 0) << verify.Out.toStdString();

  // The next start sends what was pending: every weighing once, with its one record.
  const QStringList out = SendWhatIsOffered(station);
  const QStringList rows = RecordsPerWeighing(station);
  EXPECT_EQ(rows.size(), kPending) << out.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("\t1$"))).size(), kPending) << rows.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(station.Query(QStringLiteral("select count(*), min(SEQ), max(SEQ) from TAB_VELMORA_EVIDENCE")),
            QStringList{QStringLiteral("%1\t1\t%1").arg(kPending)});
  verify = AdminIn(station.Path(), {QStringLiteral("audit"), QStringLiteral("verify")});
  EXPECT_EQ(verify.Status, 0) << verify.Out.toStdString();
  EXPECT_TRUE(SendWhatIsOffered(station).filter(kRestoredBox).isEmpty());
  std::cout << "[ figures ] killed inside the send's transaction: " << kPending << " pending, " << afterKill.size()
            << " weighings and " << evidenceAfterKill.value(0).toStdString() << " records on the server after the kill, "
            << rows.size() << " weighings after the restart\n";
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
