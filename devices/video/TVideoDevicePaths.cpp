/*
 * Starts from the built-in request paths and lets the ini file replace each one separately, but
 * only with a value that passes IsUsablePath. The channel number is filled in later, when a path
 * is asked for.
 */
#include "TVideoDevicePaths.h"

#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Works on its own copy, so the stored template keeps its placeholder for the next channel:
// "/channels/{ch}/snapshot.jpg" with 3 gives "/channels/3/snapshot.jpg". A path without the
// placeholder comes back unchanged.
QString WithChannel(QString path, int channel) {
  return path.replace(QStringLiteral("{ch}"), QString::number(channel));
}

}  // namespace

QString TVideoDevicePaths::SnapshotOf(int channel) const { return WithChannel(Snapshot, channel); }
QString TVideoDevicePaths::StreamOf(int channel) const { return WithChannel(Stream, channel); }

QString TVideoDevicePaths::StationFolder() {
  const QByteArray home = qgetenv("VELMORA_HOME");
  if (!home.isEmpty())
    return QDir::cleanPath(QString::fromLocal8Bit(home));
  // Read from the kernel: a C caller of the library may have no Qt application object.
  char buffer[4096];
  // readlink adds no terminating zero, so the length must go along with the buffer.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0)
    return QDir::currentPath();
  return QFileInfo(QString::fromLocal8Bit(buffer, length)).absolutePath();
}

bool TVideoDevicePaths::IsUsablePath(const QString &path) {
  if (!path.startsWith(QLatin1Char('/')) || path.size() > 1024)
    return false;
  for (const QChar c : path) {
    const char16_t u = c.unicode();
    // Blanks and control characters would break up the request line, and '#' would start a
    // fragment. Braces pass, which the channel placeholder needs.
    if (u <= 0x20 || u >= 0x7f || u == u'#' || u == u'\\')
      return false;
  }
  return true;
}

TVideoDevicePaths TVideoDevicePaths::Read() {
  return ReadFile(QDir(StationFolder()).filePath(QStringLiteral("VideoDevice.ini")));
}

TVideoDevicePaths TVideoDevicePaths::ReadFile(const QString &fileName) {
  TVideoDevicePaths paths;
  const TIniFile ini(fileName);
  const auto read = [&ini](const char *key, QString &path) {
    const QString value = ini.ReadString(QStringLiteral("Paths"), QLatin1String(key), path).trimmed();
    if (IsUsablePath(value))
      path = value;
  };
  read("DeviceInfo", paths.DeviceInfo);
  read("Snapshot", paths.Snapshot);
  read("Stream", paths.Stream);
  return paths;
}
