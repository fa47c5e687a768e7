// velmora-host driven by scripts, end to end: a station folder with its settings and an
// SQLite database made by velmora-admin, the real plug-in loaded beside the host.

#include "peers/PostgresPeer.h"
#include "platform/server/PasswordAddresses.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Without VELMORA_BIN_DIR the path becomes "/" plus the name, so the tests need the variable set
// to the folder of the built programs.
QString Bin(const char *name) { return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name); }

// What one finished process left behind. Status stays -1 when the program crashed, could not be
// started or ran past its time, so it never matches an exit code a test expects. Lines holds
// standard output without its empty lines, Err all of standard error.
struct TRun {
  int Status = -1;
  QStringList Lines;
  QString Err;
};

// The station folder is made once and shared by the tests of this fixture, as building the
// database takes two runs of velmora-admin; changes a script makes to it stay for later tests.
// Work is new for each test and holds its script and screenshots.
class HostScriptTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Station = new QTemporaryDir();
    ASSERT_TRUE(Station->isValid());
    QFile ini(Station->filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Database]\nURL=sqlite:station.db\n\n"
              "[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=张三\nEmployeeCode=0001\n"
              "UserType=1\nCompanyName=华南转运中心\n\n"
              "[Rights]\nfrm_Velmora=111\nfrm_velmoraQuery=100\n\n"
              "[Tariff]\nInboundRate=0.02\nOutboundRate=0.03\nMinimumFee=5\n");
    ini.close();
    // init creates the tables that seed then fills, so the order matters. Each step is waited for
    // and must exit with 0.
    for (const QStringList &args : {QStringList{QStringLiteral("init")},
                                    QStringList{QStringLiteral("seed"), QStringLiteral("--demo")}}) {
      QProcess admin;
      admin.start(Bin("velmora-admin"), QStringList{QStringLiteral("--home"), Station->path()} + args);
      ASSERT_TRUE(admin.waitForFinished(60000));
      ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
    }
  }
  static void TearDownTestSuite() {
    delete Station;
    Station = nullptr;
  }

  // Writes the script to a file and runs the host on it to the end. The working directory is Work,
  // so a relative name in the script, such as a.png, lands where the test looks for it.
  TRun RunScript(const QString &script) {
    const QString file = Work.filePath(QStringLiteral("scenario.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    QProcess host;
    host.setWorkingDirectory(Work.path());
    host.start(Bin("velmora-host"), {QStringLiteral("--home"), Station->path(), QStringLiteral("--script"), file});
    TRun run;
    // waitForFinished is also false when the program never started. ADD_FAILURE is used because
    // ASSERT macros need a void function; the caller gets the default Status of -1.
    if (!host.waitForFinished(120000)) {
      host.kill();
      host.waitForFinished();
      ADD_FAILURE() << "velmora-host did not finish";
      return run;
    }
    run.Status = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.Lines = QString::fromUtf8(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.Err = QString::fromUtf8(host.readAllStandardError());
    return run;
  }

  static QTemporaryDir *Station;
  QTemporaryDir Work;
};

QTemporaryDir *HostScriptTest::Station = nullptr;

}  // namespace

// Three execs before quit carry the suffix, yet only two open lines are expected: the second finds
// the window open, and the one after close makes a new one. The last exec stands after quit to
// show that the script ends there.
TEST_F(HostScriptTest, UnknownKindsAreReportedAndAWindowOpensOnce) {
  const TRun run = RunScript(QStringLiteral(
      "# the kind without its rights suffix is no kind\n"
      "exec frm_Velmora\n"
      "exec frm_velmoraQuery111\n"
      "exec frm_velmoraQuery111\n"
      "close frm_velmoraQuery\n"
      "exec frm_velmoraQuery111\n"
      "quit\n"
      "exec frm_WeigthRPT111\n"));
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  const QStringList &out = run.Lines;
  EXPECT_EQ(out.value(0), QStringLiteral("box: DLL调用 | error | 详细：此窗体不存在！ | OK"));
  EXPECT_EQ(out.count(QStringLiteral("open: frm_velmoraQuery 地磅称重查询")), 2) << out.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(out.count(QStringLiteral("msg: 1127 frm_velmoraQuery")), 2);
  // The second one is freed when the shell ends.
  EXPECT_EQ(out.count(QStringLiteral("close: frm_velmoraQuery")), 2);
  // The second exec only shows the open window: one open line between the first two.
  const qsizetype firstOpen = out.indexOf(QStringLiteral("open: frm_velmoraQuery 地磅称重查询"));
  const qsizetype closed = out.indexOf(QStringLiteral("close: frm_velmoraQuery"));
  ASSERT_GE(firstOpen, 0);
  ASSERT_GT(closed, firstOpen);
  EXPECT_EQ(out.mid(firstOpen + 1, closed - firstOpen - 1).count(QStringLiteral("open: frm_velmoraQuery 地磅称重查询")), 0);
  // Nothing runs after quit.
  for (const QString &line : out) EXPECT_FALSE(line.contains(QStringLiteral("WeigthRPT"))) << line.toStdString();
}

// The whole script is checked before its first step: the first case starts with a valid exec, and
// even that must not open a window. Exit status 2 marks a bad script, as against 1 for a station
// that cannot start.
TEST_F(HostScriptTest, MalformedScriptsFailBeforeAnythingRuns) {
  for (const char *script : {"exec frm_velmoraQuery111\nfly away\n", "answer Maybe\n", "wait soon\n",
                             "type\n", "check frm_Velmora.chk1 maybe\n", "key frm_Velmora.edt NoSuchKey\n",
                             "input Maybe\n", "input Cancel 原因\n"}) {
    SCOPED_TRACE(script);
    const TRun run = RunScript(QString::fromUtf8(script));
    EXPECT_EQ(run.Status, 2);
    EXPECT_FALSE(run.Err.isEmpty());
    EXPECT_TRUE(run.Lines.filter(QStringLiteral("open:")).isEmpty());
  }
}

// The script is well formed, so it is accepted; its first step names a window that is not open.
// The host reports that with the line number, carries on to the exec and still exits with 0.
TEST_F(HostScriptTest, StepsThatCannotBeCarriedOutAreReportedAndTheRunGoesOn) {
  const TRun run = RunScript(QStringLiteral("click nowindow.btn\nanswer Cancel\nexec frm_Velmora111\n"));
  EXPECT_EQ(run.Status, 0);
  ASSERT_GE(run.Lines.size(), 2);
  EXPECT_TRUE(run.Lines[0].startsWith(QStringLiteral("script: line 1: "))) << run.Lines[0].toStdString();
  EXPECT_TRUE(run.Lines.contains(QStringLiteral("open: frm_Velmora 班车车重维护")));
}

namespace {

// One fixed pixel format lets two images be compared value by value. A file that cannot be loaded
// gives a null image, which the caller must check.
QImage Shot(const QString &file) {
  QImage image(file);
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Two windows whose captions are different Chinese words of the same length: with no CJK
// font both would draw the same empty boxes, and the screenshots would not differ.
TEST_F(HostScriptTest, ScreenshotsShowReadableChinese) {
  const TRun a = RunScript(QStringLiteral("exec frm_velmoraQuery111\nscreenshot a.png\n"));
  const TRun b = RunScript(QStringLiteral("exec frm_velmoraEdit111\nscreenshot b.png\n"));
  ASSERT_EQ(a.Status, 0);
  ASSERT_EQ(b.Status, 0);
  const QImage imageA = Shot(Work.filePath(QStringLiteral("a.png")));
  const QImage imageB = Shot(Work.filePath(QStringLiteral("b.png")));
  ASSERT_FALSE(imageA.isNull());
  // Equal sizes are needed because the loop reads both images at the same coordinates. A missing
  // b.png gives a size of 0 x 0 and also fails here.
  ASSERT_EQ(imageA.size(), imageB.size());
  int differing = 0;
  int colours = 0;
  QList<QRgb> seen;
  for (int y = 0; y < imageA.height(); ++y)
    for (int x = 0; x < imageA.width(); ++x) {
      const QRgb pa = imageA.pixel(x, y);
      if (pa != imageB.pixel(x, y)) ++differing;
      // Stops collecting at 64 colours: the search is linear and runs for each pixel, and the
      // check below needs only to know that there are more than 4.
      if (seen.size() < 64 && !seen.contains(pa)) {
        seen.append(pa);
        ++colours;
      }
    }
  EXPECT_GT(colours, 4) << "the screenshot is blank";
  EXPECT_GT(differing, 100) << "the two captions rendered alike: Chinese is not drawn";
}

namespace {

// A station as a new user sets one up: a folder, a velmora.ini, perhaps a database.
class StationSetUpTest : public ::testing::Test {
protected:
  // No [Database] section, so the host falls back on velmora.db in the station folder. The
  // database itself is left to each test, since one of them is about its absence.
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    WriteFile(QStringLiteral("velmora.ini"), "[Station]\nSite=广州天河站\nSiteCode=510101\n\n[Rights]\nfrm_Velmora=111\n");
  }

  // The file is closed, and so written out, when f goes out of scope, before any program is
  // started on it. A failed ASSERT ends only this helper, not the test.
  void WriteFile(const QString &name, const QByteArray &bytes) const {
    QFile f(Home.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // Runs a program in the station folder and waits for it. The input is sent and the channel
  // closed at once, so a program that reads standard input meets the end of it instead of waiting
  // until the time runs out.
  TRun Run(const char *program, const QStringList &args, const QByteArray &input = {}) const {
    QProcess p;
    p.setWorkingDirectory(Home.path());
    p.start(Bin(program), args);
    p.write(input);
    p.closeWriteChannel();
    TRun run;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << program << " did not finish";
      return run;
    }
    run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.Err = QString::fromUtf8(p.readAllStandardError());
    return run;
  }
  TRun Admin(const QStringList &args) const { return Run("velmora-admin", QStringList{QStringLiteral("--home"), Home.path()} + args); }
  // Overwrites the script of an earlier call, so one test can run the host several times on the
  // same folder and see what the previous run left.
  TRun Host(const QString &script) const {
    WriteFile(QStringLiteral("scenario.txt"), script.toUtf8());
    return Run("velmora-host", {QStringLiteral("--home"), Home.path(), QStringLiteral("--script"),
                                Home.filePath(QStringLiteral("scenario.txt"))});
  }
  bool Exists(const char *name) const { return QFileInfo::exists(Home.filePath(QString::fromUtf8(name))); }
  // Removing TruckPicture takes its UNPUT and BAK folders with it.
  void RemoveFixedFolders() const {
    for (const char *folder : {"WindowsIni", "Scan", "Report", "TruckPicture"})
      QDir(Home.filePath(QString::fromUtf8(folder))).removeRecursively();
  }

  QTemporaryDir Home;
};

}  // namespace

TEST_F(StationSetUpTest, TheHostMakesTheFixedFoldersOnceSoWindowsCloseWithoutAWarning) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  ASSERT_EQ(Admin({QStringLiteral("seed"), QStringLiteral("--demo")}).Status, 0);
  RemoveFixedFolders();  // a station laid out before the folders were part of the set-up
  // The status line is read before any window opens, since opening one replaces its text.
  const QString script = QStringLiteral("show frm_Main.lblStatus\nexec frm_Velmora111\nclose frm_Velmora\nquit\n");
  const TRun first = Host(script);
  ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
  const QString database = QStringLiteral("数据库：sqlite:") + Home.filePath(QStringLiteral("velmora.db"));
  ASSERT_FALSE(first.Lines.isEmpty());
  EXPECT_EQ(first.Lines.first(), QStringLiteral("show: frm_Main.lblStatus | %1；已在站点文件夹中创建 WindowsIni、Scan、Report、"
                                                "TruckPicture/UNPUT、TruckPicture/BAK | enabled=yes | visible=yes | readonly=no")
                                     .arg(database));
  for (const QString &line : first.Lines) EXPECT_FALSE(line.startsWith(QStringLiteral("box:"))) << line.toStdString();
  EXPECT_TRUE(first.Lines.contains(QStringLiteral("close: frm_Velmora")));
  for (const char *folder : {"WindowsIni", "Scan", "Report", "TruckPicture/UNPUT", "TruckPicture/BAK"})
    EXPECT_TRUE(QFileInfo(Home.filePath(QString::fromUtf8(folder))).isDir()) << folder;
  EXPECT_TRUE(Exists("WindowsIni/Velmora.ini"));  // the layout was saved

  // The same script on the same folder: the folders made by the first run are there, so the status
  // line shows the address alone.
  const TRun second = Host(script);  // said once: nothing was missing this time
  ASSERT_FALSE(second.Lines.isEmpty());
  EXPECT_EQ(second.Lines.first(),
            QStringLiteral("show: frm_Main.lblStatus | %1 | enabled=yes | visible=yes | readonly=no").arg(database));
}

TEST_F(StationSetUpTest, AFailureWhileAWindowIsShownIsExecsOwnMessage) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  // A database that lost its weighings: the entry window is made, then fails as it first
  // shows and opens its empty weighing.
  ASSERT_EQ(Admin({QStringLiteral("sql"), QStringLiteral("drop table TAB_VELMORA_MANAGER")}).Status, 0);
  // The second exec shows whether the failed window let go of its kind: if it still held it, the
  // box would appear once instead of twice.
  const TRun run = Host(QStringLiteral("exec frm_calWeightInput111\nexec frm_calWeightInput111\nquit\n"));
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  // The doubled backslash is meant: the host prints a line break inside a box as a backslash and
  // an n, which keeps each box on one line of output.
  const QString box = QStringLiteral(
      "box: DLL调用 | error | 详细：因为数据库中没有数据表\"TAB_VELMORA_MANAGER\"（数据库未初始化或版本不符，请执行 "
      "velmora-admin init）\\nno such table: TAB_VELMORA_MANAGER调用失败！ | OK");
  EXPECT_EQ(run.Lines.count(box), 2) << run.Lines.join(QLatin1Char('\n')).toStdString();
  for (const QString &line : run.Lines) EXPECT_FALSE(line.startsWith(QStringLiteral("error:"))) << line.toStdString();
  // A window that fails while it is being made is freed again and leaves its kind free, so
  // the second exec tries afresh.
  EXPECT_EQ(run.Lines.count(QStringLiteral("open: frm_calWeightInput 计重收费录单")), 2);
  EXPECT_EQ(run.Lines.count(QStringLiteral("close: frm_calWeightInput")), 2);
}

// The status line follows what happened: a window that failed while it was made (its
// settings table gone) or as it first showed (its weighings gone) did not open.
TEST_F(StationSetUpTest, AWindowThatFailedToOpenIsNotReportedAsOpened) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  for (const char *table : {"tab_share_set", "TAB_VELMORA_MANAGER"})
    ASSERT_EQ(Admin({QStringLiteral("sql"), QStringLiteral("drop table ") + QLatin1String(table)}).Status, 0);
  const TRun run = Host(QStringLiteral("exec frm_velmoraQuery111\nshow frm_Main.lblStatus\n"
                                       "exec frm_calWeightInput111\nshow frm_Main.lblStatus\n"
                                       "exec frm_Velmora111\nshow frm_Main.lblStatus\nquit\n"));
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  const QStringList status = run.Lines.filter(QStringLiteral("show: frm_Main.lblStatus | "));
  ASSERT_EQ(status.size(), 3) << run.Lines.join(QLatin1Char('\n')).toStdString();
  const QString tail = QStringLiteral(" | enabled=yes | visible=yes | readonly=no");
  EXPECT_EQ(status[0].toStdString(), (QStringLiteral("show: frm_Main.lblStatus | 未能打开窗体：地磅称重查询") + tail).toStdString());
  EXPECT_EQ(status[1].toStdString(), (QStringLiteral("show: frm_Main.lblStatus | 未能打开窗体：计重收费录单") + tail).toStdString());
  // One that opened still says so.
  EXPECT_TRUE(status[2].contains(QStringLiteral("窗体：班车车重维护"))) << status[2].toStdString();
  // The failure text also contains 窗体： and the window's title, so the check above would pass for a
  // window that failed; this one rules that out.
  EXPECT_FALSE(status[2].contains(QStringLiteral("未能"))) << status[2].toStdString();
}

