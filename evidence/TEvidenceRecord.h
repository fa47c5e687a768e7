#pragma once

#include "platform/db/TDataPacket.h"
#include "platform/secret/StationKey.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

// One evidence record: what a station wrote to the server about one weighing (posted and
// sent, corrected, deleted), chained to the station's previous record by its hash and signed
// with the station's key. Every value is kept as the text it is signed as, so a record read
// back from the server hashes to what was signed; weights and fee are the stored doubles in
// their shortest exact form ("" for none).
struct TEvidenceRecord {
  QString StationId;
  qint64 Sequence = 0;       // per station, from 1, no gaps
  QString SiteCode;
  QString Event;             // kWeighed, kCorrected, kDeleted
  QString ServerTime;        // 'YYYY-MM-DD HH:MM:SS'
  QString StationTime;       // the station's clock, same form
  QString Operator;
  QString Key;               // the weighing's GUID
  QString Truck;
  QString Plate;             // the plate the camera read in the weighing's picture, "" for none
  QString Direction;
  QString Gross, Tare, Net, Fee;
  QString GrossSource;       // kIndicator or kManual
  QString Stable;            // "1" stable at the post, "0" not, "" unknown
  QString StableMs;          // for how long it had been stable, milliseconds
  QString RawFrame;          // the last raw indicator frame, hex
  QString Pictures;          // "NAME SHA256" per picture file, one a line
  QString Changes;           // a correction: "FIELD OLD→NEW" per changed field, one a line
  QString Reason;            // a correction's reason
  QString PreviousHash;      // "" for a station's first record
  QString Hash;              // SHA-256 of the canonical form, hex
  QString Signature;         // Ed25519 over the hash, hex

  // Defined out of line: an inline one would be a unique symbol, which keeps the plug-in
  // from unloading.
  static const QString kWeighed, kCorrected, kDeleted, kIndicator, kManual;

  // The server table's columns, in canonical order, with this record's values (HASH and
  // SIGNATURE last: they are not part of the canonical form).
  std::vector<std::pair<QString, QString>> Columns() const;
  // Reads a record from the table's columns by name (any letter case); unknown names pass.
  static TEvidenceRecord FromColumns(const std::vector<std::pair<QString, QVariant>> &columns);
  // The table's columns in canonical order, for a SELECT; and the records of what it read.
  static QString ColumnList();
  static std::vector<TEvidenceRecord> FromPacket(const TDataPacket &packet);

  // Every value but HASH and SIGNATURE, each as NAME=LENGTH:UTF-8 and a line break, so no
  // two records share a form. An empty PLATE is left out: records made before the column
  // existed keep the hash they were signed with.
  QByteArray Canonical() const;
  // The canonical form is CanonicalHead() + CanonicalTail(PreviousHash): PREV_HASH comes
  // last, so records of a run can be made apart from each other and only then chained.
  QByteArray CanonicalHead() const;
  static QByteArray CanonicalTail(const QString &previousHash);
  QString ComputeHash() const;

  // Sets PreviousHash, Hash and Signature under the station's key (StationKey); a signer
  // holds the key read once for a run of records.
  void Seal(const QString &previousHash);
  void Seal(const QString &previousHash, const StationKey::TSigner &signer);
  bool HashValid() const { return Hash == ComputeHash(); }
  bool SignatureValid(const QByteArray &publicKey) const;

  // A weight or fee as it is signed: the double's shortest exact text, "" for none.
  static QString Number(const QVariant &value);
};
