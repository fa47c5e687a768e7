/*
 * Turns velmora.ini into one TStationSettings value in a single pass. The [Station] texts are
 * taken as they stand, while rights and tariff values are checked as they are read, and the first
 * bad one throws with its file, section, key and text. Rights are looked up only for the kinds in
 * StationWindows.
 */
#include "shell/TStationSettings.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"

// Kind doubles as the key under [Rights] and is decoded as Latin-1, so it has to stay ASCII.
const TStationWindow StationWindows[5] = {
    {"frm_Velmora", "班车车重维护"},
    {"frm_velmoraQuery", "地磅称重查询"},
    {"frm_calWeightInput", "计重收费录单"},
    {"frm_velmoraEdit", "计重收费修改"},
    {"frm_WeigthRPT", "地磅称重统计报表"},
};

namespace {

double ReadNumber(const TIniFile &ini, const QString &section, const QString &key, double def) {
  const QString text = ini.ReadString(section, key, QString()).trimmed();
  if (text.isEmpty()) return def;
  bool ok = false;
  const double value = text.toDouble(&ok);
  // The decimal sign is a point whatever the locale: "0.05" gives 0.05, while "0,05" and "-1"
  // throw.
  if (!ok || value < 0)
    throw Exception(QStringLiteral("%1：[%2] %3=%4 不是有效的数值！").arg(ini.FileName(), section, key, TIniFile::ForMessage(text)));
  return value;
}

}  // namespace

TStationSettings TStationSettings::Read(const QString &fileName) {
  const TIniFile ini(fileName);
  TStationSettings s;
  s.IniFileName = fileName;
  const QString station = QStringLiteral("Station");
  s.Site = ini.ReadString(station, QStringLiteral("Site"), QString());
  s.SiteCode = ini.ReadString(station, QStringLiteral("SiteCode"), QString());
  s.EmployeeName = ini.ReadString(station, QStringLiteral("EmployeeName"), QString());
  s.EmployeeCode = ini.ReadString(station, QStringLiteral("EmployeeCode"), QString());
  s.UserType = ini.ReadString(station, QStringLiteral("UserType"), QString());
  s.CompanyName = ini.ReadString(station, QStringLiteral("CompanyName"), QString());

  const QString rights = QStringLiteral("Rights");
  for (const TStationWindow &window : StationWindows) {
    const QString kind = QString::fromLatin1(window.Kind);
    const QString text = ini.ReadString(rights, kind, QStringLiteral("000")).trimmed();
    // Removing every 0 and 1 must leave nothing: "010" leaves "" and passes, "012" leaves "2" and
    // throws.
    if (text.size() != 3 || QString(text).remove(QLatin1Char('0')).remove(QLatin1Char('1')).size() != 0)
      throw Exception(QStringLiteral("%1：[Rights] %2=%3 应为三位 0/1 权限！").arg(fileName, kind, TIniFile::ForMessage(text)));
    s.Rights.insert(kind, text);
  }

  const QString tariff = QStringLiteral("Tariff");
  s.InboundRate = ReadNumber(ini, tariff, QStringLiteral("InboundRate"), 0);
  s.OutboundRate = ReadNumber(ini, tariff, QStringLiteral("OutboundRate"), 0);
  s.MinimumFee = ReadNumber(ini, tariff, QStringLiteral("MinimumFee"), 0);
  return s;
}
