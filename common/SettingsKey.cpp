/*
 * Finds the settings phrase, asking the environment before the ini file, and hashes it into the
 * key text.
 */
#include "common/SettingsKey.h"

#include "common/md5.h"
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QFileInfo>

namespace SettingsKey {

QString LoadPhrase(const QString &stationFolder, bool *fileExposed) {
  // Cleared first, so it reads false for a phrase from the environment and also when an exception
  // is thrown.
  if (fileExposed) *fileExposed = false;
  const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
  if (!fromEnvironment.isEmpty()) return fromEnvironment;

  const QString fileName = QDir(stationFolder).filePath(QLatin1StringView(kFileName));
  const TIniFile ini(fileName);
  const QString phrase =
      ini.ReadString(QLatin1StringView(kSection), QLatin1StringView(kKey), QString());
  if (phrase.isEmpty())
    throw Exception(QStringLiteral("没有设置密钥短语：请设置环境变量 %1，或在 %2 的 [%3] 节写入 %4")
                        .arg(QLatin1StringView(kEnvironmentVariable), fileName,
                             QLatin1StringView(kSection), QLatin1StringView(kKey)));
  // Reached only with a phrase from the file; read permission for either the group or others
  // counts as exposed.
  if (fileExposed)
    *fileExposed = QFileInfo(fileName).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
  return phrase;
}

QString KeyText(const QString &phrase) {
  try {
    return FormatMd5Hex(ComputeMd5(phrase));
  } catch (const Exception &e) {
    // The prefix tells which text failed.
    throw Exception(QStringLiteral("设置密钥短语：") + e.Message());
  }
}

}  // namespace SettingsKey
