#pragma once

#include "evidence/TEvidenceRecord.h"
#include "platform/db/TDataPacket.h"

#include <QString>

#include <vector>

class TRemoteServer;

// Makes the evidence of a change log of the truck register (TAB_TRUCK_WEIGHT): a weighing's
// tare comes from it, so a truck added, removed, or whose tare, bar code or number changed
// gets one record (its truck, its tare as stored, each changed field as "FIELD OLD→NEW"; no
// weighing key), chained after the station's last record and signed with its key, as a
// change log of the evidence table to be applied in the same transaction. A change of other
// columns alone (name, telephone, validity) writes none.
class TTruckEvidence {
public:
  // Defined out of line: an inline one would be a unique symbol, which keeps the plug-in
  // from unloading.
  static const QString kAdded, kCorrected, kRemoved;

  TTruckEvidence(QString stationId, QString siteCode, QString operatorName);

  // An empty change log when no row changes what is recorded. Throws Exception when the
  // server cannot be read or the key cannot sign.
  TDelta EvidenceFor(TRemoteServer &server, const TDelta &trucks) const;

  const std::vector<TEvidenceRecord> &Written() const { return FWritten; }

private:
  QString FStationId, FSiteCode, FOperator;
  mutable std::vector<TEvidenceRecord> FWritten;
};
