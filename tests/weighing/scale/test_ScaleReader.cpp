// The scale path end to end: the indicator simulator on a pseudo-terminal, the real
// ElectronicWeigh library configured through Scan/ScanConfig.ini in a temporary station
// folder, and the scale reader.
#include "weighing/pas_ElectronicWeigh.h"

#include "devices/scale/ElectronicWeigh.h"
#include "platform/text/SharedText.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TTimer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

// Every call the reader makes into the scale library passes here (this program's definition
// comes first in the dynamic lookup) and is counted on its way to the library.
std::atomic<int> GLibraryReads{0};
extern "C" void ReadComWeight(char **text) {
  // Counted before the call is passed on, so a read that brings no text counts as well.
  ++GLibraryReads;
  using TRead = void (*)(char **);
  // RTLD_NEXT searches behind this program's own definition; an ordinary lookup of the name would
  // find this function again and recurse without end. The static keeps the address after the first
  // call.
  static const auto library = reinterpret_cast<TRead>(::dlsym(RTLD_NEXT, "ReadComWeight"));
  library(text);
}

namespace {

const QString KWarning = QString::fromUtf8("详细：因为此串口已被占用、不存在或损坏，串口打开失败！");
const QString KCaption = QString::fromUtf8("地磅称重");

// Gives each test its own station folder, answers and records the message boxes, and keeps the
// simulators it started. A usual test runs StartSim, Configure and OpenScale in that order,
// because the settings need the simulator's path and OpenScale reads the settings.
class ScaleReaderTest : public ::testing::Test {
protected:
  // QCoreApplication keeps references to argc and argv for as long as it lives, so they are static
  // and not locals of this call.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_scale_reader";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    ::setenv("VELMORA_HOME", QFile::encodeName(FHome.path()).constData(), 1);
    // The responder captures this fixture, so TearDown must put the old one back before the
    // fixture is destroyed. Answering OK at once keeps a warning from blocking the test.
    FOldResponder = TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
      FBoxes.push_back(r);
      return TMsgResult::OK;
    });
  }

  void TearDown() override {
    TMessageBoxService::SetResponder(FOldResponder);
    // Simulators that a test has already stopped are still in the list; StopSim returns at once
    // for them.
    for (auto &sim : FSims) StopSim(*sim);
  }

  // Starts the simulator and returns the path it prints for the side to open.
  QString StartSim(const QStringList &args) {
    auto sim = std::make_unique<QProcess>();
    // Only the error channel is forwarded. Standard output stays with this process, as the path is
    // read from it below.
    sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-scale-sim"),
               QStringList{QStringLiteral("--pty")} + args);
    EXPECT_TRUE(sim->waitForStarted(5000)) << "velmora-scale-sim did not start";
    // Waits for a whole line, since the path may arrive in pieces. The loop also ends when five
    // seconds pass without output or the simulator exits; the path is then empty or incomplete,
    // and an empty one fails the check below.
    while (!sim->canReadLine() && sim->waitForReadyRead(5000)) {
    }
    const QString path = QString::fromLocal8Bit(sim->readLine()).trimmed();
    EXPECT_FALSE(path.isEmpty()) << "velmora-scale-sim printed no path";
    // Added at the end, so FSims.back() is the simulator started last.
    FSims.push_back(std::move(sim));
    return path;
  }

  // Asks the process to end and kills it if it has not done so after five seconds. The last wait
  // collects a killed process; after a normal end it returns immediately.
  static void StopSim(QProcess &sim) {
    if (sim.state() == QProcess::NotRunning) return;
    sim.terminate();
    if (!sim.waitForFinished(5000)) sim.kill();
    sim.waitForFinished(2000);
  }

  // Writes the whole file anew, so no key of an earlier case lingers. The two fragments are
  // complete "Key=value" lines with their own line ends; an empty fragment leaves its keys to the
  // defaults. The file is closed on return, before OpenScale reads it.
  void Configure(const QString &device, const QByteArray &serialPort, const QByteArray &reader) const {
    QDir(FHome.path()).mkpath(QStringLiteral("Scan"));
    QFile f(FHome.filePath(QStringLiteral("Scan/ScanConfig.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; written by the test\r\n[SerialPort]\r\nDevice=" + QFile::encodeName(device) + "\r\n" + serialPort +
            "\r\n[ElectronicWeigh]\r\n" + reader);
  }

  // Reads until the reading is `expected` or five seconds have passed; the last reading.
  static double ReadUntil(double expected) {
    QElapsedTimer clock;
    clock.start();
    double reading = ReadScaleWeight();
    // The comparison is exact. A reading that differs from the expected value only in its last bit
    // would use up the five seconds and could still pass the caller's EXPECT_DOUBLE_EQ.
    while (reading != expected && clock.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ::usleep(20000);
      reading = ReadScaleWeight();
    }
    return reading;
  }

  // Polls at the timer's pace: the reading must be 0 every time, not just once. With
  // `talking`, the indicator's text keeps arriving meanwhile, so the 0 is the reader's.
  static void ExpectStaysZero(bool talking) {
    // Asks the library directly, past the reader, and tells whether it had text to give. The text
    // has to be released here, as nobody else holds on to it.
    auto raw = [] {
      char *text = nullptr;
      ReadComWeight(&text);
      const bool any = text != nullptr;
      SharedTextRelease(text);
      return any;
    };
    // With `talking`, up to five seconds go by until the first text arrives. Without this wait the
    // first zeros might only mean that nothing had been received yet.
    QElapsedTimer clock;
    clock.start();
    while (talking && !raw() && clock.elapsed() < 5000) ::usleep(20000);
    // Ten polls with a pause of 50 ms each cover at least half a second.
    for (int poll = 0; poll < 10; ++poll) {
      SCOPED_TRACE(poll);
      EXPECT_DOUBLE_EQ(ReadScaleWeight(), 0);
      if (talking) {
        EXPECT_TRUE(raw()) << "the indicator is silent";
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ::usleep(50000);
    }
  }

  QTemporaryDir FHome;
  // The boxes in the order shown; tests check the size with ASSERT before they index into it.
  std::vector<TMessageBoxRequest> FBoxes;
  TMessageBoxService::TResponder FOldResponder;
  std::vector<std::unique_ptr<QProcess>> FSims;
};

}  // namespace

TEST_F(ScaleReaderTest, ReadsTheSimulatedWeightsOfBothFormats) {
  struct TCase {
    const char *Format;
    QByteArray Serial, Reader;
  };
  const TCase cases[] = {
      {"text", "Hex=0\r\n", "IntervalTime=250\r\nStart==\r\nEnd==\r\nWeightType=0\r\nHEX=0\r\n"},
      {"hex", "Hex=1\r\nBaudRate=9600\r\nParity=N\r\nDataBits=8\r\nStopBits=1\r\n", "IntervalTime=250\r\nHEX=1\r\n"},
      // The library takes the reader's key when it has none of its own.
      {"hex", "BaudRate=9600\r\n", "IntervalTime=250\r\nHEX=1\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Format);
    // The profile's numbers are hundredths of the reading: 4321 is held for one second and read as
    // 43.21, then the weight climbs to 15000, read as 150.00, by 1.5 seconds.
    const QString port = StartSim({QStringLiteral("--format"), QString::fromLatin1(c.Format), QStringLiteral("--interval"),
                                   QStringLiteral("50"), QStringLiteral("--profile"),
                                   QStringLiteral("0s:4321,1s:4321,1.5s:15000")});
    Configure(port, c.Serial, c.Reader);
    TTimer timer;
    OpenScale(&timer, KCaption);
    EXPECT_TRUE(FBoxes.empty());
    // IntervalTime must reach the caller's timer, and OpenScale must also start it, as the timer
    // is not enabled here.
    EXPECT_EQ(timer.Interval(), 250);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_DOUBLE_EQ(ReadUntil(43.21), 43.21);
    // The latest weight, not the first one received.
    EXPECT_DOUBLE_EQ(ReadUntil(150.00), 150.00);
    StopSim(*FSims.back());
  }
}

// Once the indicator falls silent the reading must drop to 0 within five seconds and not stay at
// the last weight, 123.45.
TEST_F(ScaleReaderTest, ASilentIndicatorReadsZero) {
  const QString port = StartSim({QStringLiteral("--profile"), QStringLiteral("0s:12345"), QStringLiteral("--silent-after"),
                                 QStringLiteral("1")});
  Configure(port, {}, {});
  TTimer timer;
  OpenScale(&timer, KCaption);
  EXPECT_DOUBLE_EQ(ReadUntil(123.45), 123.45);
  EXPECT_DOUBLE_EQ(ReadUntil(0), 0);
  // Called without `talking`, since no text is expected from a silent indicator.
  ExpectStaysZero(false);
}

TEST_F(ScaleReaderTest, AMissingDeviceShowsTheWarningAndReadsZero) {
  Configure(FHome.filePath(QStringLiteral("ttyMissing")), {}, "IntervalTime=300\r\n");
  TTimer timer;
  // Running before the call, so the check further down shows that a failed open does not leave the
  // timer stopped.
  timer.SetEnabled(true);
  OpenScale(&timer, KCaption);
  ASSERT_EQ(FBoxes.size(), 1u);
  // The warning, and under it why.
  const QStringList lines = FBoxes[0].Text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], KWarning);
  EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("原因：串口设备不存在或未设置（open "))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("ttyMissing"))) << lines[1].toStdString();
  // ScaleOpenFailure() is the second line of the box alone, without the general warning.
  EXPECT_EQ(ScaleOpenFailure(), lines[1]);
  EXPECT_EQ(FBoxes[0].Caption, KCaption);
  EXPECT_EQ(FBoxes[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(FBoxes[0].Buttons, TMsgButtons::OK);
  // The window carries on: settings read, timer running.
  EXPECT_EQ(timer.Interval(), 300);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_DOUBLE_EQ(ReadScaleWeight(), 0);

  // Without any settings file: the same warning, and every default.
  QFile::remove(FHome.filePath(QStringLiteral("Scan/ScanConfig.ini")));
  OpenScale(&timer, KCaption);
  EXPECT_EQ(FBoxes.size(), 2u);
  // The timer still had 300 from the first call, so 500 shows that the default is really set and
  // not just left alone.
  EXPECT_EQ(timer.Interval(), 500);
  EXPECT_EQ(ScaleSettings().Start, QByteArray("="));
  EXPECT_EQ(ScaleSettings().End, QByteArray("="));
  EXPECT_EQ(ScaleSettings().HEX, 0);
}

TEST_F(ScaleReaderTest, ABusyDeviceIsRefusedAndTakenOnceFreed) {
  const QString port = StartSim({QStringLiteral("--profile"), QStringLiteral("0s:2500")});
  // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
  const int other = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  // An flock lock belongs to the open file description and not to the process. The library's own
  // open of the port therefore meets a conflict, although both run in this program.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  Configure(port, {}, {});
  TTimer timer;
  OpenScale(&timer, KCaption);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, KWarning + QLatin1Char('\n') + ScaleOpenFailure());
  EXPECT_TRUE(ScaleOpenFailure().startsWith(QString::fromUtf8("原因：串口已被其他程序占用"))) << ScaleOpenFailure().toStdString();
  EXPECT_DOUBLE_EQ(ReadScaleWeight(), 0);
  ::close(other);
  // Closing the descriptor dropped the lock. OpenScale is not called in between, so the reads
  // alone must lead to the port being opened.
  EXPECT_DOUBLE_EQ(ReadUntil(25.00), 25.00);
  // Opened at last: no reason is left standing.
  OpenScale(&timer, KCaption);
  EXPECT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(ScaleOpenFailure(), QString());
}

