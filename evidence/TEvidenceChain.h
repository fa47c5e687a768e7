#pragma once

#include "evidence/TEvidenceRecord.h"

#include <QByteArray>
#include <QString>

#include <vector>

// What the verifier can find wrong with a station's evidence.
enum class TEvidenceFaultKind {
  Altered,    // a value changed: the record no longer hashes to its HASH
  Signature,  // HASH not signed by the station's registered key
  Link,       // PREV_HASH is not the previous record's HASH (removed, inserted, reordered)
  Gap,        // a sequence number missing (or repeated)
  Weighing,   // a weighing row differs from its latest evidence
  NoEvidence, // a weighing row without evidence
  Orphan,     // evidence of a weighing that is gone without a deletion record
  Unknown,    // a station with no registered key
};

struct TEvidenceFault {
  TEvidenceFaultKind Kind;
  QString Message;
};

// Checks one station's chain, read in sequence order, against the station's public key.
// `before` is the record preceding the first one (when only a part is checked), else null.
// Needs no secret: anyone who can read the table can check it.
class TEvidenceChain {
public:
  static std::vector<TEvidenceFault> Check(const std::vector<TEvidenceRecord> &records, const QByteArray &publicKey,
                                           const TEvidenceRecord *before = nullptr);
};
