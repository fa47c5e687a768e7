/*
 * Reads the evidence switch and station id from the ini file in the station's folder, and creates
 * the id on first need.
 */
#include "evidence/TEvidenceSettings.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/secret/StationKey.h"
#include "platform/server/TConnectionSettings.h"

#include <QDir>
#include <QUuid>

namespace {

QString FileOf(const QString &stationFolder) {
  return QDir(stationFolder).filePath(QLatin1String(TConnectionSettings::kFileName));
}

}  // namespace

TEvidenceSettings TEvidenceSettings::Load(const QString &stationFolder) {
  const TIniFile ini(FileOf(stationFolder));
  TEvidenceSettings s;
  const QString section = QLatin1String(kSection);
  s.Enabled = ini.ReadBool(section, QStringLiteral("Enabled"), false);
  s.StationId = ini.ReadString(section, QStringLiteral("StationId"), QString()).trimmed();
  // The id's form is checked only while evidence is on; an empty id passes even then.
  if (s.Enabled && !s.StationId.isEmpty() && !StationKey::IsStationId(s.StationId))
    throw Exception(QStringLiteral("%1 中 [Evidence] StationId 无效：只能由字母、数字和 - 组成").arg(FileOf(stationFolder)));
  return s;
}

QString TEvidenceSettings::EnsureStationId(const QString &stationFolder) {
  const TEvidenceSettings s = Load(stationFolder);
  // An existing id is kept, since the station's records and signing key are tied to it.
  if (!s.StationId.isEmpty()) return s.StationId;
  // Without braces a UUID has only hex digits and hyphens, which the id rule allows.
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  TIniFile ini(FileOf(stationFolder));
  ini.WriteString(QLatin1String(kSection), QStringLiteral("StationId"), id);
  return id;
}
