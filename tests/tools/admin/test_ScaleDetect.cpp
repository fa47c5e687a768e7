// velmora-admin scale detect against the indicator simulator on a pseudo-terminal, set to
// a line speed the detector does not try first: a reader set to another speed reads the
// garbled bytes a real line would give.
#include "devices/scale/TSerialSettings.h"
#include "devices/scale/formats/TIndicatorFormat.h"
#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// VELMORA_BIN_DIR names the directory holding the built programs, so it must be set before these
// tests run; both the simulator and the admin tool are started from there.
QString Bin(const char *name) { return QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QLatin1String(name)); }

struct TSim {
  // The constructor returns once the simulator's first output line has been read, because that
  // line is the path of the pseudo-terminal. Standard error goes to the test's own output, which
  // keeps it out of that line.
  explicit TSim(const QStringList &args) {
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(Bin("velmora-scale-sim"), QStringList{QStringLiteral("--pty")} + args);
    EXPECT_TRUE(Process.waitForStarted(5000));
    // One read may deliver part of a line, so this waits until a whole one is buffered. A wait
    // that fails, on timeout or on the simulator's exit, ends the loop and can leave Port empty.
    while (!Process.canReadLine() && Process.waitForReadyRead(5000)) {
    }
    Port = QString::fromLocal8Bit(Process.readLine()).trimmed();
  }
  ~TSim() {
    Process.terminate();
    if (!Process.waitForFinished(5000)) Process.kill();
  }
  QProcess Process;
  QString Port;
};

struct TRun {
  int Status = -1;
  QString Out, Err;
};

// Runs one detection to its end and gathers both streams. A crash is reported as -1, which can't
// be mistaken for the tool's own codes 0 and 1.
TRun Detect(const QString &home, const QStringList &args) {
  QProcess p;
  p.start(Bin("velmora-admin"), QStringList{QStringLiteral("--home"), home, QStringLiteral("scale"),
                                            QStringLiteral("detect")} + args);
  EXPECT_TRUE(p.waitForFinished(90000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(ScaleDetect, FindsEachFormatAndItsSpeedAndWritesThem) {
  QStringList formats = {QStringLiteral("text"), QStringLiteral("hex")};
  // The text and hex modes are added by hand to the names from the format table, and each gets a
  // fresh home and simulator.
  for (const TIndicatorFormat &f : IndicatorFormats()) formats << f.Name;
  for (const QString &format : formats) {
    SCOPED_TRACE(format.toStdString());
    QTemporaryDir home;
    TSim sim({QStringLiteral("--baud"), QStringLiteral("4800"), QStringLiteral("--format"), format,
              QStringLiteral("--interval"), QStringLiteral("50"), QStringLiteral("--profile"),
              QStringLiteral("0s:15000"), QStringLiteral("--noise"), QStringLiteral("3")});
    ASSERT_FALSE(sim.Port.isEmpty());
    const TRun run = Detect(home.path(), {QStringLiteral("--port"), sim.Port, QStringLiteral("--write")});
    ASSERT_EQ(run.Status, 0) << run.Out.toStdString() << run.Err.toStdString();
    // 9600 is tried first and refused with its reason.
    EXPECT_TRUE(run.Out.contains(QStringLiteral("9600 8N1：收到"))) << run.Out.toStdString();
    // The two-argument arg() fills both places in one pass, so a percent sign in the port path
    // would not be expanded again.
    EXPECT_TRUE(run.Out.contains(QStringLiteral("找到：%1 4800 8N1，格式 %2").arg(sim.Port, format)))
        << run.Out.toStdString();

    const QString ini = home.filePath(QStringLiteral("Scan/ScanConfig.ini"));
    const TSerialSettings written = TSerialSettings::Load(ini);
    EXPECT_EQ(written.Device, sim.Port);
    EXPECT_EQ(written.BaudRate, 4800);
    EXPECT_EQ(written.DataBits, 8);
    EXPECT_EQ(written.Parity, 'N');
    EXPECT_EQ(TIniFile(ini).ReadString(QStringLiteral("ElectronicWeigh"), QStringLiteral("Format"), {}), format);
    EXPECT_EQ(written.Hex, format == QLatin1StringView("hex"));
  }
}

TEST(ScaleDetect, ASilentOrMissingPortFindsNothingAndSaysWhy) {
  QTemporaryDir home;
  TSim silent({QStringLiteral("--silent-after"), QStringLiteral("0")});
  TRun run = Detect(home.path(), {QStringLiteral("--port"), silent.Port, QStringLiteral("--listen"), QStringLiteral("60"),
                                  QStringLiteral("--write")});
  EXPECT_EQ(run.Status, 1);
  // Silence at the earlier settings must not stop the search: this line reports a later one.
  EXPECT_TRUE(run.Out.contains(QStringLiteral("115200 8O1：没有收到数据"))) << run.Out.toStdString();
  EXPECT_TRUE(run.Err.contains(QStringLiteral("没有找到能连续读出的仪表参数"))) << run.Err.toStdString();
  // --write was given, yet a search that finds nothing must leave no settings file behind.
  EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Scan/ScanConfig.ini"))));

  run = Detect(home.path(), {QStringLiteral("--port"), home.filePath(QStringLiteral("ttyNone"))});
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(run.Out.contains(QStringLiteral("无法打开"))) << run.Out.toStdString();
}
