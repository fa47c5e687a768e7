// velmora-led-sim: an LED board on a pseudo-terminal. Prints the path of the side to open as
// its first line, then one line for every frame it receives: "LED: 粤A11223 | 请通行".
#include "devices/led/TLedFrame.h"
#include "platform/base/Exception.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

const char KUsage[] =
    "Usage: velmora-led-sim [--link PATH] [--start HEX] [--separator HEX] [--end HEX]\n"
    "                       [--encoding GBK|UTF-8]\n"
    "\n"
    "An LED board: creates a pseudo-terminal pair, prints the path of the side to open\n"
    "(or PATH, made a symbolic link to it), then \"LED: line | line\" for each frame.\n"
    "The frame is START line SEPARATOR line END, bytes given in hexadecimal\n"
    "(defaults: no start, 09, 0D0A; GBK).\n"
    "Runs until killed (SIGINT or SIGTERM).\n";

// Set by the handler and read by the main loop, which then leaves and removes the link.
volatile std::sig_atomic_t GStop = 0;
void OnSignal(int) { GStop = 1; }

[[noreturn]] void Fail(const std::string &message) {
  std::fprintf(stderr, "velmora-led-sim: %s\n", message.c_str());
  std::exit(2);
}

}  // namespace

// Reads the frame format, opens the terminal pair, announces its path and then prints frames until
// a signal comes.
int main(int argc, char **argv) {
  TLedFormat format;
  std::string link;
  // An Exception thrown while the options are read ends as a one-line message and status 2, like
  // the other bad options.
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Moves i on to the value it returns, so the loop does not take that value for an option.
      auto value = [&]() -> QString {
        if (i + 1 >= argc) Fail("missing value for " + arg);
        return QString::fromLocal8Bit(argv[++i]);
      };
      if (arg == "--help" || arg == "-h") {
        std::fputs(KUsage, stdout);
        return 0;
      } else if (arg == "--link") {
        link = value().toStdString();
      } else if (arg == "--start") {
        format.Start = TLedFormat::BytesOfHex(value(), QStringLiteral("--start"));
      } else if (arg == "--separator") {
        format.Separator = TLedFormat::BytesOfHex(value(), QStringLiteral("--separator"));
      } else if (arg == "--end") {
        format.End = TLedFormat::BytesOfHex(value(), QStringLiteral("--end"));
      } else if (arg == "--encoding") {
        // Upper-cased before comparing, so "gbk" and "utf-8" work too.
        const QString e = value().toUpper();
        if (e != QStringLiteral("GBK") && e != QStringLiteral("UTF-8")) Fail("--encoding is GBK or UTF-8");
        format.Gbk = e == QStringLiteral("GBK");
      } else {
        Fail("unknown option " + arg + " (see --help)");
      }
    }
  } catch (const Exception &e) {
    Fail(e.Message().toStdString());
  }
  // The end bytes are what closes a frame, so without them none could be recognised as complete.
  if (format.End.isEmpty()) Fail("--end must not be empty");
  if (format.End == format.Separator) Fail("--separator and --end must differ, or a frame could not be told apart");

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt have to succeed before the other side can be opened below.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) Fail(std::string("pty: ") + std::strerror(errno));
  // Raw mode turns off echo and line-end translation; otherwise the sender could get its own bytes
  // back and the 0D 0A of a frame could arrive altered.
  termios tio{};
  ::tcgetattr(master, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(master, TCSANOW, &tio);
  // Points into a buffer owned by the library that another ptsname call may overwrite; it is used
  // below without one in between.
  const char *slave = ::ptsname(master);
  // Held open here too, so the board's side stays a working terminal between its opens.
  const int keep = ::open(slave, O_RDWR | O_NOCTTY);
  if (keep >= 0) {
    ::tcgetattr(keep, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(keep, TCSANOW, &tio);
  }
  // symlink fails if the path exists, so a link left by an earlier run is removed first.
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(slave, link.c_str()) != 0) Fail("symlink " + link + ": " + std::strerror(errno));
  }
  // Printed only once the terminal is raw and the link exists, so a reader can open the path at
  // once.
  std::printf("%s\n", link.empty() ? slave : link.c_str());
  std::fflush(stdout);

  // Kept across reads, because a frame may arrive in pieces or several may come together.
  QByteArray stream;
  while (!GStop) {
    pollfd p{master, POLLIN, 0};
    // The timeout bounds how long a stop can go unnoticed to 200 ms, even if the signal lands just
    // before the wait. An interrupted poll returns below zero and goes back to the loop condition
    // too.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) continue;
    stream.append(buffer, n);
    for (const QStringList &lines : TakeLedFrames(format, stream))
      std::printf("LED: %s\n", lines.join(QStringLiteral(" | ")).toUtf8().constData());
    // Standard output is not set to line buffering here, so a reader on a pipe depends on this
    // flush.
    std::fflush(stdout);
  }
  // The terminal goes away with this process, and the link would be left pointing at nothing.
  if (!link.empty()) ::unlink(link.c_str());
  if (keep >= 0) ::close(keep);
  ::close(master);
  return 0;
}
