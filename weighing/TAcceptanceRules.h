#pragma once

#include <QString>

class TIniFile;

// When a weight may be saved, beyond the scale's capacity: section "Weighing" of
// Scan/ScanConfig.ini. Every rule is off by default.
struct TAcceptanceRules {
  bool RequireStable = false;  // "RequireStable=1": not while the mark shows 波动
  double MinGross = 0;         // "MinGross=KG": no gross below it; 0 = off
  double ReturnToZero = -1;    // "ReturnToZero=KG": the scale at or below it since the last weighing; < 0 = off
  int ReweighMinutes = 0;      // "ReweighMinutes=N": ask before the same truck again within N minutes; 0 = off

  static TAcceptanceRules Load(const TIniFile &scan);

  // Why a record may not be posted now, in the operator's words; empty when it may. A
  // weight typed by hand has no mark and no scale reading to go by.
  QString Refusal(double gross, bool typed, bool moving, bool returnedToZero) const;
};
