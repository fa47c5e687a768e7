// velmora-admin end to end, as an operator runs it, on both engines.
#include "peers/PostgresPeer.h"
#include "platform/server/PasswordAddresses.h"
#include "platform/ini/TIniFile.h"
#include "platform/secret/UserSecret.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// The parameter of the fixture: each TEST_P body below runs once per value, so its expectations
// must hold on both engines or branch on GetParam().
enum class TEngine { Sqlite, Postgres };

// What one run of the tool left behind. Status stays -1 when the fixture's Admin() sees a crash;
// the lambdas of the plain tests store the exit code as it is.
struct TRun {
  int Status = -1;
  QString Out;
  QString Err;
};

}  // namespace

// Every test gets its own temporary home and its own database, so no test depends on rows left by
// another. SetUp() decides how the tool finds the database and records it in FDbArgs; Admin() puts
// those arguments in front of each command.
class VelmoraAdmin : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    // SQLite is addressed on the command line with a file in the temporary home. The early return
    // leaves FPeer empty, which is how TearDown() knows there is no server database to drop.
    if (GetParam() == TEngine::Sqlite) {
      FDbArgs = {QStringLiteral("--db"), QStringLiteral("sqlite:") + FHome.filePath(QStringLiteral("x.db"))};
      return;
    }
    // PostgreSQL through the station settings file, the way a station is set up.
    FPeer = TPostgresPeer::Load();
    FDatabase = FPeer->CreateDatabase();
    QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The permissions are narrowed while the file is still empty, so the password written next
    // lands in a file that its owner alone can read.
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // All three values go into one arg() call. Chained calls would search the text already filled
    // in, and a password containing something like %3 would be altered.
    ini.write(QStringLiteral("[Database]\nURL=%1\nUser=%2\nPassword=%3\n")
                  .arg(FPeer->Url(FDatabase), FPeer->User, FPeer->Password).toUtf8());
    // Closing flushes the text to disk; the tool reads the file from another process and could
    // otherwise find it empty.
    ini.close();
    FDbArgs = {QStringLiteral("--home"), FHome.path()};
  }

  // This runs even when a test body stops at a failed ASSERT, so the server database does not
  // outlive its test. The SQLite file needs no step here, as it goes with the temporary directory.
  void TearDown() override {
    if (FPeer && !FDatabase.isEmpty()) FPeer->DropDatabase(FDatabase);
  }

  // The database arguments come first, then the command with its own options. For example,
  // Admin({"init"}) on PostgreSQL runs "velmora-admin --home <dir> init".
  TRun Admin(QStringList arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(FHome.path());
    p.start(QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin")),
            FDbArgs + arguments);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result does not allow.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  QTemporaryDir FHome;
  QStringList FDbArgs;
  // Filled for PostgreSQL alone; the SQLite runs need no server settings.
  std::optional<TPostgresPeer> FPeer;
  QString FDatabase;
};

