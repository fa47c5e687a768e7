#include "platform/server/TConnectionSettings.h"

#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QFileInfo>

TConnectionSettings TConnectionSettings::Load(const QString &stationFolder) {
  const QString fileName = QDir(stationFolder).filePath(QLatin1StringView(kFileName));
  const TIniFile ini(fileName);
  const QString section = QLatin1StringView(kSection);
  TConnectionSettings s;
  s.Url = ini.ReadString(section, QStringLiteral("URL"), QString()).trimmed();
  if (s.Url.isEmpty()) s.Url = QLatin1StringView(kDefaultUrl);
  s.User = ini.ReadString(section, QStringLiteral("User"), QString());
  s.Password = ini.ReadString(section, QStringLiteral("Password"), QString());
  s.TimeZone = ini.ReadString(section, QStringLiteral("TimeZone"), QString()).trimmed();
  if (!s.Password.isEmpty()) {
    const QFileInfo info(fileName);
    s.PasswordFileExposed = info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
  }
  if (qEnvironmentVariableIsSet("VELMORA_DB_USER")) s.User = qEnvironmentVariable("VELMORA_DB_USER");
  if (qEnvironmentVariableIsSet("VELMORA_DB_PASSWORD"))
    s.Password = qEnvironmentVariable("VELMORA_DB_PASSWORD");
  return s;
}
