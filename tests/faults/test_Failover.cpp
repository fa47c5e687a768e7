// The central server is a primary with a hot standby streaming from it (two real clusters,
// made by the fixture with initdb and pg_basebackup), and the station names both. The
// primary is killed while the station sends its weighings one by one, and the standby is
// promoted by pg_ctl promote: the sends cut go again, to the new primary, by themselves,
// and every weighing is on it exactly once.

#include "faults/TClusterControl.h"
#include "faults/TFaultStation.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <iostream>

namespace {

const QString kPeer = QStringLiteral("postgres-replica");

// The station's velmora.ini made to name the primary and then the standby.
void NameBothServers(const TFaultStation &station) {
  const QHash<QString, QString> env = ReadPeerEnv(kPeer);
  QFile file(QDir(station.Path()).filePath(QStringLiteral("velmora.ini")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(file.readAll());
  file.close();
  const QString primary = QStringLiteral("127.0.0.1:%1/").arg(env.value(QStringLiteral("VELMORA_PG_PORT")));
  ASSERT_TRUE(text.contains(primary));
  text.replace(primary, QStringLiteral("127.0.0.1:%1,127.0.0.1:%2/")
                            .arg(env.value(QStringLiteral("VELMORA_PG_PORT")), env.value(QStringLiteral("VELMORA_PG_STANDBY_PORT"))));
  text.replace(QRegularExpression(QStringLiteral("(URL=postgresql://[^\\n]*)\\n")),
               QStringLiteral("\\1?target_session_attrs=read-write\n"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.toUtf8());
}

TEST(FailoverTest, ThePrimaryKilledDuringSendsAndTheStandbyPromotedEveryWeighingIsOnTheNewPrimaryOnce) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TClusterControl cluster(kPeer);
  {
    TFaultStation station(TScriptBackend::Postgres, kPeer, QStringLiteral("[Offline]\nSendInterval=2\n"));
    ASSERT_NO_FATAL_FAILURE(NameBothServers(station));
    station.SlowInserts(0.2);  // each send lasts long enough to be cut

    constexpr int kWeighings = 40;
    QString script = QStringLiteral("exec frm_calWeightInput111\n");
    for (int i = 0; i < kWeighings; ++i)
      script += WeighingScript(i % 2 ? QStringLiteral("粤B12377") : QStringLiteral("粤A60000"), 15000 + i,
                               QStringLiteral("Yes")) +
                QStringLiteral("wait 150\n");
    script += QStringLiteral("show frm_calWeightInput.lblStatus\nwait 30000\nshow frm_calWeightInput.lblStatus\n"
                             "close frm_calWeightInput\nquit\n");
    TFaultHost host(station.Path(), script);
    // A few weighings on the primary, then it goes without a word.
    QElapsedTimer clock;
    clock.start();
    while (station.Weighings().size() < 8 && clock.elapsed() < 60000) QThread::msleep(100);
    ASSERT_GE(station.Weighings().size(), 8) << host.Output().toStdString();
    ASSERT_TRUE(cluster.Stop());
    QThread::msleep(1500);  // saves meanwhile find no server that takes writes
    ASSERT_TRUE(cluster.PromoteStandby());
    clock.restart();
    ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.lblStatus"), 120000)) << host.Output().toStdString();
    qint64 lastAfter = -1;
    while (clock.elapsed() < 30000) {
      if (station.Weighings().size() >= kWeighings) {
        lastAfter = clock.elapsed();
        break;
      }
      QThread::msleep(250);
    }
    EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
    const int failed = host.Count(QStringLiteral("称重记录未能保存到服务器"));
    EXPECT_GE(failed, 1) << host.Output().toStdString();  // the failover was felt
    EXPECT_EQ(host.Count(QStringLiteral("称重记录未保存，是否现在保存？")), 0) << host.Output().toStdString();

    station.FastInserts();
    const QStringList rows = station.Weighings();
    EXPECT_EQ(rows.size(), kWeighings) << host.Output().toStdString();
    EXPECT_EQ(TFaultStation::DistinctKeys(rows), kWeighings);
    QStringList expected;
    for (int i = 0; i < kWeighings; ++i) expected << QString::number(15000 + i);
    EXPECT_EQ(station.Query(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER order by REAL_WEIGHT")), expected);
    // The rows are on the promoted standby: it takes writes now.
    EXPECT_EQ(station.Query(QStringLiteral("select pg_is_in_recovery()")), QStringList{QStringLiteral("0")});
    std::cout << "[ figures ] failover: " << kWeighings << " weighings made, " << rows.size() << " on the new primary, "
              << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates, "
              << kWeighings - TFaultStation::DistinctKeys(rows) << " lost, " << failed
              << " saves told they failed, the last record on the new primary at most " << lastAfter
              << " ms after the standby was promoted\n";
    // The station's database is dropped through the old primary's port: it comes back on
    // its own (no station uses it any more).
    EXPECT_TRUE(cluster.Start());
  }
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