TEST_F(ScaleReaderTest, ThePortIsOpenedAgainWhenItComesBack) {
  // Each simulator has its own pseudo-terminal, but the link gives both the same name. The
  // settings can then stay as they are when the device behind them changes.
  const QString link = FHome.filePath(QStringLiteral("ttyScale"));
  StartSim({QStringLiteral("--link"), link, QStringLiteral("--profile"), QStringLiteral("0s:5000")});
  Configure(link, {}, {});
  TTimer timer;
  OpenScale(&timer, KCaption);
  EXPECT_TRUE(FBoxes.empty());
  EXPECT_DOUBLE_EQ(ReadUntil(50.00), 50.00);

  StopSim(*FSims.back());  // cable pulled
  EXPECT_DOUBLE_EQ(ReadUntil(0), 0);
  ExpectStaysZero(false);
  // Neither Configure nor OpenScale is called again: polling has to find the new device by itself,
  // and 5000 followed by 7000 tells its weight from the old one.
  StartSim({QStringLiteral("--link"), link, QStringLiteral("--profile"), QStringLiteral("0s:7000")});
  EXPECT_DOUBLE_EQ(ReadUntil(70.00), 70.00);
  // Losing the port and getting it back while weighing must not bring up a box.
  EXPECT_TRUE(FBoxes.empty());
}

