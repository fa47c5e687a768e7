#pragma once

#include "evidence/TEvidenceRecord.h"
#include "platform/db/TDataPacket.h"

#include <QString>

#include <vector>

class TRemoteServer;

// After a send: reads back the weighing rows just written and their evidence, and compares
// them field by field with what was sent, so a server that stores something else (a trigger,
// a column that rounds) is told before the station reports success.
class TEvidenceReadBack {
public:
  // The first difference, in the operator's words ("称重记录 KEY 的 WEIGHT ..."); empty when
  // the server holds what was sent. Throws Exception when the server cannot be read.
  static QString Difference(TRemoteServer &server, const TDelta &weighings, const std::vector<TEvidenceRecord> &evidence);
};
