#pragma once

#include "evidence/TEvidenceRecord.h"
#include "platform/db/TDataPacket.h"

#include <QString>

#include <functional>

class TRemoteServer;

// What the station knew of a weighing when it was posted, beyond its field values.
struct TEvidenceFacts {
  bool Known = false;      // false for a weighing restored after a crash: how its gross came is lost
  bool Manual = false;     // the gross typed with "手工输入"
  QString Stable;          // "1", "0", "" when unknown (a weighing restored after a crash)
  QString StableMs;
  QString RawFrame;        // hex
  QString Pictures;        // "NAME SHA256" per line
  QString Plate;           // the plate the camera read with the weighing's picture
};

// Makes the evidence of a change log of weighings (TAB_VELMORA_MANAGER): one record per row
// (posted, corrected with each changed field's old and new value, deleted), chained after the
// station's last record on the server and signed with its key, as a change log of the
// evidence table to be applied in the same transaction.
class TEvidenceWriter {
public:
  using TFactsOf = std::function<TEvidenceFacts(const QString &key)>;

  TEvidenceWriter(QString stationId, QString siteCode, QString operatorName);

  // Throws Exception when the server cannot be read or the key cannot sign.
  TDelta EvidenceFor(TRemoteServer &server, const TDelta &weighings, const TFactsOf &facts = {},
                     const QString &reason = QString()) const;

  // The records of the last EvidenceFor, in order (for the read-back and tests).
  const std::vector<TEvidenceRecord> &Written() const { return FWritten; }

  // The station's last record on the server (Sequence 0 when it has none).
  static TEvidenceRecord LastOf(TRemoteServer &server, const QString &stationId);
  // The evidence change log of given records.
  static TDelta DeltaOf(const std::vector<TEvidenceRecord> &records);
  // SHA-256 of each picture file of a weighing in `folder`, as TEvidenceFacts::Pictures holds them.
  static QString PictureHashes(const QString &folder, const QString &key);

private:
  QString FStationId, FSiteCode, FOperator;
  mutable std::vector<TEvidenceRecord> FWritten;
};
