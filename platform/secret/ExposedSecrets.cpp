/*
 * Checks settings files against a fixed table of secret keys. Warning looks at the permission bits
 * first and has SecretsIn read the file only when its group or others may read it; StationWarnings
 * does this for both files of a station folder.
 */
#include "platform/secret/ExposedSecrets.h"

#include "platform/ini/TIniFile.h"
#include "platform/secret/SecretMemory.h"
#include "platform/secret/UserSecret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ExposedSecrets {

namespace {

struct TSecretKey {
  const char *File;  // the settings file's name, any letter case
  const char *Section;
  const char *Key;
  bool ProtectedIsSafe;  // a value protected under the user's key gives nothing away
};

// A row for a further file also needs that file's name in StationWarnings, which has its own list.
constexpr TSecretKey kSecretKeys[] = {
    {"velmora.ini", "Database", "Password", false},
    {"velmora.ini", "Camera", "Password", false},
    {"velmora.ini", "Upload", "SettingsKey", false},
    {"TRUCK.ini", "VELMORA", "PASSWORD", true},
};

}  // namespace

QStringList SecretsIn(const QString &fileName) {
  QStringList found;
  const QString name = QFileInfo(fileName).fileName();
  if (!QFileInfo::exists(fileName)) return found;
  const TIniFile ini(fileName);
  for (const TSecretKey &secret : kSecretKeys) {
    // Only the name counts, not the folder; a file of another name yields an empty list.
    if (name.compare(QLatin1StringView(secret.File), Qt::CaseInsensitive) != 0) continue;
    QString value = ini.ReadString(QLatin1StringView(secret.Section), QLatin1StringView(secret.Key), QString());
    // A marked value in TRUCK.ini is not reported, while the same value in velmora.ini would be.
    const bool held = !value.isEmpty() && !(secret.ProtectedIsSafe && UserSecret::IsProtected(value));
    // The result needs only section and key, so the value is wiped before the list is built.
    WipeSecret(value);
    if (held) found << QStringLiteral("[%1] %2").arg(QLatin1StringView(secret.Section), QLatin1StringView(secret.Key));
  }
  return found;
}

QString Warning(const QString &fileName) {
  struct stat st {};
  // Mode 0600 ends here, 0640 goes on. stat follows a link, so the target's mode decides.
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !(st.st_mode & (S_IRGRP | S_IROTH))) return {};
  const QStringList secrets = SecretsIn(fileName);
  if (secrets.isEmpty()) return {};
  const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
  return QStringLiteral("警告：%1 含有 %2，但其他用户也能读取它（请执行 chmod 600 %1）")
      .arg(path, secrets.join(QStringLiteral("、")));
}

QStringList StationWarnings(const QString &stationFolder) {
  QStringList warnings;
  for (const char *file : {"velmora.ini", "TRUCK.ini"})
    if (QString warning = Warning(QDir(stationFolder).filePath(QLatin1StringView(file))); !warning.isEmpty())
      warnings << warning;
  return warnings;
}

}  // namespace ExposedSecrets
