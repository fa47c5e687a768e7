#include "weighing/MovePictureFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const QByteArray &bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool MovePictureFile(const QString &from, const QString &to) {
  const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
  if (std::rename(source.constData(), target.constData()) == 0) return true;
  // Another file system (or a full or unwritable one): every step of the copy is checked,
  // down to the disk, before the picture goes. (QFile::rename and QSaveFile were both seen
  // to report success with an empty file on a full disk.)
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  if (bytes.size() != in.size()) return false;
  in.close();
  const QByteArray temporary = QFile::encodeName(QFileInfo(to).absolutePath() + QStringLiteral("/.") +
                                                 QFileInfo(to).fileName() + QStringLiteral(".moving"));
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || std::rename(temporary.constData(), target.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  return QFile::remove(from);
}
