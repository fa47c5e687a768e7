/*
 * Tests the scale library from its settings file to the text it hands out, with a pseudo-terminal
 * in place of the indicator. A test writes Scan/ScanConfig.ini into a temporary home, calls
 * OpenWeighCom, writes bytes into the master side and polls ReadComWeight until they appear, since
 * they arrive in their own time. The settings must be on disk before the open. The library's
 * functions take no handle, so successive calls work on one state within the process. The
 * TermiosTransport tests go below that library and check the line settings and the exclusive open
 * directly.
 */
#include "devices/scale/ElectronicWeigh.h"
#include "devices/scale/TermiosTransport.h"
#include "platform/text/SharedText.h"
#include "platform/text/SharedTextQt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A pseudo-terminal pair: the test writes the indicator's bytes into the master, the
// library opens the slave as its serial port.
class TPty {
public:
  // If a step fails the constructor just returns and FSlave stays empty. Valid tells the test so,
  // and the destructor still closes a master that was opened.
  TPty() {
    // Non-blocking, so a write into a full line fails at once instead of hanging the test.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    // Raw mode keeps the terminal from echoing, translating or collecting the bytes into lines
    // before they reach the reader.
    termios tio{};
    ::tcgetattr(FMaster, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(FMaster, TCSANOW, &tio);
    // ptsname answers in a static buffer, so the name is copied at once.
    FSlave = QString::fromLocal8Bit(::ptsname(FMaster));
  }
  ~TPty() {
    if (FMaster >= 0) ::close(FMaster);
  }
  bool Valid() const { return FMaster >= 0 && !FSlave.isEmpty(); }
  const QString &Slave() const { return FSlave; }
  // A short write is recorded as a fatal failure, but the assertion returns only from this method;
  // the calling test runs on.
  void Write(const QByteArray &bytes) const {
    ASSERT_EQ(::write(FMaster, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
  }

private:
  int FMaster = -1;
  QString FSlave;
};

// ReadComWeight replaces the null with a shared text that the caller owns, so it is copied and
// then released here. An empty result means that there is no current weight.
QByteArray Read() {
  char *text = nullptr;
  ReadComWeight(&text);
  const QByteArray bytes = SharedTextQt::ToBytes(text);
  SharedTextRelease(text);
  return bytes;
}

// The condition is tried once more after the deadline, so a sleep that overshoots on a busy
// machine does not fail the test by itself. It may run many times, so its side effects must bear
// repeating.
bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

class ElectronicWeighTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    ASSERT_TRUE(FPty.Valid());
    ::setenv("VELMORA_HOME", QFile::encodeName(FHome.path()).constData(), 1);
  }

  // The argument lands at the end of the [SerialPort] section, so callers pass only that section's
  // keys, each ended by CR LF. The file is rewritten whole on every call and closed when f goes
  // out of scope, before the caller opens the port.
  void Configure(const QByteArray &serialPort) const {
    QDir(FHome.path()).mkpath(QStringLiteral("Scan"));
    QFile f(FHome.filePath(QStringLiteral("Scan/ScanConfig.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[ElectronicWeigh]\r\nHEX=0\r\n\r\n[SerialPort]\r\n" + serialPort);
  }
  QByteArray DeviceLine() const { return "Device=" + QFile::encodeName(FPty.Slave()) + "\r\n"; }

  QTemporaryDir FHome;
  TPty FPty;
};

}  // namespace

TEST_F(ElectronicWeighTest, HandsOutTheLatestBytesAsASharedText) {
  Configure(DeviceLine() + "BaudRate=9600\r\nParity=N\r\n");
  ASSERT_TRUE(OpenWeighCom());
  // Three weights of eight characters each make the 24 bytes whose length is checked further down.
  FPty.Write("=54.3210=54.3210=54.3210");
  EXPECT_TRUE(Eventually([] { return Read() == QByteArray("=54.3210=54.3210=54.3210"); })) << Read().constData();

  // The variable's old text is released, the new one is the caller's.
  char *text = SharedTextAlloc("old", 3);
  // The second reference is the test's own. ReadComWeight releases the one held by the variable,
  // which leaves a count of 1 and keeps the old text readable for the check.
  SharedTextAddRef(text);
  char *const old = text;
  ReadComWeight(&text);
  EXPECT_EQ(SharedTextRefCount(old), 1);
  SharedTextRelease(old);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SharedTextRefCount(text), 1);
  EXPECT_EQ(SharedTextLength(text), 24);
  EXPECT_EQ(text[SharedTextLength(text)], '\0');
  SharedTextRelease(text);

  // Silent for more than two seconds: the empty text, never the last weight.
  EXPECT_TRUE(Eventually([] { return Read().isEmpty(); }, 4000ms));
  // The variable starts with a text to show that silence replaces it: the empty text is a null
  // pointer, not an old value left in place.
  char *silent = SharedTextAlloc("x", 1);
  ReadComWeight(&silent);
  EXPECT_EQ(silent, nullptr);
}

TEST_F(ElectronicWeighTest, HexSettingGivesUpperCaseHexadecimalText) {
  Configure(DeviceLine() + "Hex=1\r\n");
  ASSERT_TRUE(OpenWeighCom());
  // Ten bytes give twenty digits: 02, then 2B for the plus sign, 30 30 31 32 33 34 for the
  // figures, 2F and 03. Configure also writes HEX=0 for the reader, so the library's own Hex=1 has
  // to win.
  FPty.Write(QByteArray("\x02+001234\x2f\x03", 10));
  EXPECT_TRUE(Eventually([] { return Read() == QByteArray("022B3030313233342F03"); })) << Read().constData();
}

// The code and the system's words of the last refused open.
std::pair<int, QString> OpenError() {
  // It starts with a text so that an open without an error must visibly clear it; the last check
  // of the next test relies on this.
  char *detail = SharedTextAlloc("old", 3);
  const int code = WeighComOpenError(&detail);
  const QString words = QString::fromUtf8(SharedTextQt::ToBytes(detail));
  SharedTextRelease(detail);
  return {code, words};
}

TEST_F(ElectronicWeighTest, MissingOrBusyDevicesAreRefusedWithTheirReason) {
  const QByteArray missing = QFile::encodeName(FHome.filePath(QStringLiteral("ttyNone")));
  struct TCase {
    const char *Name;
    QByteArray SerialPort;
    int Code;
    const char *Words;  // part of the detail
  } const cases[] = {
      {"no such device", "Device=" + missing + "\r\n", WEIGH_COM_NO_DEVICE, "No such file"},
      {"no device set", "BaudRate=9600\r\n", WEIGH_COM_NO_DEVICE, "no device"},
      {"not a terminal", "Device=/dev/null\r\n", WEIGH_COM_NOT_TERMINAL, "/dev/null"},
      {"baud rate it cannot set", DeviceLine() + "BaudRate=12345\r\n", WEIGH_COM_SETTINGS_REFUSED, "12345"},
      {"bad parity", DeviceLine() + "Parity=X\r\n", WEIGH_COM_SETTINGS_REFUSED, "parity"},
  };
  // Every case rewrites the settings and opens again, so the code read afterwards belongs to this
  // attempt and not to the one before it.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Configure(c.SerialPort);
    EXPECT_FALSE(OpenWeighCom());
    const auto [code, words] = OpenError();
    EXPECT_EQ(code, c.Code);
    EXPECT_TRUE(words.contains(QString::fromUtf8(c.Words))) << words.toStdString();
  }

