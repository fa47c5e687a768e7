// A failed send says why it failed. The server refusing the weighings (here a trigger that
// raises on every insert, as a constraint or a policy of the server would) is told as a
// refusal with the server's words, never as the server being away: saving again after the
// server "comes back" would change nothing.

#include "faults/TFaultStation.h"

namespace {

class SendFailureCauseTest : public ::testing::TestWithParam<TScriptBackend> {};

TEST_P(SendFailureCauseTest, ARefusedRecordIsToldAsRefusedNotAsTheServerAway) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(GetParam());
  station.Refuse();
  TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\n") +
                                      WeighingScript(QStringLiteral("粤A60000"), 15000, QStringLiteral("Yes")) +
                                      QStringLiteral("quit\n"));
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  const QStringList told = host.Lines.filter(QStringLiteral("error: 称重记录未能保存到服务器，仍保留在本机"));
  ASSERT_EQ(told.size(), 1) << host.Output().toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("服务器拒绝了这些记录"))) << told[0].toStdString();
  EXPECT_FALSE(told[0].contains(QStringLiteral("服务器恢复后再次保存即可"))) << told[0].toStdString();
  EXPECT_TRUE(host.Output().contains(QStringLiteral("服务器暂停服务"))) << host.Output().toStdString();
  EXPECT_TRUE(station.Weighings().isEmpty());
  qunsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(Backends, SendFailureCauseTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);

}  // namespace