TEST_P(VelmoraAdmin, InitSeedAndQuery) {
  const TRun first = Admin({QStringLiteral("init")});
  ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
  // A second init must succeed and report that the tables are up to date, so an operator can
  // repeat it on a station already in use.
  const TRun again = Admin({QStringLiteral("init")});
  EXPECT_EQ(again.Status, 0) << again.Err.toStdString();
  EXPECT_TRUE(again.Out.contains(QStringLiteral("表结构已是最新"))) << again.Out.toStdString();

  ASSERT_EQ(Admin({QStringLiteral("seed"), QStringLiteral("--demo")}).Status, 0);
  // Seeding is repeated before anything is counted, so the exact figures below also prove that the
  // second run added no duplicates.
  const TRun reseed = Admin({QStringLiteral("seed"), QStringLiteral("--demo")});
  EXPECT_EQ(reseed.Status, 0) << reseed.Err.toStdString();

  const TRun count = Admin({QStringLiteral("sql"), QStringLiteral("select count(*) as N from TAB_TRUCK_WEIGHT")});
  EXPECT_EQ(count.Status, 0) << count.Err.toStdString();
  // Results are printed as a heading line, then one line per row, each ended by a newline.
  // PostgreSQL folds an unquoted alias to lower case, yet the heading is expected in capitals on
  // both engines.
  EXPECT_EQ(count.Out, QStringLiteral("N\n5\n"));

  const TRun url = Admin({QStringLiteral("sql"),
                          QStringLiteral("select SHARE_NAME, SHARE_VALUE from tab_share_set where SHARE_NAME = 'PIC_VISIT_URL'")});
  // Only the start of the value is compared, which leaves the rest of the address free to change
  // in the demo data.
  EXPECT_TRUE(url.Out.startsWith(QStringLiteral("SHARE_NAME\tSHARE_VALUE\nPIC_VISIT_URL\thttp://"))) << url.Out.toStdString();

  // The hint comment after "select" is Oracle syntax and must do no harm on either engine. The
  // date column has to come back with its time of day, even at midnight.
  const TRun trucks = Admin({QStringLiteral("sql"),
                             QStringLiteral("select /*+index (t, TAB_TRUCK_WEIGHT_I1)*/ t.TRUCK_NUMBER, t.TRUCK_TODATE, "
                                            "t.ORIG_WEIGHT, t.TRUCK_PHONE from TAB_TRUCK_WEIGHT t where "
                                            "t.TRUCK_NUMBER='粤A12345'")});
  EXPECT_EQ(trucks.Out, QStringLiteral("TRUCK_NUMBER\tTRUCK_TODATE\tORIG_WEIGHT\tTRUCK_PHONE\n"
                                       "粤A12345\t2024-01-01 00:00:00\t5200\t13800138001\n"));

  // Without an alias the engines name the column differently, so the heading is left out of the
  // comparison and just the last line is checked.
  const TRun sites = Admin({QStringLiteral("sql"), QStringLiteral("select count(*) from TAB_SITE")});
  EXPECT_TRUE(sites.Out.endsWith(QStringLiteral("\n5\n"))) << sites.Out.toStdString();

  // A month of weighings before today, at the four stations, added once.
  EXPECT_TRUE(reseed.Out.contains(QStringLiteral("已添加 0 条演示过磅记录"))) << reseed.Out.toStdString();
  const QDate today = QDate::currentDate();
  // The range takes in its first day and leaves out its last: from 30 days ago at midnight up to,
  // but not including, today, which makes 30 whole days. The other conditions keep the rows whose
  // net weight equals gross less tare, whose fee is at least 5 and whose direction is one of the
  // two known words.
  const TRun month = Admin(
      {QStringLiteral("sql"),
       QStringLiteral("select count(*) as N, count(distinct OPTSITE) as S, count(distinct to_char(OPTTIME, 'yyyy-mm-dd')) "
                      "as D from TAB_VELMORA_MANAGER where OPTTIME >= to_date('%1 00:00:00','yyyy-mm-dd hh24:mi:ss') and "
                      "OPTTIME < to_date('%2 00:00:00','yyyy-mm-dd hh24:mi:ss') and WEIGHT = REAL_WEIGHT - ORIG_WEIGHT "
                      "and WEIGHT_FEE >= 5 and CENTER_SITE in ('进港', '出港')")
           .arg(today.addDays(-30).toString(Qt::ISODate), today.toString(Qt::ISODate))});
  // Element 1 is the row under the heading. If the query failed, value(1) yields an empty string,
  // which splits into one field, and the size check stops the test before figures is indexed.
  const QStringList figures = month.Out.split(QLatin1Char('\n')).value(1).split(QLatin1Char('\t'));
  ASSERT_EQ(figures.size(), 3) << month.Out.toStdString() << month.Err.toStdString();
  const TRun all = Admin({QStringLiteral("sql"), QStringLiteral("select count(*) from TAB_VELMORA_MANAGER")});
  // 30 days at 4 stations with 3 weighings each make 360, the least the demo month may hold.
  EXPECT_GE(figures[0].toInt(), 30 * 4 * 3);
  // The unfiltered total must equal the filtered one; a single demo row outside the month or with
  // a wrong net weight would make them differ.
  EXPECT_EQ(all.Out.split(QLatin1Char('\n')).value(1), figures[0]) << "every demo weighing is a sound one of the month";
  EXPECT_EQ(figures[1], QStringLiteral("4"));
  EXPECT_EQ(figures[2], QStringLiteral("30"));
}

