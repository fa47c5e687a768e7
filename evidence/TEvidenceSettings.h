#pragma once

#include <QString>

// The [Evidence] section of the station's velmora.ini: whether the station writes evidence
// with its weighings ("Enabled=1"; off by default, the windows then work as they always
// have) and the station id velmora-admin init made for it ("StationId").
struct TEvidenceSettings {
  bool Enabled = false;
  QString StationId;

  static constexpr const char *kSection = "Evidence";

  static TEvidenceSettings Load(const QString &stationFolder);
  // The station's id, made and written into velmora.ini when it has none yet.
  static QString EnsureStationId(const QString &stationFolder);
};
