#include "shell/TStationLock.h"

#include "platform/base/Exception.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString Reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The holder's process id as it wrote it, empty when it has not yet.
QString Holder(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? QString::fromLatin1(text, int(n)).trimmed() : QString();
}

}  // namespace

QString TStationLock::FileName(const QString &folder) { return QDir(folder).filePath(QStringLiteral("velmora-host.lock")); }

TStationLock::TStationLock(const QString &folder) {
  const QString name = FileName(folder);
  const QByteArray path = QFile::encodeName(name);
  FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (FFd < 0)
    throw Exception(QStringLiteral("无法锁定站点文件夹 %1：锁文件 %2 无法创建（%3）")
                        .arg(QDir::toNativeSeparators(folder), name, Reason()));
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    const QString reason = Reason(), holder = Holder(FFd);
    ::close(FFd);
    FFd = -1;
    if (!held)
      throw Exception(QStringLiteral("无法锁定站点文件夹 %1（%2）").arg(QDir::toNativeSeparators(folder), reason));
    throw Exception(QStringLiteral("站点文件夹 %1 已由另一个正在运行的 velmora-host（进程号 %2）使用，"
                                   "同一站点文件夹同时只能运行一个 velmora-host。请使用已打开的程序，或先关闭它。")
                        .arg(QDir::toNativeSeparators(folder),
                             holder.isEmpty() ? QStringLiteral("未知") : holder));
  }
  const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
  if (::ftruncate(FFd, 0) != 0 || ::pwrite(FFd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
    // The lock holds all the same; only the name of the holder is missing for a second start.
  }
}

TStationLock::~TStationLock() {
  // Closing lets the lock go; the file stays, so no start finds a half-made one.
  if (FFd >= 0) ::close(FFd);
}
