// velmora-admin end to end, as an operator runs it, on both engines.
#include "peers/PostgresPeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class TEngine { Sqlite, Postgres };

struct TRun {
  int Status = -1;
  QString Out;
  QString Err;
};

}  // namespace

class VelmoraAdmin : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    if (GetParam() == TEngine::Sqlite) {
      FDbArgs = {QStringLiteral("--db"), QStringLiteral("sqlite:") + FHome.filePath(QStringLiteral("x.db"))};
      return;
    }
    // PostgreSQL through the station settings file, the way a station is set up.
    FPeer = TPostgresPeer::Load();
    FDatabase = FPeer->CreateDatabase();
    QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(QStringLiteral("[Database]\nURL=%1\nUser=%2\nPassword=%3\n")
                  .arg(FPeer->Url(FDatabase), FPeer->User, FPeer->Password).toUtf8());
    ini.close();
    FDbArgs = {QStringLiteral("--home"), FHome.path()};
  }

  void TearDown() override {
    if (FPeer && !FDatabase.isEmpty()) FPeer->DropDatabase(FDatabase);
  }

  TRun Admin(QStringList arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(FHome.path());
    p.start(QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin")),
            FDbArgs + arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  QTemporaryDir FHome;
  QStringList FDbArgs;
  std::optional<TPostgresPeer> FPeer;
  QString FDatabase;
};

TEST_P(VelmoraAdmin, InitSeedAndQuery) {
  const TRun first = Admin({QStringLiteral("init")});
  ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
  const TRun again = Admin({QStringLiteral("init")});
  EXPECT_EQ(again.Status, 0) << again.Err.toStdString();
  EXPECT_TRUE(again.Out.contains(QStringLiteral("up to date"))) << again.Out.toStdString();

  ASSERT_EQ(Admin({QStringLiteral("seed"), QStringLiteral("--demo")}).Status, 0);
  const TRun reseed = Admin({QStringLiteral("seed"), QStringLiteral("--demo")});
  EXPECT_EQ(reseed.Status, 0) << reseed.Err.toStdString();

  const TRun count = Admin({QStringLiteral("sql"), QStringLiteral("select count(*) as N from TAB_TRUCK_WEIGHT")});
  EXPECT_EQ(count.Status, 0) << count.Err.toStdString();
  EXPECT_EQ(count.Out, QStringLiteral("N\n5\n"));

  const TRun url = Admin({QStringLiteral("sql"),
                          QStringLiteral("select SHARE_NAME, SHARE_VALUE from tab_share_set where SHARE_NAME = 'PIC_VISIT_URL'")});
  EXPECT_TRUE(url.Out.startsWith(QStringLiteral("SHARE_NAME\tSHARE_VALUE\nPIC_VISIT_URL\thttp://"))) << url.Out.toStdString();

  const TRun trucks = Admin({QStringLiteral("sql"),
                             QStringLiteral("select /*+index (t, TAB_TRUCK_WEIGHT_I1)*/ t.TRUCK_NUMBER, t.TRUCK_TODATE, "
                                            "t.ORIG_WEIGHT, t.TRUCK_PHONE from TAB_TRUCK_WEIGHT t where "
                                            "t.TRUCK_NUMBER='粤A12345'")});
  EXPECT_EQ(trucks.Out, QStringLiteral("TRUCK_NUMBER\tTRUCK_TODATE\tORIG_WEIGHT\tTRUCK_PHONE\n"
                                       "粤A12345\t2024-01-01 00:00:00\t5200\t13800138001\n"));

  const TRun sites = Admin({QStringLiteral("sql"), QStringLiteral("select count(*) from TAB_SITE")});
  EXPECT_TRUE(sites.Out.endsWith(QStringLiteral("\n5\n"))) << sites.Out.toStdString();
}

TEST_P(VelmoraAdmin, ToCharOfToDatePrintsTheTimeOfDay) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  const TRun t = Admin({QStringLiteral("sql"),
                        QStringLiteral("select to_char(to_date('2024-01-05 08:30:00','yyyy-mm-dd hh24:mi:ss'),"
                                       "'YYYY-MM-DD hh24:mi:ss') as T")});
  EXPECT_EQ(t.Status, 0) << t.Err.toStdString();
  EXPECT_EQ(t.Out, QStringLiteral("T\n2024-01-05 08:30:00\n"));
}

TEST_P(VelmoraAdmin, FailuresExitNonZeroWithTheServersMessage) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  const TRun bad = Admin({QStringLiteral("sql"), QStringLiteral("select * from NO_SUCH_TABLE")});
  EXPECT_EQ(bad.Status, 1);
  EXPECT_TRUE(bad.Out.isEmpty());
  EXPECT_TRUE(bad.Err.contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive)) << bad.Err.toStdString();

  const TRun usage = Admin({QStringLiteral("seed")});
  EXPECT_EQ(usage.Status, 2);
  EXPECT_EQ(Admin({QStringLiteral("no-such-command")}).Status, 2);
  for (const char *command : {"init", "seed", "sql"}) {
    const TRun help = Admin({QString::fromLatin1(command), QStringLiteral("--help")});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("usage: velmora-admin"))) << command;
  }
}

TEST(VelmoraAdminLogin, PostgresLoginFromEnvironmentAndNeverShown) {
  const TPostgresPeer peer = TPostgresPeer::Load();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString bin = QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin"));
  const auto run = [&](const QString &password) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_DB_USER"), peer.User);
    env.insert(QStringLiteral("VELMORA_DB_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.start(bin, {QStringLiteral("--home"), home.path(), QStringLiteral("--db"), peer.Url(peer.Database),
                  QStringLiteral("sql"), QStringLiteral("select 1 as ONE")});
    EXPECT_TRUE(p.waitForFinished(60000));
    return TRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  };
  const TRun good = run(peer.Password);
  EXPECT_EQ(good.Status, 0) << good.Err.toStdString();
  EXPECT_EQ(good.Out, QStringLiteral("ONE\n1\n"));
  const QString wrong = QStringLiteral("wrong-") + peer.Password;
  const TRun bad = run(wrong);
  EXPECT_EQ(bad.Status, 1);
  EXPECT_FALSE(bad.Err.contains(wrong));
  EXPECT_FALSE(bad.Err.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, VelmoraAdmin, testing::Values(TEngine::Sqlite, TEngine::Postgres),
                         [](const testing::TestParamInfo<TEngine> &info) {
                           return std::string(info.param == TEngine::Sqlite ? "Sqlite" : "Postgres");
                         });