// TRUCK.ini pointed at a camera as the window's video settings store it: the password read
// from standard input and kept only protected.
TEST(VelmoraAdminCamera, WritesTheCameraOfTruckIniWithThePasswordProtected) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString bin = QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  // The tool gets this directory through env, but UserSecret is also called inside the test
  // process further down. Both must work with the same configuration directory for the test to
  // unprotect what the tool protected.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
  // Runs "camera" with the given text as standard input. Closing the write channel gives the tool
  // an end of input, without which it could wait for more; with empty input, that end is the first
  // thing it meets.
  auto camera = [&](const QStringList &args, const QByteArray &input) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(bin, QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("camera")} + args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return TRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  };
  const QString truckIni = home.filePath(QStringLiteral("TRUCK.ini"));
  {
    // The inner block destroys the QFile at its end, which flushes and closes it before the tool
    // opens the same path. The old address and clear password are there to be replaced, while the
    // other section must survive.
    QFile file(truckIni);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[VELMORA]\nIP=10.0.0.9\nPASSWORD=old-clear\n[COMPUTNAME]\nNAME=南区\n");
  }
  const TRun set = camera({QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                           QStringLiteral("8123")},
                          "Cam-Pass-5\n");
  ASSERT_EQ(set.Status, 0) << set.Err.toStdString();
  EXPECT_FALSE(set.Out.contains(QStringLiteral("Cam-Pass-5")));
  const TIniFile ini(truckIni);
  EXPECT_EQ(ini.ReadString(QStringLiteral("VELMORA"), QStringLiteral("IP"), {}), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("VELMORA"), QStringLiteral("PORT"), 0), 8123);
  // No user name was passed, so the tool is expected to fill in "admin" itself.
  EXPECT_EQ(ini.ReadString(QStringLiteral("VELMORA"), QStringLiteral("NAME"), {}), QStringLiteral("admin"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMPUTNAME"), QStringLiteral("NAME"), {}), QStringLiteral("南区"));
  const QString stored = ini.ReadString(QStringLiteral("VELMORA"), QStringLiteral("PASSWORD"), {});
  EXPECT_TRUE(UserSecret::IsProtected(stored)) << stored.toStdString();
  // The input ended in a newline, but the password recovered has none: the line ending is not part
  // of what is stored.
  EXPECT_EQ(UserSecret::Unprotect(stored), QStringLiteral("Cam-Pass-5"));
  // The file is also searched as raw bytes, because reading single keys would miss a clear copy
  // elsewhere in it.
  QFile raw(truckIni);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_FALSE(raw.readAll().contains("Cam-Pass-5"));

  // Refused: a password on the command line, a bad port, no address, no input at all.
  struct TBad {
    QStringList Args;
    QByteArray Input;
    int Status;
  };
  // The two exit codes are kept apart: leaving out --address gives 2, while an option or value
  // that is refused, or missing input, gives 1.
  for (const TBad &bad : {TBad{{QStringLiteral("--address"), QStringLiteral("h"), QStringLiteral("--password"), QStringLiteral("x")}, "x\n", 1},
                          TBad{{QStringLiteral("--address"), QStringLiteral("h"), QStringLiteral("--port"), QStringLiteral("70000")}, "x\n", 1},
                          TBad{{QStringLiteral("--port"), QStringLiteral("80")}, "x\n", 2},
                          TBad{{QStringLiteral("--address"), QStringLiteral("h")}, "", 1}}) {
    SCOPED_TRACE(bad.Args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(camera(bad.Args, bad.Input).Status, bad.Status);
  }
  // Three of the refused runs passed "h" as the address, so finding the earlier address still in
  // place shows that none of them got as far as writing.
  EXPECT_EQ(TIniFile(truckIni).ReadString(QStringLiteral("VELMORA"), QStringLiteral("IP"), {}), QStringLiteral("127.0.0.1"))
      << "a refused run writes nothing";
}

// The text goes to a date and back, with the format masks in different letter case. If either
// engine dropped the time on the way, 08:30:00 would come back as 00:00:00.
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
  // A failed query leaves standard output empty, with no heading either; the message goes to
  // standard error.
  EXPECT_TRUE(bad.Out.isEmpty());
  // PostgreSQL folds the unquoted table name to lower case in its message and SQLite repeats it as
  // typed, hence the comparison without regard to case.
  EXPECT_TRUE(bad.Err.contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive)) << bad.Err.toStdString();

  const TRun usage = Admin({QStringLiteral("seed")});
  // Status 2 marks a command line that can't be run as given, such as seed without its option or
  // an unknown command; a statement the database refuses gives 1.
  EXPECT_EQ(usage.Status, 2);
  EXPECT_EQ(Admin({QStringLiteral("no-such-command")}).Status, 2);
  for (const char *command : {"init", "seed", "sql", "picture-computer"}) {
    const TRun help = Admin({QString::fromLatin1(command), QStringLiteral("--help")});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("用法：velmora-admin"))) << command;
  }
}

