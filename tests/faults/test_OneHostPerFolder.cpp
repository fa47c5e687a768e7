// Two velmora-host processes on one station folder: the second is refused, naming the folder
// and the first one's process, so it can neither restore nor send the first one's journalled
// weighings; the first one's save then goes through. A host killed outright leaves no lock.

#include "faults/TFaultStation.h"

namespace {

class OneHostPerFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    Station.emplace(TScriptBackend::Sqlite);
  }
  void TearDown() override {
    Station.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }
  QString Refusal(qint64 pid) const {
    return QStringLiteral("error: 站点文件夹 %1 已由另一个正在运行的 velmora-host（进程号 %2）使用")
        .arg(Station->Path())
        .arg(pid);
  }
  QTemporaryDir Config;
  std::optional<TFaultStation> Station;
};

TEST_F(OneHostPerFolderTest, TheSecondHostIsRefusedAndTheFirstOnesSaveGoesThrough) {
  // The first keeps a weighing pending, then saves it once the second has tried to start.
  TFaultHost first(Station->Path(),
                   QStringLiteral("exec frm_calWeightInput111\n") +
                       WeighingScript(QStringLiteral("粤A60000"), 15000, QStringLiteral("No")) +
                       QStringLiteral("wait 8000\nanswer Yes\nclick frm_calWeightInput.btnSave\nquit\n"),
                   QStringLiteral("first.txt"));
  ASSERT_TRUE(first.WaitFor(kSaveAsked + QStringLiteral(" | No"))) << first.Output().toStdString();

  TFaultHost second(Station->Path(),
                    QStringLiteral("exec frm_calWeightInput111\nanswer OK\nclose frm_calWeightInput\nquit\n"),
                    QStringLiteral("second.txt"));
  EXPECT_FALSE(second.Finish(60000));
  EXPECT_EQ(second.Count(Refusal(first.Pid())), 1) << second.Output().toStdString();
  EXPECT_EQ(second.Count(kRestoredBox), 0) << second.Output().toStdString();
  EXPECT_TRUE(Station->Weighings().isEmpty());

  EXPECT_TRUE(first.Finish()) << first.Output().toStdString();
  EXPECT_EQ(first.Count(kSaveAsked + QStringLiteral(" | Yes")), 1) << first.Output().toStdString();
  for (const QString &line : first.Lines) EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  const QStringList rows = Station->Weighings();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].section(QLatin1Char('\t'), 1), QStringLiteral("粤A60000"));
}

TEST_F(OneHostPerFolderTest, AHostKilledOutrightLeavesTheFolderFree) {
  {
    TFaultHost host(Station->Path(), QStringLiteral("exec frm_calWeightInput111\nwait 120000\n"));
    ASSERT_TRUE(host.WaitFor(QStringLiteral("open: frm_calWeightInput"))) << host.Output().toStdString();
    host.Kill();
  }
  const QStringList out = SendWhatIsOffered(*Station);
  EXPECT_TRUE(out.filter(QStringLiteral("error:")).isEmpty()) << out.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(out.filter(QStringLiteral("open: frm_calWeightInput")).size(), 1) << out.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
