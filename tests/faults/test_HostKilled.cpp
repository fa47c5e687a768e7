// The station host killed (SIGKILL) at the worst moments: right after a post, before the
// save; and in the middle of sending 50 pending weighings. After a restart every weighing is
// on the server exactly once, on SQLite and on PostgreSQL.

#include "faults/TFaultStation.h"

#include <QThread>

namespace {

class HostKilledTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    Station.emplace(GetParam());
  }
  void TearDown() override {
    Station.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }
  QTemporaryDir Config;
  std::optional<TFaultStation> Station;
};

TEST_P(HostKilledTest, KilledRightAfterAPostTheRecordIsOfferedAgainAndSentOnce) {
  {
    TFaultHost host(Station->Path(), QStringLiteral("exec frm_calWeightInput111\n") +
                                         WeighingScript(QStringLiteral("粤A60000"), 15000, QStringLiteral("No")) +
                                         QStringLiteral("wait 120000\n"));
    // The box comes after the post has returned: the record is journalled by now.
    ASSERT_TRUE(host.WaitFor(kSaveAsked + QStringLiteral(" | No"))) << host.Output().toStdString();
    host.Kill();
  }
  EXPECT_TRUE(Station->Weighings().isEmpty());

  const QStringList out = SendWhatIsOffered(*Station);
  EXPECT_EQ(out.filter(kRestoredBox).size(), 1) << out.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(out.filter(QStringLiteral("本机保存有1条")).size(), 1) << out.join(QLatin1Char('\n')).toStdString();
  const QStringList rows = Station->Weighings();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].section(QLatin1Char('\t'), 1), QStringLiteral("粤A60000"));

  // Offered once only.
  const QStringList again = SendWhatIsOffered(*Station);
  EXPECT_TRUE(again.filter(kRestoredBox).isEmpty()) << again.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Station->Weighings(), rows);
  std::cout << "[ figures ] killed after a post: 1 record written, " << rows.size() << " on the server, "
            << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates\n";
}

TEST_P(HostKilledTest, KilledWhileSendingFiftyPendingWeighingsEachIsOnTheServerOnce) {
  constexpr int kPending = 50;
  ASSERT_NO_FATAL_FAILURE(Station->LeavePending(kPending));

  // The send is made slow enough to be interrupted: each insert sleeps on PostgreSQL, and on
  // SQLite another connection holds the write lock the apply waits for.
  std::unique_ptr<QProcess> lock;
  if (GetParam() == TScriptBackend::Postgres)
    Station->SlowInserts(0.02);
  else
    lock = Station->HoldWriteLock(3);
  int onServerAfterKill = -1;
  {
    TFaultHost host(Station->Path(), QStringLiteral("exec frm_calWeightInput111\nanswer OK\nclose frm_calWeightInput\n"
                                                    "wait 120000\n"));
    ASSERT_TRUE(host.WaitFor(QStringLiteral("称重记录未保存，是否现在保存？ | OK"))) << host.Output().toStdString();
    EXPECT_EQ(host.Count(QStringLiteral("本机保存有%1条").arg(kPending)), 1) << host.Output().toStdString();
    QThread::msleep(GetParam() == TScriptBackend::Postgres ? 400 : 1000);
    host.Kill();
    EXPECT_EQ(host.Count(QStringLiteral("close: frm_calWeightInput")), 0) << "the send ended before the kill";
  }
  if (lock) lock->waitForFinished(10000);
  if (GetParam() == TScriptBackend::Postgres) Station->FastInserts();
  onServerAfterKill = int(Station->Weighings().size());
  // All or nothing.
  EXPECT_TRUE(onServerAfterKill == 0 || onServerAfterKill == kPending) << onServerAfterKill;

  const QStringList out = SendWhatIsOffered(*Station);
  const QStringList rows = Station->Weighings();
  EXPECT_EQ(rows.size(), kPending) << out.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), kPending);
  EXPECT_EQ(rows.filter(QStringLiteral("粤A60000")).size(), kPending / 2);
  EXPECT_TRUE(SendWhatIsOffered(*Station).filter(kRestoredBox).isEmpty());
  std::cout << "[ figures ] killed during the send: " << kPending << " records written, " << onServerAfterKill
            << " on the server after the kill, " << rows.size() << " after the restart, "
            << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates\n";
}

INSTANTIATE_TEST_SUITE_P(Backends, HostKilledTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);

}  // namespace
