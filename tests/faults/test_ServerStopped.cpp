// The central PostgreSQL server stopped in the middle of a send and started again: the send
// fails with the server's message, nothing of it is on the server, the window keeps every
// record pending, and the next save sends them all once. The cluster is the fault suite's
// own, so stopping it disturbs no other test.

#include "faults/TFaultStation.h"

#include "peers/TestPeers.h"

#include <QThread>

#include <unistd.h>

namespace {

// pg_ctl on the fault suite's cluster, as its owner.
class TClusterControl {
public:
  TClusterControl() : FEnv(ReadPeerEnv(QStringLiteral("postgres-faults"))) {}
  bool Stop() { return Run({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")}); }
  bool Start() {
    const QString dir = FEnv.value(QStringLiteral("VELMORA_PG_DIR"));
    return Run({QStringLiteral("-l"), dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("-o"),
                QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2/socket -c fsync=off -c max_connections=200")
                    .arg(FEnv.value(QStringLiteral("VELMORA_PG_PORT")), dir),
                QStringLiteral("start")});
  }

private:
  bool Run(const QStringList &args) {
    const QString pgctl = FEnv.value(QStringLiteral("VELMORA_PG_BIN")) + QStringLiteral("/pg_ctl");
    const QStringList command =
        QStringList{pgctl, QStringLiteral("-D"), FEnv.value(QStringLiteral("VELMORA_PG_DIR")) + QStringLiteral("/data")} + args;
    QProcess process;
    if (geteuid() == 0)
      process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    else
      process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(90000)) {
      process.kill();
      process.waitForFinished();
      return false;
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.exitCode() == 0;
  }
  QHash<QString, QString> FEnv;
};

TEST(ServerStoppedTest, ASendCutByTheServerStoppingFailsWholeAndTheNextSaveSendsEverythingOnce) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Postgres, QStringLiteral("postgres-faults"));
  TClusterControl cluster;
  constexpr int kPending = 50;
  ASSERT_NO_FATAL_FAILURE(station.LeavePending(kPending));
  station.SlowInserts(0.02);  // the send lasts a second

  int onServerWhileDown = -1;
  {
    TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\n"
                                                   "answer OK\nclose frm_calWeightInput\n"
                                                   "wait 12000\n"
                                                   "answer OK\nclose frm_calWeightInput\n"
                                                   "quit\n"));
    ASSERT_TRUE(host.WaitFor(QStringLiteral("称重记录未保存，是否现在保存？ | OK"))) << host.Output().toStdString();
    QThread::msleep(400);
    ASSERT_TRUE(cluster.Stop());
    const bool failed = host.WaitFor(QStringLiteral("称重记录未能保存到服务器，仍保留在本机"), 30000);
    ASSERT_TRUE(cluster.Start());
    ASSERT_TRUE(failed) << host.Output().toStdString();
    // The failure is told in the window, with the server's own words after ours.
    EXPECT_EQ(host.Count(QStringLiteral("box: 计重收费录单 | error | 详细：称重记录未能保存到服务器，仍保留在本机："
                                        "无法连接服务器，服务器恢复后再次保存即可。\\n与数据库服务器的连接已断开")),
              1)
        << host.Output().toStdString();
    for (const QString &line : host.Lines.filter(QStringLiteral("称重记录未能保存到服务器")))
      std::cout << "[ told ] " << line.toStdString() << "\n";
    onServerWhileDown = int(station.Weighings().size());
    EXPECT_EQ(onServerWhileDown, 0);
    EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
    // The change log stayed whole: the second close offered the records again and sent them.
    EXPECT_EQ(host.Count(QStringLiteral("称重记录未保存，是否现在保存？ | OK")), 2) << host.Output().toStdString();
    EXPECT_EQ(host.Count(QStringLiteral("close: frm_calWeightInput")), 1) << host.Output().toStdString();
  }
  station.FastInserts();
  const QStringList rows = station.Weighings();
  EXPECT_EQ(rows.size(), kPending);
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), kPending);
  EXPECT_TRUE(SendWhatIsOffered(station).filter(kRestoredBox).isEmpty());
  std::cout << "[ figures ] server stopped during the send: " << kPending << " records written, "
            << onServerWhileDown << " on the server after the failed send, " << rows.size() << " after the next save, "
            << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates\n";
  qunsetenv("XDG_CONFIG_HOME");
}

// The server away for a while with the window open: the station goes on weighing (the key
// from its own clock), each save says the server cannot be reached and keeps the records;
// once the server is back the closing question sends every one of them, once.
TEST(ServerStoppedTest, WhileTheServerIsAwayTheStationGoesOnWeighingAndSendsEverythingOnceItIsBack) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Postgres, QStringLiteral("postgres-faults"));
  TClusterControl cluster;
  constexpr int kWeighings = 3;
  QString script = QStringLiteral("exec frm_calWeightInput111\nshow frm_calWeightInput.lblStatus\nwait 4000\n");
  for (int i = 0; i < kWeighings; ++i)
    script += WeighingScript(i % 2 ? QStringLiteral("粤B12377") : QStringLiteral("粤A60000"), 15000 + i,
                             QStringLiteral("Yes"));
  script += QStringLiteral("show frm_calWeightInput.lblStatus\nwait 10000\nanswer OK\nclose frm_calWeightInput\nquit\n");
  TFaultHost host(station.Path(), script);
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.lblStatus"))) << host.Output().toStdString();
  ASSERT_TRUE(cluster.Stop());
  bool allFailed = true;
  for (int i = 0; i < kWeighings && allFailed; ++i)
    allFailed = host.WaitFor(QStringLiteral("称重记录未能保存到服务器，仍保留在本机"), 30000);
  ASSERT_TRUE(cluster.Start());
  ASSERT_TRUE(allFailed) << host.Output().toStdString();
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  EXPECT_EQ(host.Count(kSaveAsked + QStringLiteral(" | Yes")), kWeighings) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("称重记录未保存，是否现在保存？ | OK")), 1) << host.Output().toStdString();
  const QStringList rows = station.Weighings();
  EXPECT_EQ(rows.size(), kWeighings) << host.Output().toStdString();
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), kWeighings);
  EXPECT_TRUE(SendWhatIsOffered(station).filter(kRestoredBox).isEmpty());
  std::cout << "[ figures ] server away while weighing: " << kWeighings << " records written with the server down, "
            << "each save refused, " << rows.size() << " on the server once it was back, "
            << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates\n";
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