// The tool speaks the UI's language: every sentence of its help is Chinese, in the list of
// commands as in each command's own help.
TEST(VelmoraAdminHelp, IsChineseThroughout) {
  const QString bin = QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin"));
  auto help = [&](const QStringList &args) {
    QProcess p;
    p.start(bin, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  // This range is the block of CJK unified ideographs. Chinese punctuation lies outside it, so a
  // text with nothing but full-width colons would not count as Chinese.
  const auto isChinese = [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; };
  // The general help, then that of every command it lists.
  QList<QStringList> calls{{QStringLiteral("--help")}};
  const QString general = help(calls.first());
  // The commands are found through this heading. If its wording changes, the position is -1 and
  // the test stops here, not at an empty list.
  const qsizetype list = general.indexOf(QStringLiteral("命令：\n"));
  ASSERT_GE(list, 0) << general.toStdString();
  // The text is cut at the heading and mid(1, -1) drops the heading line itself. Of the rest,
  // indented lines count as commands and their first word is the name: "  init  ..." adds the call
  // "init --help".
  for (const QString &line : general.mid(list).split(QLatin1Char('\n')).mid(1, -1))
    if (line.startsWith(QStringLiteral("  "))) calls << QStringList{line.trimmed().section(QLatin1Char(' '), 0, 0), QStringLiteral("--help")};
  // The general help plus at least four commands. Without this bound, a change in the list's
  // layout could leave nothing to check and the test would still pass.
  EXPECT_GE(calls.size(), 5);
  for (const QStringList &args : calls) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    const QString text = help(args);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith(QStringLiteral("用法：")));
    // A line of prose in English has three words of letters in a row; options, names and
    // examples do not.
    static const QRegularExpression english(QStringLiteral("\\b[A-Za-z]{2,}\\s+[a-z]{2,}\\s+[a-z]{2,}\\b"));
    // The pattern's white space also matches a newline, so the text is tested line by line;
    // otherwise words from neighbouring lines could add up to three. As an example, "print the
    // rows" matches, while "print N rows" does not.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
      EXPECT_FALSE(english.match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), isChinese));
  }
}

