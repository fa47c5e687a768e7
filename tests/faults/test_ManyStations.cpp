// Many stations (one velmora-host process each, a folder and an operator of its own) saving
// weighings at the same time into one PostgreSQL database: two of them may draw the same key
// in the same second, and neither check before the draw nor the one before the insert can
// see the other's insert in flight. Every weighing must reach the server once and no
// station may be left with records it cannot send. VELMORA_FAULT_LOAD_STATIONS and
// VELMORA_FAULT_LOAD_WEIGHINGS set the load (30 stations of 100 weighings under CTest;
// scripts/fault-load runs 50 of 200).

#include "faults/TFaultStation.h"

#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace {

int EnvCount(const char *name, int fallback) {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue(name, &ok);
  return ok && n > 0 ? n : fallback;
}

int JournalCount(const QString &folder) {
  QProcess read;
  read.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sqlite3, sys\n"
                             "print(sqlite3.connect(sys.argv[1]).execute('select count(*) from PENDING_WEIGHING')"
                             ".fetchone()[0])\n"),
              QDir(folder).filePath(QStringLiteral("WeighingJournal.db"))});
  EXPECT_TRUE(read.waitForFinished(30000));
  bool ok = false;
  const int n = read.readAllStandardOutput().trimmed().toInt(&ok);
  return ok ? n : -1;
}

TEST(ManyStationsTest, EveryWeighingOfEveryStationIsOnTheServerOnceAndNoStationIsStuck) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  const int stations = EnvCount("VELMORA_FAULT_LOAD_STATIONS", 30);
  const int weighings = EnvCount("VELMORA_FAULT_LOAD_WEIGHINGS", 100);
  TFaultStation database(TScriptBackend::Postgres);

  std::vector<std::unique_ptr<QTemporaryDir>> folders;
  for (int s = 0; s < stations; ++s) {
    auto folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder->isValid());
    const QDir dir(folder->path());
    dir.mkpath(QStringLiteral("WindowsIni"));
    dir.mkpath(QStringLiteral("Scan"));
    QFile::copy(QDir(database.Path()).filePath(QStringLiteral("Scan/ScanConfig.ini")),
                dir.filePath(QStringLiteral("Scan/ScanConfig.ini")));
    QFile ini(dir.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(QStringLiteral("[Database]\n%1\n[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=操作员%2\n"
                             "EmployeeCode=%2\nUserType=1\nCompanyName=华南转运中心\n")
                  .arg(database.DatabaseSettings())
                  .arg(s + 1)
                  .toUtf8());
    folders.push_back(std::move(folder));
  }
  QString script = QStringLiteral("exec frm_calWeightInput111\n");
  for (int i = 0; i < weighings; ++i)
    script += WeighingScript(i % 2 ? QStringLiteral("粤B12377") : QStringLiteral("粤A60000"), 10000 + i,
                             QStringLiteral("Yes"));
  script += QStringLiteral("quit\n");

  QElapsedTimer clock;
  clock.start();
  std::vector<std::unique_ptr<TFaultHost>> hosts;
  for (const auto &folder : folders) hosts.push_back(std::make_unique<TFaultHost>(folder->path(), script));
  // Every host's output is read as it comes, so none waits on a full pipe.
  const qint64 limit = 120000 + qint64(stations) * weighings * 200;
  for (bool running = true; running && clock.elapsed() < limit;) {
    running = false;
    for (const auto &host : hosts) {
      host->WaitFor(QStringLiteral("\x01"), 5);
      running = running || host->Running();
    }
  }
  const qint64 took = clock.elapsed();

  int stuck = 0;
  for (int s = 0; s < stations; ++s) {
    SCOPED_TRACE("station " + std::to_string(s + 1));
    TFaultHost &host = *hosts[size_t(s)];
    const bool finished = host.Finish(10000);
    EXPECT_TRUE(finished) << host.Errors().toStdString();
    EXPECT_EQ(host.Count(kSaveAsked + QStringLiteral(" | Yes")), weighings);
    const QStringList failures = host.Lines.filter(QStringLiteral("error:"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    const int pending = JournalCount(folders[size_t(s)]->path());
    EXPECT_EQ(pending, 0);
    if (!finished || !failures.isEmpty() || pending != 0) ++stuck;
  }
  const QStringList rows = database.Query(QStringLiteral("select GUID, OPTMAN from TAB_VELMORA_MANAGER"));
  const int distinct = TFaultStation::DistinctKeys(rows);
  EXPECT_EQ(int(rows.size()), stations * weighings);
  EXPECT_EQ(distinct, stations * weighings);
  QHash<QString, int> byStation;
  for (const QString &row : rows) ++byStation[row.section(QLatin1Char('\t'), 1)];
  for (int s = 0; s < stations; ++s)
    EXPECT_EQ(byStation.value(QStringLiteral("操作员%1").arg(s + 1)), weighings) << "station " << s + 1;
  std::cout << "[ figures ] " << stations << " stations x " << weighings << " weighings at once on PostgreSQL: "
            << stations * weighings << " saved, " << rows.size() << " on the server, " << rows.size() - distinct
            << " duplicate keys, " << std::max(0, stations * weighings - int(rows.size())) << " unsent, " << stuck
            << " stations stuck, " << took / 1000.0 << " s\n";
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
