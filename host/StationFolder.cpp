/*
 * Finds the station's base folder and turns paths written with backslashes into absolute ones
 * below it.
 */
#include "host/StationFolder.h"

#include <QCoreApplication>
#include <QDir>

QString StationFolder() {
  const QString home = qEnvironmentVariable("VELMORA_HOME");
  QString folder = home.isEmpty() ? QCoreApplication::applicationDirPath() : home;
  folder = QDir::cleanPath(QDir(folder).absolutePath());
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

QString StationPath(const QString &relative) {
  QString path = relative;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  // cleanPath drops a trailing slash, so it is noted here and put back: under /opt/st, "Pic\IN\"
  // becomes "/opt/st/Pic/IN/".
  const bool folder = path.endsWith(QLatin1Char('/'));
  QString result = StationFolder() + QLatin1Char('/') + path;
  result = QDir::cleanPath(result);
  if (folder) result += QLatin1Char('/');
  return result;
}