// One simulator serves all cases and keeps sending "=54.3210", so the differences in the readings
// come from the settings alone.
TEST_F(ScaleReaderTest, SettingsOfTheReader) {
  const QString port = StartSim({QStringLiteral("--profile"), QStringLiteral("0s:12345")});
  struct TCase {
    const char *Name;
    QByteArray Reader;
    QByteArray Start, End;
    int ValueOffset, WeightType, HEX, Interval;
    double Reading;
  };
  // An empty marker turns into one space, hence ValueOffset 1, while "ab" gives 2. Values that are
  // not whole numbers fall back to the default, so "1.0" for HEX ends as 0 and not as 1. A whole
  // number such as HEX=2 is kept even though no frame format belongs to it.
  const TCase cases[] = {
      {"defaults", "", "=", "=", 1, 0, 0, 500, 123.45},
      {"empty markers become spaces", "Start=\r\nEnd=\r\n", " ", " ", 1, 0, 0, 500, 0},
      {"long start marker", "Start=ab\r\nEnd=c\r\n", "ab", "c", 2, 0, 0, 500, 0},
      {"value as sent", "WeightType=1\r\n", "=", "=", 1, 1, 0, 500, 54.32},
      {"not a whole number", "WeightType=x\r\nHEX=1.0\r\nIntervalTime=fast\r\n", "=", "=", 1, 0, 0, 500, 123.45},
      {"unknown frame format", "HEX=2\r\n", "=", "=", 1, 0, 2, 500, 0},
      {"no interval", "IntervalTime=0\r\n", "=", "=", 1, 0, 0, 0, 123.45},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Configure(port, {}, c.Reader);
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TTimer *) { ++ticks; };
    OpenScale(&timer, KCaption);
    EXPECT_EQ(ScaleSettings().Start, c.Start);
    EXPECT_EQ(ScaleSettings().End, c.End);
    EXPECT_EQ(ScaleSettings().ValueOffset, c.ValueOffset);
    EXPECT_EQ(ScaleSettings().WeightType, c.WeightType);
    EXPECT_EQ(ScaleSettings().HEX, c.HEX);
    EXPECT_EQ(timer.Interval(), c.Interval);
    if (c.HEX == 2) {
      // No frame format: the library is never asked.
      const int reads = GLibraryReads;
      for (int poll = 0; poll < 10; ++poll) EXPECT_DOUBLE_EQ(ReadScaleWeight(), 0);
      EXPECT_EQ(GLibraryReads, reads);
    } else if (c.Reading == 0) {
      // The indicator's text does arrive here; the reading is 0 because the configured markers do
      // not occur in it.
      ExpectStaysZero(true);
    } else {
      EXPECT_DOUBLE_EQ(ReadUntil(c.Reading), c.Reading);
    }
    // An interval of 0 must mean a timer that does not fire. A plain Qt timer would do the
    // opposite and fire on every pass of the event loop, so events are processed for 300 ms and
    // the ticks counted.
    if (c.Interval == 0) {
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_EQ(ticks, 0);
    }
  }
  // None of these settings calls for a warning, not even the unknown HEX=2.
  EXPECT_TRUE(FBoxes.empty());
}