// A station whose site is not in the site list would open every window on nothing of its own.
TEST_F(StationSetUpTest, ASiteThatIsNotInTheSiteListIsWarnedAboutAtStartUp) {
  ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  ASSERT_EQ(Admin({QStringLiteral("seed"), QStringLiteral("--demo")}).Status, 0);
  const QString ini = Home.filePath(QStringLiteral("velmora.ini"));
  // The second case alters only the last character of the name and keeps the same code, so the
  // warning must come from the name, not from SiteCode. The third leaves the name out.
  const struct {
    const char *Station;
    QString Box;  // empty: no warning
  } cases[] = {
      {"Site=广州天河站\nSiteCode=510101\n", {}},
      {"Site=广州天河区\nSiteCode=510101\n",
       QStringLiteral("box: Velmora | warning | 详细：%1 的 [Station] Site=广州天河区 不是站点列表（TAB_SITE）中的站点名称："
                      "各窗体将查不到本站的记录。 | OK").arg(ini)},
      {"SiteCode=510101\n",
       QStringLiteral("box: Velmora | warning | 详细：%1 的 [Station] 没有设置 Site（本站的站点名称）：各窗体将查不到本站的记录。 | OK")
           .arg(ini)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Station);
    WriteFile(QStringLiteral("velmora.ini"), QByteArray("[Station]\n") + c.Station);
    const TRun run = Host(QStringLiteral("exec frm_Velmora111\nquit\n"));
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList boxes = run.Lines.filter(QStringLiteral("box:"));
    if (c.Box.isEmpty()) {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
      continue;
    }
    // Said once, before anything runs; the station still starts.
    ASSERT_FALSE(run.Lines.isEmpty());
    EXPECT_EQ(run.Lines.first().toStdString(), c.Box.toStdString());
    EXPECT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.Lines.contains(QStringLiteral("open: frm_Velmora 班车车重维护")));
  }
}

