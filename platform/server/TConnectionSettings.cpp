#include "platform/server/TConnectionSettings.h"

#include "platform/base/Exception.h"
#include "platform/ini/IniFileProblem.h"
#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QFileInfo>

TConnectionSettings TConnectionSettings::Load(const QString &stationFolder) {
  const QString fileName = QDir(stationFolder).filePath(QLatin1StringView(kFileName));
  if (const QString problem = IniFileProblem(fileName); !problem.isEmpty())
    throw Exception(QStringLiteral("无法读取站点设置文件 %1：%2").arg(QDir::toNativeSeparators(fileName), problem));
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