// Only init makes a database file: a mistyped path is refused, not created empty.
TEST(VelmoraAdminFiles, OnlyInitCreatesADatabaseAndTheStationsFolders) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString bin = QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin"));
  auto admin = [&](const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A station home inherited from the tester's environment could redirect the runs, so it is
    // removed; the runs that need a home name it with --home.
    env.remove(QStringLiteral("VELMORA_HOME"));
    env.insert(QStringLiteral("VELMORA_SETTINGS_KEY"), QStringLiteral("a key phrase of the test"));
    p.setProcessEnvironment(env);
    p.start(bin, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return TRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  };
  const QString typo = home.filePath(QStringLiteral("velmroa.db"));
  // Each of these commands needs an existing database. SQLite by default creates a missing file
  // when it is opened, so besides the exit code the test checks that no file has appeared.
  for (const QStringList &command : {QStringList{QStringLiteral("sql"), QStringLiteral("select 1")},
                                     QStringList{QStringLiteral("seed"), QStringLiteral("--demo")},
                                     QStringList{QStringLiteral("picture-computer"), QStringLiteral("list")}}) {
    SCOPED_TRACE(command.first().toStdString());
    const TRun run = admin(QStringList{QStringLiteral("--db"), QStringLiteral("sqlite:") + typo} + command);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("数据库文件 %1 不存在：请先执行 velmora-admin init").arg(typo)))
        << run.Err.toStdString();
    EXPECT_FALSE(QFile::exists(typo));
  }

  // A database outside any station: made, but no station folders laid out beside it.
  const TRun bare = admin({QStringLiteral("--db"), QStringLiteral("sqlite:") + typo, QStringLiteral("init")});
  EXPECT_EQ(bare.Status, 0) << bare.Err.toStdString();
  EXPECT_TRUE(QFile::exists(typo));
  EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("WindowsIni"))));

  // The station's own database: its fixed folders too, said once.
  const TRun first = admin({QStringLiteral("--home"), home.path(), QStringLiteral("init")});
  EXPECT_EQ(first.Status, 0) << first.Err.toStdString();
  // The message lists the folders in a fixed order, and the loop below then checks that each
  // exists as a directory.
  EXPECT_TRUE(first.Out.contains(QStringLiteral("已在站点文件夹 %1 中创建：WindowsIni、Scan、Report、TruckPicture/UNPUT、TruckPicture/BAK")
                                     .arg(home.path())))
      << first.Out.toStdString();
  for (const char *folder : {"WindowsIni", "Scan", "Report", "TruckPicture/UNPUT", "TruckPicture/BAK"})
    EXPECT_TRUE(QFileInfo(home.filePath(QString::fromUtf8(folder))).isDir()) << folder;
  const TRun again = admin({QStringLiteral("--home"), home.path(), QStringLiteral("init")});
  EXPECT_EQ(again.Status, 0);
  // With the folders in place, the second init must not speak of creating anything, so the word
  // itself must be absent from its whole output.
  EXPECT_FALSE(again.Out.contains(QStringLiteral("创建"))) << again.Out.toStdString();
}

TEST(VelmoraAdminLogin, PostgresLoginFromEnvironmentAndNeverShown) {
  const TPostgresPeer peer = TPostgresPeer::Load();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString bin = QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin"));
  // The login reaches the tool through two environment variables, and only the password varies
  // between the runs. The good run comes first: it proves that server and user work, so the
  // failure of the second can be put down to the password.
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
  // Without this, a run that failed silently would pass the check above, since an empty message
  // contains no password either.
  EXPECT_FALSE(bad.Err.isEmpty());
}

