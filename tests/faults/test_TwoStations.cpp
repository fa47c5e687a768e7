// Two stations (two velmora-host processes) weighing and saving at the same time into one
// SQLite file and into one PostgreSQL database: every weighing arrives once, none is lost,
// and no lock of the database reaches an operator. VELMORA_FAULT_WEIGHINGS sets how many
// each station saves (100 under CTest; scripts/fault-load runs 1,000).

#include "faults/TFaultStation.h"

namespace {

int WeighingsPerStation() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("VELMORA_FAULT_WEIGHINGS", &ok);
  return ok && n > 0 ? n : 100;
}

class TwoStationsTest : public ::testing::TestWithParam<TScriptBackend> {};

TEST_P(TwoStationsTest, EachWeighingOfBothStationsArrivesOnceAndNoLockReachesAnOperator) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation first(GetParam());
  // The second station: a folder of its own on the first one's database.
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
                             "EmployeeCode=0002\nUserType=1\nCompanyName=华南转运中心\n")
                  .arg(first.DatabaseSettings())
                  .toUtf8());
  }

  const int n = WeighingsPerStation();
  const auto script = [n](const QString &truck) {
    QString text = QStringLiteral("exec frm_calWeightInput111\n");
    for (int i = 0; i < n; ++i) text += WeighingScript(truck, 10000 + i, QStringLiteral("Yes"));
    return text + QStringLiteral("quit\n");
  };
  TFaultHost a(first.Path(), script(QStringLiteral("粤A60000")));
  TFaultHost b(second.path(), script(QStringLiteral("粤B12377")));
  const int limit = 60000 + n * 1000;
  EXPECT_TRUE(a.Finish(limit)) << a.Errors().toStdString();
  EXPECT_TRUE(b.Finish(limit)) << b.Errors().toStdString();

  for (TFaultHost *host : {&a, &b}) {
    EXPECT_EQ(host->Count(kSaveAsked + QStringLiteral(" | Yes")), n);
    for (const QString &line : host->Lines) {
      EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
      EXPECT_FALSE(line.contains(QLatin1String("locked"), Qt::CaseInsensitive)) << line.toStdString();
      EXPECT_FALSE(line.contains(QStringLiteral("称重记录未能保存"))) << line.toStdString();
    }
  }
  const QStringList rows = first.Weighings();
  const int distinct = TFaultStation::DistinctKeys(rows);
  EXPECT_EQ(rows.size(), 2 * n);
  EXPECT_EQ(distinct, 2 * n);
  EXPECT_EQ(rows.filter(QStringLiteral("粤A60000")).size(), n);
  EXPECT_EQ(rows.filter(QStringLiteral("粤B12377")).size(), n);
  std::cout << "[ figures ] two stations: " << 2 * n << " records written, " << rows.size() << " on the server, "
            << rows.size() - distinct << " duplicate keys, " << std::max(0, 2 * n - distinct) << " lost\n";
  qunsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoStationsTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);

}  // namespace