// A password typed into the database address, given on the command line or in velmora.ini,
// never reaches the error display: the address is shown with "***" in its place.
TEST_F(StationSetUpTest, APasswordInTheDatabaseAddressIsNeverShown) {
  const TPostgresPeer peer = TPostgresPeer::Load();
  // Each form of address is tried in velmora.ini and on the command line. In the second case the
  // settings name an SQLite file, so finding form.Shown in the error also shows that --db took
  // precedence.
  for (const TPasswordAddress &form : PasswordAddresses(peer)) {
    for (const bool inSettings : {false, true}) {
      SCOPED_TRACE((form.Shown + (inSettings ? QStringLiteral(" in velmora.ini") : QStringLiteral(" by --db"))).toStdString());
      // arg() with both values at once replaces the markers in a single pass, so a percent sign
      // followed by a digit in an address is not taken for a marker.
      WriteFile(QStringLiteral("velmora.ini"),
                QStringLiteral("[Database]\nURL=%1\nUser=%2\n\n[Station]\nSite=广州天河站\n")
                    .arg(inSettings ? form.Address : QStringLiteral("sqlite:velmora.db"), peer.User)
                    .toUtf8());
      WriteFile(QStringLiteral("scenario.txt"), "quit\n");
      QStringList args{QStringLiteral("--home"), Home.path(), QStringLiteral("--script"), Home.filePath(QStringLiteral("scenario.txt"))};
      if (!inSettings) args << QStringLiteral("--db") << form.Address;
      const TRun run = Run("velmora-host", args);
      const QString all = run.Lines.join(QLatin1Char('\n')) + run.Err;
      // Even a failing test prints no password.
      const std::string said = QString(all).replace(peer.Password, QStringLiteral("<password>")).toStdString();
      EXPECT_EQ(run.Status, 1) << said;
      EXPECT_FALSE(all.contains(peer.Password)) << said;
      ASSERT_EQ(run.Lines.size(), 1) << said;
      EXPECT_TRUE(run.Lines[0].startsWith(QStringLiteral("error: "))) << said;
      if (!form.Shown.isEmpty()) {
        EXPECT_TRUE(run.Lines[0].contains(form.Shown)) << said;
      }
    }
  }
}

