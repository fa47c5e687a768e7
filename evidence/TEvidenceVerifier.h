#pragma once

#include "evidence/TEvidenceChain.h"

#include <QDate>
#include <QString>

#include <map>
#include <vector>

class TRemoteServer;

// Checks the evidence on a server: every station's chain (links, sequence, hashes, signatures
// under the registered public keys), and every weighing row against its latest evidence.
// Reads in pages, so a million weighings need no more than their latest values in memory.
class TEvidenceVerifier {
public:
  struct TOptions {
    QString SiteCode;  // only this site's weighings and the chains of its stations
    QDate From, To;    // only weighings of these days (by OPTTIME; evidence by the key's date)
  };

  struct TReport {
    std::vector<TEvidenceFault> First;          // the first fault of each kind, in kind order
    std::map<TEvidenceFaultKind, qint64> Count;  // faults of each kind
    qint64 Records = 0;
    qint64 Weighings = 0;
    bool Clean() const { return Count.empty(); }
  };

  static TReport Verify(TRemoteServer &server, const TOptions &options);

  // The SQL literal of a text: between single quotes, inner quotes doubled.
  static QString Literal(const QString &text);
};
