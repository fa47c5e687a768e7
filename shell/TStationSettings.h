#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The station's settings file "velmora.ini" in the station folder: who works here (the
// global values the plug-in reads), the rights suffix of each window in the menu, and the
// weighing tariff. The database connection ([Database]) is read by the server factory.
struct TStationSettings {
  QString IniFileName;

  // [Station]
  QString Site;
  QString SiteCode;
  QString EmployeeName;
  QString EmployeeCode;
  QString UserType;
  QString CompanyName;

  // [Rights]: window kind -> three-character rights suffix ("000" when missing)
  QHash<QString, QString> Rights;

  // [Tariff]: fee = net weight (kg) x rate of the direction, at least MinimumFee; 0 for a
  // net weight of 0 or less.
  double InboundRate = 0;   // "进港"
  double OutboundRate = 0;  // "出港"
  double MinimumFee = 0;

  // Reads `fileName`; a missing file or key leaves the defaults. Throws Exception for a
  // rights text that is not three characters of "0"/"1" or a rate that is not a number.
  static TStationSettings Read(const QString &fileName);

  QString RightsOf(const QString &kind) const { return Rights.value(kind, QStringLiteral("000")); }
};

// The menu's windows, in the registry's order: kind and caption.
struct TStationWindow {
  const char *Kind;
  const char *Caption;
};
extern const TStationWindow StationWindows[5];
