// The central PostgreSQL server stopped in the middle of a send and started again: the send
// fails with the server's message, nothing of it is on the server, the window keeps every
// record pending, and the next save sends them all once. The cluster is the fault suite's
// own, so stopping it disturbs no other test.

#include "faults/TClusterControl.h"
#include "faults/TFaultStation.h"

#include "peers/TestPeers.h"

#include <QThread>

namespace {

TEST(ServerStoppedTest, ASendCutByTheServerStoppingFailsWholeAndTheNextSaveSendsEverythingOnce) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Postgres, QStringLiteral("postgres-faults"));
  TClusterControl cluster;
  const TClusterBackAtEnd back(cluster);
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
  const TClusterBackAtEnd back(cluster);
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