// Three stages of an unusable database, each with its own message and exit status 1: no file, a
// file without tables, and a file that is not SQLite.
TEST_F(StationSetUpTest, AStationWithoutADatabaseOrSchemaSaysWhatToRun) {
  const QString file = Home.filePath(QStringLiteral("velmora.db"));
  const TRun none = Host(QStringLiteral("quit\n"));
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Lines, QStringList{QStringLiteral("error: 数据库文件 %1 不存在：请先执行 velmora-admin init 创建数据库").arg(file)});
  EXPECT_FALSE(Exists("velmora.db"));  // nothing made behind the user's back

  // SQLite accepts a file of zero bytes as an empty database, so opening succeeds and only the
  // search for the tables fails.
  WriteFile(QStringLiteral("velmora.db"), {});  // an empty file: a database without tables
  const TRun empty = Host(QStringLiteral("quit\n"));
  EXPECT_EQ(empty.Status, 1);
  ASSERT_EQ(empty.Lines.size(), 1);
  // Only the start and the end are pinned; the text in the brackets between them may vary.
  EXPECT_TRUE(empty.Lines[0].startsWith(QStringLiteral("error: 数据库 sqlite:%1 没有表结构（").arg(file))) << empty.Lines[0].toStdString();
  EXPECT_TRUE(empty.Lines[0].endsWith(QStringLiteral("：请先执行 velmora-admin init 创建表结构"))) << empty.Lines[0].toStdString();

  WriteFile(QStringLiteral("velmora.db"), "a letter, not a database; it is long enough to hold a header of one\n");
  const TRun letter = Host(QStringLiteral("quit\n"));
  EXPECT_EQ(letter.Status, 1);
  EXPECT_EQ(letter.Lines, QStringList{QStringLiteral("error: 数据库 %1：file is not a database").arg(file)});
}