TEST_F(ScaleReaderTest, AFrameFormatTheLibraryDoesNotSendIsReportedOnce) {
  const QString port = StartSim({QStringLiteral("--profile"), QStringLiteral("0s:12345")});
  // The library hands out hexadecimal text, the reader expects text frames.
  Configure(port, "Hex=1\r\n", "HEX=0\r\n");
  TTimer timer;
  OpenScale(&timer, KCaption);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, QString::fromUtf8("详细：Scan\\ScanConfig.ini 中串口送出的格式（[SerialPort] Hex=1）"
                                               "与读数格式（[ElectronicWeigh] HEX=0）不一致，读数将一直为0！"));
  EXPECT_EQ(FBoxes[0].Caption, KCaption);
  EXPECT_EQ(FBoxes[0].Icon, TMsgIcon::Warning);
  EXPECT_TRUE(timer.Enabled());
  // Text keeps coming from the library, so the zeros are due to the mismatch and not to a dead
  // port.
  ExpectStaysZero(true);
  EXPECT_EQ(FBoxes.size(), 1u);  // the readings themselves say nothing

  // Agreeing again, nothing is reported.
  Configure(port, "Hex=0\r\n", "HEX=0\r\n");
  OpenScale(&timer, KCaption);
  EXPECT_EQ(FBoxes.size(), 1u);
  EXPECT_DOUBLE_EQ(ReadUntil(123.45), 123.45);
}

