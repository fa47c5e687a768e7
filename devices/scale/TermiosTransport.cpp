/*
 * Opens, polls and closes a serial port with POSIX calls, handed out as a table of function
 * pointers. Open claims the port before it changes any line setting, and a step that fails after
 * the descriptor exists closes it again, so the caller owns a handle only on success. Nothing but
 * the descriptor links the three operations.
 */
#include "devices/scale/TermiosTransport.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Only an exact match counts: 14400 gives false and leaves `speed` as it was.
bool BaudConstant(int rate, speed_t &speed) {
  struct TRate {
    int Rate;
    speed_t Speed;
  };
  static const TRate rates[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const TRate &r : rates)
    if (r.Rate == rate) {
      speed = r.Speed;
      return true;
    }
  return false;
}

TSerialFault FaultOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return TSerialFault::NoDevice;
    // An open of a port under TIOCEXCL fails with EBUSY; a lock held elsewhere makes the
    // non-blocking flock fail with EWOULDBLOCK.
    case EBUSY:
    case EWOULDBLOCK: return TSerialFault::Busy;
    case EACCES:
    case EPERM: return TSerialFault::NoAccess;
    case ENOTTY: return TSerialFault::NotTerminal;
    case EINVAL: return TSerialFault::SettingsRefused;
    default: return TSerialFault::Other;
  }
}

int Open(const TSerialSettings &settings, TSerialError *error) {
  const QByteArray device = QFile::encodeName(settings.Device);
  auto report = [&](const QString &what, TSerialFault fault) {
    // Taken first, since building the strings below may change errno.
    const int code = errno;
    if (error) {
      error->Fault = fault;
      error->Detail = what + QLatin1Char(' ') + settings.Device + QStringLiteral(": ") +
                      QString::fromLocal8Bit(std::strerror(code));
    }
    return -1;
  };
  // O_NONBLOCK: a port without carrier must not hang the open; reads are polled anyway.
  const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return report(QStringLiteral("open"), FaultOfErrno(errno));
  auto fail = [&](const QString &what, TSerialFault fault) {
    // close may overwrite errno, and report still needs the code of the step that failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return report(what, fault);
  };
  if (!::isatty(fd)) {
    errno = ENOTTY;
    return fail(QStringLiteral("isatty"), TSerialFault::NotTerminal);
  }
  // LOCK_NB fails at once instead of waiting for the holder. Locking comes before tcsetattr, so a
  // port in use by another keeps its line settings.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(QStringLiteral("flock"), FaultOfErrno(errno));
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(QStringLiteral("TIOCEXCL"), FaultOfErrno(errno));

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(QStringLiteral("tcgetattr"), TSerialFault::NotTerminal);
  if (!MakeRawTermios(settings, tio)) {
    errno = EINVAL;
    return fail(QStringLiteral("baud rate %1 or data bits %2 not supported on").arg(settings.BaudRate).arg(settings.DataBits),
                TSerialFault::SettingsRefused);
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(QStringLiteral("tcsetattr"), TSerialFault::SettingsRefused);
  // tcsetattr succeeds when any one setting took; a speed the port refused reads back
  // different.
  termios applied{};
  // A read-back that itself fails is not taken as a refusal.
  if (::tcgetattr(fd, &applied) == 0 && ::cfgetospeed(&applied) != ::cfgetospeed(&tio)) {
    errno = EINVAL;
    return fail(QStringLiteral("tcsetattr (speed)"), TSerialFault::SettingsRefused);
  }
  ::tcflush(fd, TCIFLUSH);
  return fd;
}

long Read(int handle, char *buffer, size_t size, int timeoutMs) {
  pollfd p{handle, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  // A signal that interrupts the wait counts as a silent interval, not as a failed port.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  // Tested before the hang-up flags, because poll may report both and bytes already received
  // should still be read.
  if (p.revents & POLLIN) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // EIO, ENXIO, ENODEV, or end of file: the line is gone
  }
  // POLLHUP, POLLERR, POLLNVAL without data: the other end or the adapter went away.
  return -1;
}

void Close(int handle) {
  if (handle >= 0) ::close(handle);  // the lock goes with the descriptor
}

}  // namespace

bool MakeRawTermios(const TSerialSettings &settings, termios &tio) {
  speed_t speed = B9600;
  // Checked before `tio` is touched, and it keeps the index into `sizes` below within 0 to 3.
  if (!BaudConstant(settings.BaudRate, speed) || settings.DataBits < 5 || settings.DataBits > 8) return false;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // Cleared before setting, because the bits are OR-ed in: CS7 over a leftover CS8 would stay CS8.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= sizes[settings.DataBits - 5];
  if (settings.Parity != 'N') tio.c_cflag |= PARENB;
  // PARODD only picks the kind; PARENB switches parity on, so 'O' needs both.
  if (settings.Parity == 'O') tio.c_cflag |= PARODD;
  if (settings.StopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at zero a read returns at once; the waiting is done by poll in Read.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  return true;
}

const TSerialTransport &TermiosTransport() {
  static const TSerialTransport transport{&Open, &Read, &Close};
  return transport;
}
