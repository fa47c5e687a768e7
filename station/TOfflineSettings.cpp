/*
 * Reads both intervals through one helper that falls back to the default instead of throwing, so a
 * bad entry does not stop the start.
 */
#include "station/TOfflineSettings.h"

#include "platform/ini/TIniFile.h"

#include <QDir>

TOfflineSettings TOfflineSettings::Read(const QString &stationFolder) {
  const TIniFile ini(QDir(stationFolder).filePath(QStringLiteral("velmora.ini")));
  const QString section = QStringLiteral("Offline");
  const auto positive = [&](const QString &key, int otherwise) {
    bool ok = false;
    // toInt fails on "abc" and "1.5"; "0" parses but is not positive.
    const int value = ini.ReadString(section, key, QString()).trimmed().toInt(&ok);
    return ok && value > 0 ? value : otherwise;
  };
  TOfflineSettings s;
  s.SendSeconds = positive(QStringLiteral("SendInterval"), kDefaultSendSeconds);
  s.RefreshMinutes = positive(QStringLiteral("CacheRefresh"), kDefaultRefreshMinutes);
  return s;
}