  // Another program holds the port.
  const int other = ::open(QFile::encodeName(FPty.Slave()).constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file, not to the process, so this second descriptor can play
  // the other program from within the test.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  Configure(DeviceLine());
  EXPECT_FALSE(OpenWeighCom());
  EXPECT_EQ(OpenError().first, WEIGH_COM_BUSY);
  ::close(other);
  // Freed, it is taken by the library's own retry...
  EXPECT_TRUE(Eventually([this] {
    // The weight is sent again at each poll, because the moment of the retry is unknown and
    // ReadComWeight hands out only recent bytes.
    FPty.Write("=00.0510");
    return !Read().isEmpty();
  }));
  // ...and now the library is the one that refuses a second opener.
  const int late = ::open(QFile::encodeName(FPty.Slave()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (late >= 0) {  // root passes TIOCEXCL, but not the lock
    EXPECT_NE(::flock(late, LOCK_EX | LOCK_NB), 0);
    ::close(late);
  }
  EXPECT_TRUE(OpenWeighCom());  // opening again with the same settings keeps the port
  // The earlier busy code and its words are gone once the port is held.
  EXPECT_EQ(OpenError(), std::make_pair(int(WEIGH_COM_OK), QString()));
}

TEST_F(ElectronicWeighTest, WithoutItsOwnHexKeyTheLibraryFollowsTheReader) {
  struct TCase {
    const char *Name;
    QByteArray File;
    int Hex;
  } const cases[] = {
      {"reader's HEX=1 alone", "[ElectronicWeigh]\r\nHEX=1\r\n[SerialPort]\r\n", 1},
      {"reader's HEX=0 alone", "[ElectronicWeigh]\r\nHEX=0\r\n[SerialPort]\r\n", 0},
      {"its own key wins", "[ElectronicWeigh]\r\nHEX=1\r\n[SerialPort]\r\nHex=0\r\n", 0},
      {"neither", "[SerialPort]\r\n", 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile f(FHome.filePath(QStringLiteral("Scan/ScanConfig.ini")));
    QDir(FHome.path()).mkpath(QStringLiteral("Scan"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The device line is appended last, which is why every File text ends inside the [SerialPort]
    // section.
    f.write(c.File + DeviceLine());
    // f is still in scope during the open below, so it is closed by hand to get its buffered
    // content onto the disk first.
    f.close();
    ASSERT_TRUE(OpenWeighCom());
    EXPECT_EQ(WeighComHexFormat(), c.Hex);
    FPty.Write("+1");
    const QByteArray expected = c.Hex ? QByteArray("2B31") : QByteArray("+1");
    // Only the end is compared, as bytes from earlier rounds may still stand before it: all rounds
    // write into the same terminal. The plus sign and the 1 are 2B and 31.
    EXPECT_TRUE(Eventually([&] { return Read().endsWith(expected); })) << Read().constData();
  }
}

TEST(TermiosTransport, BuildsRawLineSettings) {
  struct TCase {
    int Baud, DataBits;
    char Parity;
    int StopBits;
    speed_t Speed;
    tcflag_t Size;
  };
  const TCase cases[] = {{9600, 8, 'N', 1, B9600, CS8}, {19200, 7, 'E', 2, B19200, CS7},
                         {4800, 7, 'O', 1, B4800, CS7}, {115200, 5, 'N', 2, B115200, CS5}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Baud);
    TSerialSettings s;
    s.BaudRate = c.Baud;
    s.DataBits = c.DataBits;
    s.Parity = c.Parity;
    s.StopBits = c.StopBits;
    termios tio{};
    tio.c_cflag = PARENB | PARODD | CSTOPB | CS8 | CRTSCTS;  // leftovers of another program
    tio.c_lflag = ICANON | ECHO;
    tio.c_iflag = IXON;
    // The structure comes in with foreign flags set, so MakeRawTermios has to clear bits as well
    // as set them; setting alone would leave parity or flow control on.
    ASSERT_TRUE(MakeRawTermios(s, tio));
    EXPECT_EQ(::cfgetispeed(&tio), c.Speed);
    EXPECT_EQ(::cfgetospeed(&tio), c.Speed);
    // CSIZE covers several bits, so the masked value is compared as a whole; testing for a nonzero
    // result could not tell CS7 from CS8.
    EXPECT_EQ(tio.c_cflag & CSIZE, c.Size);
    // Even parity sets PARENB alone, odd parity sets PARODD as well, and none clears both.
    EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.Parity != 'N');
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.Parity == 'O');
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.StopBits == 2);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_iflag & IXON, 0u);
  }
  TSerialSettings s;
  s.BaudRate = 12345;
  termios tio{};
  EXPECT_FALSE(MakeRawTermios(s, tio));
}

TEST(TermiosTransport, OpensATerminalExclusively) {
  TPty pty;
  ASSERT_TRUE(pty.Valid());
  TSerialSettings s;
  s.Device = pty.Slave();
  s.BaudRate = 19200;
  s.StopBits = 2;
  TSerialError error;
  const int handle = TermiosTransport().Open(s, &error);
  ASSERT_GE(handle, 0) << error.Detail.toStdString();
  // A pseudo-terminal keeps the speed and stop bits (it forces 8 bits without parity).
  termios tio{};
  ASSERT_EQ(::tcgetattr(handle, &tio), 0);
  EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  // The first handle is still open, so even the same process is refused.
  EXPECT_LT(TermiosTransport().Open(s, &error), 0);  // held exclusively
  EXPECT_EQ(error.Fault, TSerialFault::Busy) << error.Detail.toStdString();
  TermiosTransport().Close(handle);
  const int again = TermiosTransport().Open(s, &error);
  EXPECT_GE(again, 0) << error.Detail.toStdString();
  TermiosTransport().Close(again);

  s.BaudRate = 12345;
  // The handle was closed just before, so that a busy port cannot hide the fault in the settings.
  EXPECT_LT(TermiosTransport().Open(s, &error), 0);
  EXPECT_EQ(error.Fault, TSerialFault::SettingsRefused);
  s.BaudRate = 9600;
  s.Device = QStringLiteral("/dev/null");  // not a terminal
  EXPECT_LT(TermiosTransport().Open(s, &error), 0);
  EXPECT_EQ(error.Fault, TSerialFault::NotTerminal);
}

TEST_F(ElectronicWeighTest, ATableFormatHandsOutTheNewestWholeFrameOnly) {
  QDir(FHome.path()).mkpath(QStringLiteral("Scan"));
  QFile f(FHome.filePath(QStringLiteral("Scan/ScanConfig.ini")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A table format ignores the hexadecimal settings: its frames are found in the bytes.
  f.write("[ElectronicWeigh]\r\nFormat=wg\r\nHEX=1\r\n[SerialPort]\r\nHex=1\r\n" + DeviceLine());
  f.close();
  ASSERT_TRUE(OpenWeighCom());
  // Both hex keys are 1 in the file, yet the answer is 0 because a table format is set.
  EXPECT_EQ(WeighComHexFormat(), 0);

  // Byte by byte, as a slow line delivers them: noise, a frame, a frame cut short, one with
  // a broken checksum, the newest good frame.
  const QByteArray first = "WG004.139kg3D\r\n", newest = "WG15000.0kg36\r\n";
  const QByteArray stream = "\x7f\x01noise" + first + "WG01" + "WG15000.0kg37\r\n" + newest;
  for (char byte : stream) FPty.Write(QByteArray(1, byte));
  EXPECT_TRUE(Eventually([&] { return Read() == newest; })) << Read().constData();

  WeighComStats stats{};
  WeighComStatistics(&stats);
  EXPECT_EQ(stats.Framed, 1);
  EXPECT_EQ(stats.Frames, 2u);
  EXPECT_EQ(stats.ChecksumErrors, 1u);
  // This and the next count are lower bounds: the noise alone is seven bytes, and the cut and
  // broken frames may add to it.
  EXPECT_GE(stats.SyncLosses, 1u);
  EXPECT_GE(stats.SkippedBytes, 7u);
  EXPECT_GE(stats.LastFrameAgeMs, 0);
  EXPECT_GT(stats.FramesPerSecond, 0);

  // Only broken frames: the last good one ages out, a broken one is never handed out.
  for (int i = 0; i < 5; ++i) FPty.Write("WG15000.0kg37\r\n");
  EXPECT_TRUE(Eventually([] { return Read().isEmpty(); }, 4000ms));
  WeighComStatistics(&stats);
  // One broken frame from the first stream and the five just sent make 6, while the count of good
  // frames stays at 2.
  EXPECT_EQ(stats.ChecksumErrors, 6u);
  EXPECT_EQ(stats.Frames, 2u);
}
