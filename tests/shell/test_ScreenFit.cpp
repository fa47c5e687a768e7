// velmora-host on a 1024 x 768 screen: every window, the report preview and the designer
// have every control inside and no text wider than its control, measured by the shell's own
// "layout" scenario command; the shell comes back where it was closed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The directory comes from the environment, so VELMORA_BIN_DIR must be set before these tests
// start.
QString Bin(const char *name) { return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name); }

// Runs the real velmora-host as a separate process on a simulated screen and reads its "layout"
// lines. All tests share one station directory, so what the host stores there passes from one run
// to the next; the screen description and the scenario go into a directory made afresh for each
// test.
class ScreenFitTest : public ::testing::Test {
protected:
  // Builds the station once for the suite. The order matters: the settings must be in place before
  // velmora-admin runs on that home, and init comes before the demo rows are seeded.
  static void SetUpTestSuite() {
    Station = new QTemporaryDir();
    ASSERT_TRUE(Station->isValid());
    QFile ini(Station->filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write("[Database]\nURL=sqlite:velmora.db\n\n"
              "[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=张三\nEmployeeCode=0001\n"
              "UserType=1\nCompanyName=华南转运中心\n\n"
              "[Rights]\nfrm_Velmora=111\nfrm_velmoraQuery=111\nfrm_calWeightInput=111\nfrm_velmoraEdit=111\n"
              "frm_WeigthRPT=111\n\n[Tariff]\nInboundRate=0.02\nOutboundRate=0.03\nMinimumFee=5\n");
    ini.close();
    for (const QStringList &args : {QStringList{QStringLiteral("init")},
                                    QStringList{QStringLiteral("seed"), QStringLiteral("--demo")}}) {
      QProcess admin;
      admin.start(Bin("velmora-admin"), QStringList{QStringLiteral("--home"), Station->path()} + args);
      ASSERT_TRUE(admin.waitForFinished(60000));
    }
    // QFile::copy neither creates directories nor replaces a file, so by now the station must have
    // a Report directory without this template in it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/data/Report/Velmora1.frf"),
                            Station->filePath(QStringLiteral("Report/Velmora1.frf"))));
  }
  static void TearDownTestSuite() {
    delete Station;
    Station = nullptr;
  }

  // The lines velmora-host prints for the scenario, on an offscreen screen of that size.
  QStringList Run(const QString &script, int width, int height) {
    const QString screen = Work.filePath(QStringLiteral("screen.json"));
    QFile json(screen);
    EXPECT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
    json.write(QStringLiteral(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    json.close();
    const QString file = Work.filePath(QStringLiteral("scenario.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    QProcess host;
    // Starts from the current environment and changes only the platform plug-in, so library paths
    // and the like still reach the host.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
    host.setProcessEnvironment(env);
    host.start(Bin("velmora-host"), {QStringLiteral("--home"), Station->path(), QStringLiteral("--script"), file});
    // Waits up to two minutes for the host to end, which is why each scenario finishes with quit.
    EXPECT_TRUE(host.waitForFinished(120000));
    return QString::fromUtf8(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  static QStringList Layouts(const QStringList &lines) { return lines.filter(QStringLiteral("layout: ")); }

  // A pointer, so that the directory is created and removed with the suite and not with the
  // program's static objects.
  static QTemporaryDir *Station;
  QTemporaryDir Work;
};

QTemporaryDir *ScreenFitTest::Station = nullptr;

// %1 and %2 take the shell's width and height. Each window is measured after a wait that lets it
// open or its query finish, and the preview and designer are closed before the next step. btnQuery
// on the main form serves the current window, so it must follow the exec that opens that window.
const char kEveryWindow[] = R"(resize %1 %2
exec frm_Velmora111
wait 300
layout frm_Velmora
click frm_Velmora.Button1
wait 500
layout frPreview
close frPreview
click frm_Velmora.Button2
wait 500
layout frDesigner
close frDesigner
exec frm_velmoraQuery111
click frm_Main.btnQuery
wait 500
layout frm_velmoraQuery
exec frm_calWeightInput111
wait 300
layout frm_calWeightInput
exec frm_velmoraEdit111
click frm_Main.btnQuery
wait 500
layout frm_velmoraEdit
exec frm_WeigthRPT111
click frm_Main.btnQuery
wait 500
layout frm_WeigthRPT
quit
)";

}  // namespace

TEST_F(ScreenFitTest, EveryWindowThePreviewAndTheDesignerFitA1024By768Screen) {
  const QStringList layouts = Layouts(Run(QString::fromLatin1(kEveryWindow).arg(1024).arg(768), 1024, 768));
  // One line for each layout step in kEveryWindow; adding or removing a step there changes this
  // number. The check also catches a window that never opened, which the loop below would pass
  // over.
  ASSERT_EQ(layouts.size(), 7) << layouts.join(QLatin1Char('\n')).toStdString();
  for (const QString &line : layouts) EXPECT_TRUE(line.contains(QStringLiteral(": fits "))) << line.toStdString();
}

// The counterpart of the test above: the same windows at 640 x 480 must yield at least one fault,
// or "fits" would prove nothing.
TEST_F(ScreenFitTest, TheCheckTellsWhatDoesNotFitASmallerScreen) {
  const QStringList layouts = Layouts(Run(QString::fromLatin1(kEveryWindow).arg(640).arg(480), 640, 480));
  const QStringList faults = layouts.filter(QRegularExpression(QStringLiteral(": (outside|clipped|off the screen) ")));
  EXPECT_FALSE(faults.isEmpty()) << layouts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ScreenFitTest, TheShellComesBackWhereItWasClosed) {
  // This run only leaves its size in the shared station; the next one has no resize step and must
  // come up with it. 900 x 650 differs from the sizes the other tests use, so a size left by them
  // cannot pass.
  Run(QStringLiteral("resize 900 650\nquit\n"), 1024, 768);
  const QStringList layouts = Layouts(Run(QStringLiteral("layout frm_Main\nquit\n"), 1024, 768));
  EXPECT_EQ(layouts, QStringList{QStringLiteral("layout: frm_Main: fits 900x650")});
}