// A password typed into the address, in any of its forms, is refused without being echoed:
// the error names the address with "***" in its place.
TEST(VelmoraAdminLogin, APasswordInTheAddressIsNeverShown) {
  const TPostgresPeer peer = TPostgresPeer::Load();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString bin = QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin"));
  for (const TPasswordAddress &form : PasswordAddresses(peer)) {
    // The trace shows the masked form and not form.Address, which holds the password and would
    // otherwise appear in the log of a failing test.
    SCOPED_TRACE(form.Shown.toStdString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Just the user is added to the environment here, as the password under test is the one inside
    // the address.
    env.insert(QStringLiteral("VELMORA_DB_USER"), peer.User);
    p.setProcessEnvironment(env);
    p.start(bin, {QStringLiteral("--home"), home.path(), QStringLiteral("--db"), form.Address, QStringLiteral("sql"),
                  QStringLiteral("select 1 as ONE")});
    // ASSERT is possible here because the body returns nothing, unlike the lambdas of the other
    // tests; a timeout ends the whole test and skips the remaining forms.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput()), err = QString::fromUtf8(p.readAllStandardError());
    // Even a failing test prints no password.
    const std::string said = QString(out + err).replace(peer.Password, QStringLiteral("<password>")).toStdString();
    EXPECT_EQ(p.exitCode(), 1) << said;
    EXPECT_FALSE(out.contains(peer.Password) || err.contains(peer.Password)) << said;
    EXPECT_FALSE(err.isEmpty());
    // A form with no masked text expected is held to the checks above alone: exit status 1, no
    // password in either stream and some message.
    if (!form.Shown.isEmpty()) {
      EXPECT_TRUE(err.contains(form.Shown)) << said;
    }
  }
}

TEST_P(VelmoraAdmin, TruckAddListAndRemoveKeepTheRegister) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  // The centres and sites a truck may name.
  ASSERT_EQ(Admin({QStringLiteral("sql"), QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME) values "
                                                         "('510101', '广州天河站'), ('510102', 'x'' or ''1''=''1')")})
                .Status,
            0);
  // The second site inserted above is named x' or '1'='1, written in the statement with its quotes
  // doubled. The trucks below refer to it by that plain name.
  const auto add = [this](const QStringList &options) {
    return Admin(QStringList{QStringLiteral("truck"), QStringLiteral("add")} + options);
  };
  // Options are accepted with the value as the next argument or joined by "=", and this call uses
  // both forms.
  const TRun first = add({QStringLiteral("--number"), QStringLiteral("粤B12345"), QStringLiteral("--tare"),
                          QStringLiteral("6000"), QStringLiteral("--center"), QStringLiteral("广州天河站"),
                          QStringLiteral("--name"), QStringLiteral("广深干线"), QStringLiteral("--from"),
                          QStringLiteral("2026-01-01"), QStringLiteral("--to=2026-12-31")});
  ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
  // The two barcodes expected in this test are the digits of the truck number filled up with zeros
  // to six places: 粤B12345 gives 123450 and A1 gives 100000.
  EXPECT_EQ(first.Out, QStringLiteral("已添加班车 粤B12345（条形码 123450）\n"));
  // A quote in a value is stored as typed.
  const TRun quoted = add({QStringLiteral("--number"), QStringLiteral("A1"), QStringLiteral("--tare"), QStringLiteral("1.5"),
                           QStringLiteral("--center"), QStringLiteral("x' or '1'='1"), QStringLiteral("--from"),
                           QStringLiteral("2026-02-01 08:30:00"), QStringLiteral("--to"), QStringLiteral("2026-02-28 18:00:00")});
  ASSERT_EQ(quoted.Status, 0) << quoted.Err.toStdString();

  // All eight adds run here, before any is checked. Some cases sit close to valid input: "广州天河" is
  // only the beginning of a known site name, and hour 24 is one past the last valid hour. None may
  // leave a row, which the full listing further down confirms.
  const TRun refused[] = {
      add({QStringLiteral("--number"), QStringLiteral("粤B12345"), QStringLiteral("--tare"), QStringLiteral("1")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1"), QStringLiteral("--tare"), QStringLiteral("-5")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1"), QStringLiteral("--tare"), QStringLiteral("1"),
           QStringLiteral("--from"), QStringLiteral("2026-13-01")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1"), QStringLiteral("--tare"), QStringLiteral("1"),
           QStringLiteral("--colour"), QStringLiteral("red")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1"), QStringLiteral("--tare"), QStringLiteral("1"),
           QStringLiteral("--center"), QStringLiteral("广州天河")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1"), QStringLiteral("--tare"), QStringLiteral("1"),
           QStringLiteral("--center"), QStringLiteral("广州天河站"), QStringLiteral("--site"), QStringLiteral("nowhere")}),
      add({QStringLiteral("--number"), QStringLiteral("粤C1"), QStringLiteral("--tare"), QStringLiteral("1"),
           QStringLiteral("--to"), QStringLiteral("2026-12-31 24:00:00")}),
  };
  // Matched to the calls above by position, so a case added to one array needs its reason at the
  // same place in the other.
  const char *reasons[] = {"已有车牌号为 粤B12345 的班车", "缺少选项 --tare", "--tare 应为", "--from 应为", "未知选项 --colour",
                           "--center 应为站点表 TAB_SITE 中的站点名称：广州天河", "--site 应为站点表 TAB_SITE 中的站点名称：nowhere",
                           "--to 应为"};
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(reasons[i]);
    EXPECT_EQ(refused[i].Status, 1);
    EXPECT_TRUE(refused[i].Err.contains(QString::fromUtf8(reasons[i]))) << refused[i].Err.toStdString();
  }

  const QString header = QStringLiteral("TRUCK_NUMBER\tTRUCK_NAME\tTRUCK_MAN\tTRUCK_PHONE\tOWNER_SITE\tOWNER_CENTER\t"
                                        "ORIG_WEIGHT\tUNITPRICE\tTRUCK_BARCODE\tTRUCK_TODATE\tTRUCK_TODATEEND\n");
  // A date alone: valid from the start of its day, to the end of the other's.
  const QString b12345 = QStringLiteral("粤B12345\t广深干线\t\t*\t\t广州天河站\t6000\t1\t123450\t2026-01-01 00:00:00\t"
                                        "2026-12-31 23:59:59\n");
  const QString a1 = QStringLiteral("A1\t\t\t*\t\tx' or '1'='1\t1.5\t1\t100000\t2026-02-01 08:30:00\t2026-02-28 18:00:00\n");
  // A1 was added second but is listed first, so the output does not follow the order of entry.
  EXPECT_EQ(Admin({QStringLiteral("truck"), QStringLiteral("list")}).Out, header + a1 + b12345);
  // The quote must be treated as data. Spliced into the condition unescaped, this name would turn
  // it into one that is true for every row, and 粤B12345 would be listed as well.
  EXPECT_EQ(Admin({QStringLiteral("truck"), QStringLiteral("list"), QStringLiteral("--center"),
                   QStringLiteral("x' or '1'='1")}).Out,
            header + a1);

  const TRun removed = Admin({QStringLiteral("truck"), QStringLiteral("remove"), QStringLiteral("--number"),
                              QStringLiteral("A1")});
  EXPECT_EQ(removed.Status, 0) << removed.Err.toStdString();
  // Removing a truck that is already gone is an error with its own message, not a silent success.
  const TRun again = Admin({QStringLiteral("truck"), QStringLiteral("remove"), QStringLiteral("--number"),
                            QStringLiteral("A1")});
  EXPECT_EQ(again.Status, 1);
  EXPECT_TRUE(again.Err.contains(QStringLiteral("没有车牌号为 A1 的班车"))) << again.Err.toStdString();
  EXPECT_EQ(Admin({QStringLiteral("truck"), QStringLiteral("list")}).Out, header + b12345);
  EXPECT_EQ(Admin({QStringLiteral("truck")}).Status, 2);

  // A refusal of the server is said in the operator's words, the server's below them.
  const TRun twice = Admin({QStringLiteral("sql"), QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER) values ('粤B12345')")});
  EXPECT_EQ(twice.Status, 1);
  const QStringList lines = twice.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // SQLite gives one line below the operator's sentence and PostgreSQL two. The wording differs
  // too: the PostgreSQL sentence includes the truck number, the SQLite one names just the kind of
  // value.
  ASSERT_EQ(lines.size(), GetParam() == TEngine::Sqlite ? 2 : 3) << twice.Err.toStdString();
  EXPECT_TRUE(lines[0].endsWith(GetParam() == TEngine::Sqlite ? QStringLiteral("已有相同班车牌号的记录")
                                                               : QStringLiteral("班车牌号\"粤B12345\"已存在")))
      << twice.Err.toStdString();
  EXPECT_TRUE(lines[1].contains(GetParam() == TEngine::Sqlite ? QStringLiteral("UNIQUE constraint failed")
                                                               : QStringLiteral("duplicate key")))
      << twice.Err.toStdString();
}

// The function turns the parameter into the end of the test name, as in
// Engines/VelmoraAdmin.InitSeedAndQuery/Sqlite; without it the names would end in /0 and /1.
// GoogleTest requires these endings to be unique and made of ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, VelmoraAdmin, testing::Values(TEngine::Sqlite, TEngine::Postgres),
                         [](const testing::TestParamInfo<TEngine> &info) {
                           return std::string(info.param == TEngine::Sqlite ? "Sqlite" : "Postgres");
                         });
