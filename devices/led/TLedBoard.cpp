/*
 * Sends LED frames to a serial device through a non-blocking descriptor. Show opens the port if
 * needed, has LedFrame build the bytes and writes them; a failed write closes the port, so the
 * next Show opens it afresh. FHandle is -1 while no port is open, and FError is cleared only once
 * a whole frame has been written.
 */
#include "devices/led/TLedBoard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A rate that is not listed falls back to 9600: 14400 gives B9600.
speed_t Speed(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

QString SystemError(const char *what, const QString &device) {
  return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), device, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

TLedBoard::~TLedBoard() { Close(); }

void TLedBoard::Close() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

bool TLedBoard::Open() {
  if (FHandle >= 0) return true;
  if (FSettings.Device.isEmpty()) {
    FError = QStringLiteral("no device");
    return false;
  }
  // Not blocking: a board that takes nothing must not hold the window.
  FHandle = ::open(FSettings.Device.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FHandle < 0) {
    FError = SystemError("open", FSettings.Device);
    return false;
  }
  termios tio{};
  if (::tcgetattr(FHandle, &tio) != 0) {
    // Taken before Close, which may change errno.
    FError = SystemError("tcgetattr", FSettings.Device);
    Close();
    return false;
  }
  ::cfmakeraw(&tio);
  // Ignores the modem control lines, so a board wired without carrier detect still works.
  tio.c_cflag |= CLOCAL;
  ::cfsetispeed(&tio, Speed(FSettings.BaudRate));
  ::cfsetospeed(&tio, Speed(FSettings.BaudRate));
  ::tcsetattr(FHandle, TCSANOW, &tio);
  return true;
}

bool TLedBoard::Show(const QStringList &lines) {
  if (!Open()) return false;
  const QByteArray frame = LedFrame(FSettings.Format, lines);
  qsizetype done = 0;
  int waits = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(FHandle, frame.constData() + done, static_cast<size_t>(frame.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    // The ten waits of up to 20 ms are shared by the whole frame, not renewed after progress, so
    // Show waits about 200 ms at most. After that EAGAIN counts as a failure, though part of the
    // frame may already be out.
    if (n < 0 && errno == EAGAIN && waits++ < 10) {
      pollfd p{FHandle, POLLOUT, 0};
      ::poll(&p, 1, 20);
      continue;
    }
    FError = SystemError("write", FSettings.Device);
    Close();
    return false;
  }
  FError.clear();
  return true;
}