TEST_F(ScaleReaderTest, EveryTableFormatReadsTheSimulatedWeightAndItsFlags) {
  // Taken by reference, because the check of ScaleSettings().Table below compares addresses; a
  // copy would not match.
  for (const TIndicatorFormat &format : IndicatorFormats()) {
    SCOPED_TRACE(format.Name.toStdString());
    const QStringList common = {QStringLiteral("--format"), format.Name, QStringLiteral("--interval"),
                                QStringLiteral("50"), QStringLiteral("--garbage"), QStringLiteral("3")};
    // Steady, then another weight, then over the indicator's range.
    const QString link = FHome.filePath(QStringLiteral("ttyScale"));
    // Two points at the same second make a step: 15000 until second 1, 9000 until second 2, then
    // 60000, which lies above the overload limit of 50000.
    StartSim(common + QStringList{QStringLiteral("--link"), link, QStringLiteral("--profile"),
                                                       QStringLiteral("0s:15000,1s:15000,1s:9000,2s:9000,2s:60000"),
                                                       QStringLiteral("--motion"), QStringLiteral("never"),
                                                       QStringLiteral("--overload"), QStringLiteral("50000")});
    Configure(link, {}, "IntervalTime=100\r\nHEX=1\r\nFormat=" + format.Name.toLatin1() + "\r\n");
    TTimer timer;
    OpenScale(&timer, KCaption);
    EXPECT_TRUE(FBoxes.empty());
    ASSERT_EQ(ScaleSettings().Table, &format);
    EXPECT_DOUBLE_EQ(ReadUntil(150.00), 150.00);
    EXPECT_TRUE(ScaleReading().Valid);
    EXPECT_FALSE(ScaleReading().Motion);
    EXPECT_EQ(ScaleReading().MotionKnown, format.MotionFlag);
    EXPECT_DOUBLE_EQ(ReadUntil(90.00), 90.00);
    // Looks through the format's own table for a way to say "out of range", as a single bit or as
    // one of a field's codes. The answer decides what the overloaded weight must read as.
    bool saysOutOfRange = false;
    for (const TFrameField &field : format.Fields) {
      for (const TFrameBit &bit : field.Bits) saysOutOfRange |= bit.Flag == TFrameFlag::OutOfRange;
      for (const TFrameCode &code : field.Codes)
        for (TFrameFlag flag : code.Flags) saysOutOfRange |= flag == TFrameFlag::OutOfRange;
    }
    if (saysOutOfRange) {
      // Over the range: no weight at all, and the reading says why.
      EXPECT_DOUBLE_EQ(ReadUntil(0), 0);
      EXPECT_TRUE(ScaleReading().Valid);
      EXPECT_TRUE(ScaleReading().OutOfRange);
    } else {
      // A format without such a flag cannot report the overload, so 60000 is read as an ordinary
      // 600.00.
      EXPECT_DOUBLE_EQ(ReadUntil(600.00), 600.00);
    }
    // The garbage between the frames must show up as skipped bytes, while whole frames still get
    // through.
    const WeighComStats stats = ScaleStatistics();
    EXPECT_EQ(stats.Framed, 1);
    EXPECT_GT(stats.Frames, 10u);
    EXPECT_GT(stats.SkippedBytes, 0u);
    StopSim(*FSims.back());

    // A format that carries no motion flag has nothing to check in the second run.
    if (!format.MotionFlag) continue;
    // The link is the same and OpenScale is not called again, so this run also depends on the port
    // being reopened by the reads.
    StartSim(common + QStringList{QStringLiteral("--profile"), QStringLiteral("0s:15000"), QStringLiteral("--motion"),
                                  QStringLiteral("always"), QStringLiteral("--link"), link});
    EXPECT_DOUBLE_EQ(ReadUntil(150.00), 150.00);
    EXPECT_TRUE(ScaleReading().Motion);
    StopSim(*FSims.back());
  }
}

TEST_F(ScaleReaderTest, FormatNamesTheStationsOwnFramesOrWarnsWhenUnknown) {
  const QString port = StartSim({QStringLiteral("--profile"), QStringLiteral("0s:12345")});
  Configure(port, {}, "Format=TEXT\r\nHEX=1\r\n");  // the name wins over HEX
  TTimer timer;
  OpenScale(&timer, KCaption);
  EXPECT_TRUE(FBoxes.empty());
  EXPECT_EQ(ScaleSettings().HEX, 0);
  // TEXT names a format of the station's own and not one from the table, so Table stays null and
  // HEX becomes 0 despite HEX=1 in the file.
  EXPECT_EQ(ScaleSettings().Table, nullptr);
  EXPECT_DOUBLE_EQ(ReadUntil(123.45), 123.45);

  Configure(port, {}, "Format=nosuch\r\n");
  OpenScale(&timer, KCaption);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_TRUE(FBoxes[0].Text.startsWith(QString::fromUtf8("详细：Scan\\ScanConfig.ini 中的仪表格式 Format=nosuch 无法识别")))
      << FBoxes[0].Text.toStdString();
  // The warning also lists known format names, "st-gs" among them.
  EXPECT_TRUE(FBoxes[0].Text.contains(QStringLiteral("st-gs")));
  EXPECT_TRUE(timer.Enabled());
}