TEST_F(StationSetUpTest, ASettingsFileThatCannotBeReadStopsTheHost) {
  // The bytes include zeros, so the lengths are given; without them QByteArray would stop at the
  // first zero. FF FE at the very start is the byte order mark of UTF-16, while the first case has
  // the same two bytes further on and must not be taken for it.
  const struct {
    const char *Name;
    QByteArray Bytes;
    const char *Problem;
  } cases[] = {
      {"binary", QByteArray("\x00\x01\x02\xff\xfe garbage", 14), "它不是文本文件"},
      {"UTF-16", QByteArray("\xff\xfe[\x00D\x00", 6), "它是 UTF-16 编码的，请存为 UTF-8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(QStringLiteral("velmora.ini"), c.Bytes);
    const TRun run = Host(QStringLiteral("quit\n"));
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Lines, QStringList{QStringLiteral("error: 无法读取站点设置文件 %1：%2")
                                         .arg(Home.filePath(QStringLiteral("velmora.ini")), QString::fromUtf8(c.Problem))});
    EXPECT_FALSE(Exists("velmora.db"));
  }
}

// Asking the shell what it is must work on a server with no screen and no platform chosen.
TEST(HostCommandLine, HelpAndVersionAnswerWithoutADisplay) {
  // A copy of the caller's environment, so library paths and the like survive; only the variables
  // that choose a screen or a Qt platform are taken out.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
  const struct {
    const char *Argument;
    int Status;
    const char *Expected;
  } cases[] = {
      {"--help", 0, "--script <FILE>"},
      {"-h", 0, "--home <DIR>"},
      {"--version", 0, "velmora-host " VELMORA_VERSION},
      {"--no-such-option", 1, "no-such-option"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Argument);
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(Bin("velmora-host"), {QString::fromLatin1(c.Argument)});
    ASSERT_TRUE(host.waitForFinished(30000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput()) + QString::fromUtf8(host.readAllStandardError());
    // The unknown option must also end normally: exit status 1 with a message naming it, not a
    // crash for want of a display.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(host.exitCode(), c.Status) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromLatin1(c.Expected))) << out.toStdString();
  }
}
