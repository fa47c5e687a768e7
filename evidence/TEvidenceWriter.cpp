/*
 * Turns a change log of weighings into a change log of evidence records, chained by hash and
 * signed with the station's key. EvidenceFor reads the station's last sequence and hash from the
 * server and then makes three passes: the record heads are filled and hashed in parallel, the
 * chain is closed one record after another, and the signatures and table rows are made in parallel
 * again. FWritten carries the records between the passes and keeps them after the call, so one
 * writer must not run two calls at once. Nothing here writes to the server: until the returned
 * rows are inserted, a second call starts from the same last record.
 */
#include "evidence/TEvidenceWriter.h"

#include "evidence/EvidenceTables.h"
#include "platform/base/Exception.h"
#include "platform/base/InParts.h"
#include "platform/db/TRemoteServer.h"
#include "platform/secret/StationKey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The text form in which values are recorded and compared. Null becomes the empty string, so a
// change from null to empty text does not count as a change, and times that differ by less than
// their shown seconds compare equal.
QString Text(const QVariant &v) {
  if (v.isNull()) return QString();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(kFormat);
  if (v.typeId() == QMetaType::Double) return TEvidenceRecord::Number(v);
  return v.toString();
}

// The fields of a weighing row by column name.
struct TRowReader {
  // Both members are references, so a reader must not outlive the change log and the row it was
  // made from.
  const TDelta &Delta;
  const TRow &Row;
  QVariant operator()(const QString &column) const {
    for (size_t i = 0; i < Delta.Fields.size() && i < Row.size(); ++i) {
      const TFieldDef &f = Delta.Fields[i];
      // The origin column wins over the field name, and the first match is taken. A field named
      // GROSS with origin column real_weight is found as REAL_WEIGHT and not as GROSS.
      if ((f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn).compare(column, Qt::CaseInsensitive) == 0) return Row[i];
    }
    return {};
  }
};

// The order matters: EvidenceFor takes these by index as gross, tare, net and fee.
const QString kWeights[] = {QStringLiteral("REAL_WEIGHT"), QStringLiteral("ORIG_WEIGHT"), QStringLiteral("WEIGHT"),
                            QStringLiteral("WEIGHT_FEE")};

// The field of each column a record reads, found once per send (-1: none), as TRowReader
// finds them.
struct TRecordFields {
  qsizetype Operator, Key, Truck, Direction, Weights[4];
  explicit TRecordFields(const TDelta &delta)
      : Operator(Find(delta, QStringLiteral("OPTMAN"))), Key(Find(delta, QStringLiteral("GUID"))),
        Truck(Find(delta, QStringLiteral("TRUCK_NUMBER"))), Direction(Find(delta, QStringLiteral("CENTER_SITE"))),
        Weights{Find(delta, kWeights[0]), Find(delta, kWeights[1]), Find(delta, kWeights[2]), Find(delta, kWeights[3])} {}
  static qsizetype Find(const TDelta &delta, const QString &column) {
    for (size_t i = 0; i < delta.Fields.size(); ++i) {
      const TFieldDef &f = delta.Fields[i];
      if ((f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn).compare(column, Qt::CaseInsensitive) == 0)
        return qsizetype(i);
    }
    return -1;
  }
  // A field of -1, or one beyond the end of a short row, reads as a null value, so a change log
  // that lacks a column gives an empty entry in the record instead of an error.
  static QVariant Of(const TRow &row, qsizetype field) {
    return field >= 0 && size_t(field) < row.size() ? row[size_t(field)] : QVariant();
  }
};

// Records sealed apart in each thread: signing is most of a send's cost, and each record
// signs on its own.
constexpr size_t kRecordsPerThread = 256;

}  // namespace

TEvidenceWriter::TEvidenceWriter(QString stationId, QString siteCode, QString operatorName)
    : FStationId(std::move(stationId)), FSiteCode(std::move(siteCode)), FOperator(std::move(operatorName)) {}

// A station without records gets back its id with sequence 0 and no hash, so its first record
// becomes number 1 and chains from an empty previous hash.
TEvidenceRecord TEvidenceWriter::LastOf(TRemoteServer &server, const QString &stationId) {
  // This check must stay ahead of the query, because the id is pasted into the SQL text. The
  // message quotes at most 80 characters of a bad id.
  if (!StationKey::IsStationId(stationId)) throw Exception(QStringLiteral("站点编号无效：%1").arg(stationId.left(80)));
  // The id is letters, digits and '-': safe as a literal.
  const TDataPacket last = server.Open(
      QStringLiteral("SELECT SEQ, HASH FROM %1 WHERE STATION_ID = '%2' AND SEQ = (SELECT max(SEQ) FROM %1 "
                     "WHERE STATION_ID = '%2')")
          .arg(kEvidenceTable, stationId));
  TEvidenceRecord r;
  r.StationId = stationId;
  if (!last.Rows.empty()) {
    r.Sequence = last.Rows[0][0].toLongLong();
    r.Hash = last.Rows[0][1].toString();
  }
  return r;
}

// The files are taken in name order, so the same pictures give the same text on each call. The
// underscore in the filter keeps keys apart: key A1 matches A1_1.jpg but not A12_1.jpg. No
// matching file gives an empty string, while a file that cannot be read throws, so no picture is
// left out silently.
QString TEvidenceWriter::PictureHashes(const QString &folder, const QString &key) {
  QStringList lines;
  const QDir dir(folder);
  for (const QString &name : dir.entryList({key + QStringLiteral("_*")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
      throw Exception(QStringLiteral("无法读取图片 %1").arg(QDir::toNativeSeparators(file.fileName())));
    lines << name + QLatin1Char(' ') + QString::fromLatin1(hash.result().toHex());
  }
  return lines.join(QLatin1Char('\n'));
}

namespace {

// The fields come from the columns of an empty record, the same list EvidenceRow walks for its
// values. Field i and value i therefore belong together as long as Columns() keeps one order for
// all records.
std::vector<TFieldDef> EvidenceFields() {
  std::vector<TFieldDef> fields;
  const TEvidenceRecord none;
  for (const auto &[name, value] : none.Columns()) {
    TFieldDef f;
    f.Name = name;
    f.DataType = name == QLatin1String("SEQ") ? TFieldType::ftInteger : TFieldType::ftString;
    f.OriginTable = kEvidenceTable;
    f.OriginColumn = name.toLower();
    fields.push_back(f);
  }
  return fields;
}

// SEQ goes in as a number to match its integer field; the other columns go in as text. The old
// values stay empty because evidence rows are inserted, not updated.
TDeltaRow EvidenceRow(const TEvidenceRecord &r) {
  TDeltaRow row;
  row.Kind = TUpdateKind::ukInsert;
  const auto columns = r.Columns();
  row.NewValues.reserve(columns.size());
  for (const auto &[name, value] : columns)
    row.NewValues.emplace_back(name == QLatin1String("SEQ") ? QVariant(r.Sequence) : QVariant(value));
  return row;
}

// The rows are sized up front so that the threads of EvidenceFor can each assign their own index
// without the vector moving.
TDelta EvidenceDelta(size_t rows) {
  TDelta delta;
  delta.UpdateMode = TUpdateMode::upWhereKeyOnly;
  delta.KeyFields = {QStringLiteral("STATION_ID"), QStringLiteral("SEQ")};
  delta.Fields = EvidenceFields();
  delta.Rows.resize(rows);
  return delta;
}

}  // namespace

// Takes the records as they stand, so they must already carry their hash and signature.
TDelta TEvidenceWriter::DeltaOf(const std::vector<TEvidenceRecord> &records) {
  TDelta delta = EvidenceDelta(records.size());
  for (size_t i = 0; i < records.size(); ++i) delta.Rows[i] = EvidenceRow(records[i]);
  return delta;
}

TDelta TEvidenceWriter::EvidenceFor(TRemoteServer &server, const TDelta &weighings, const TFactsOf &facts,
                                    const QString &reason) const {
  // Cleared before anything can throw, so a failed call does not leave the records of the one
  // before. A failure in the later passes can leave unfinished records here.
  FWritten.clear();
  if (!StationKey::IsStationId(FStationId))
    throw Exception(QStringLiteral("本站没有站点编号（velmora.ini 的 [Evidence] StationId），无法写审计记录：请执行 velmora-admin init"));
  const TEvidenceRecord last = LastOf(server, FStationId);
  // Both clocks are read once, so the records of one call share the same pair of times.
  const QString serverTime = server.ServerDateTime().toString(kFormat);
  const QString stationTime = QDateTime::currentDateTime().toString(kFormat);
  // One signer serves the threads of the last pass, so Sign has to bear concurrent calls.
  const StationKey::TSigner signer(FStationId);
  const TRecordFields fields(weighings);
  const size_t count = weighings.Rows.size();

  // What the station knew of each posted weighing, asked in order.
  std::vector<TEvidenceFacts> known(facts ? count : 0);
  // The callback runs here, on the calling thread and before the parallel work, so it need not be
  // thread-safe. It is asked about inserted rows; the others keep default facts.
  if (facts)
    for (size_t i = 0; i < count; ++i) {
      const TDeltaRow &row = weighings.Rows[i];
      if (row.Kind == TUpdateKind::ukInsert) known[i] = facts(Text(TRecordFields::Of(row.NewValues, fields.Key)));
    }
  FWritten.resize(count);

  // Each record, and the hash of its canonical form up to the previous record's hash: apart
  // from the others.
  std::vector<crypto_hash_sha256_state> heads(count);
  // Each index writes just its own FWritten[i] and heads[i], both sized beforehand, so the threads
  // need no lock.
  InParts(count, kRecordsPerThread, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const TDeltaRow &row = weighings.Rows[i];
      const bool deleted = row.Kind == TUpdateKind::ukDelete;
      // A deleted row has no new values, so its record describes the weighing as it last stood.
      const TRow &now = deleted ? row.OldValues : row.NewValues;
      TEvidenceRecord &r = FWritten[i];
      r.StationId = FStationId;
      // With a last sequence of 41, rows 0, 1 and 2 get 42, 43 and 44, whichever thread handles
      // them.
      r.Sequence = last.Sequence + qint64(i) + 1;
      r.SiteCode = FSiteCode;
      r.Event = row.Kind == TUpdateKind::ukInsert ? TEvidenceRecord::kWeighed
                : deleted                         ? TEvidenceRecord::kDeleted
                                                  : TEvidenceRecord::kCorrected;
      r.ServerTime = serverTime;
      r.StationTime = stationTime;
      // The operator given to the writer goes before the one stored in the row.
      r.Operator = FOperator.isEmpty() ? Text(TRecordFields::Of(now, fields.Operator)) : FOperator;
      r.Key = Text(TRecordFields::Of(now, fields.Key));
      r.Truck = Text(TRecordFields::Of(now, fields.Truck));
      r.Direction = Text(TRecordFields::Of(now, fields.Direction));
      r.Gross = TEvidenceRecord::Number(TRecordFields::Of(now, fields.Weights[0]));
      r.Tare = TEvidenceRecord::Number(TRecordFields::Of(now, fields.Weights[1]));
      r.Net = TEvidenceRecord::Number(TRecordFields::Of(now, fields.Weights[2]));
      r.Fee = TEvidenceRecord::Number(TRecordFields::Of(now, fields.Weights[3]));
      if (row.Kind == TUpdateKind::ukInsert && facts) {
        const TEvidenceFacts &f = known[i];
        // When the facts are not known the source stays unset, so the record claims neither a
        // typed nor an indicator weight.
        if (f.Known) r.GrossSource = f.Manual ? TEvidenceRecord::kManual : TEvidenceRecord::kIndicator;
        r.Stable = f.Stable;
        r.StableMs = f.StableMs;
        r.RawFrame = f.RawFrame;
        r.Pictures = f.Pictures;
        r.Plate = f.Plate;
      }
      if (row.Kind == TUpdateKind::ukModify) {
        const TRowReader before{weighings, row.OldValues}, after{weighings, now};
        QStringList changes;
        for (size_t c = 0; c < weighings.Fields.size(); ++c) {
          const TFieldDef &f = weighings.Fields[c];
          const QString column = f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn;
          const QString was = Text(before(column)), is = Text(after(column));
          // A truck number changed from A1 to A2 gives the line "TRUCK_NUMBER A1→A2". Comparing
          // the texts rather than the values means a change that would print the same on both
          // sides is left out.
          if (was != is) changes << QStringLiteral("%1 %2→%3").arg(column.toUpper(), was, is);
        }
        r.Changes = changes.join(QLatin1Char('\n'));
        r.Reason = reason;
      }
      if (deleted) r.Reason = reason;
      // Every field the head covers must be set before this point. The previous hash comes last in
      // the canonical form, so the state can take the head now and wait for the rest.
      const QByteArray head = r.CanonicalHead();
      crypto_hash_sha256_init(&heads[i]);
      crypto_hash_sha256_update(&heads[i], reinterpret_cast<const unsigned char *>(head.constData()),
                                static_cast<unsigned long long>(head.size()));
    }
  });

  // The chain: each hash takes the one before it, in order.
  std::vector<std::array<unsigned char, crypto_hash_sha256_BYTES>> hashes(count);
  QString previous = last.Hash;
  for (size_t i = 0; i < count; ++i) {
    TEvidenceRecord &r = FWritten[i];
    r.PreviousHash = previous;
    const QByteArray tail = TEvidenceRecord::CanonicalTail(previous);
    // Adding the tail to the saved state gives the same hash as running head and tail through
    // SHA-256 in one go. This part cannot be split among threads, since each tail needs the
    // finished hash before it.
    crypto_hash_sha256_update(&heads[i], reinterpret_cast<const unsigned char *>(tail.constData()),
                              static_cast<unsigned long long>(tail.size()));
    crypto_hash_sha256_final(&heads[i], hashes[i].data());
    r.Hash = QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(hashes[i].data()),
                                                         qsizetype(hashes[i].size()))
                                     .toHex());
    previous = r.Hash;
  }

  // The signatures, each on its own, and the rows of the evidence table.
  TDelta delta = EvidenceDelta(count);
  InParts(count, kRecordsPerThread, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      TEvidenceRecord &r = FWritten[i];
      // The signature covers the 32 raw bytes, not their 64 hex digits. The array borrows the
      // memory of hashes and copies nothing, so hashes must outlive it.
      const QByteArray hash = QByteArray::fromRawData(reinterpret_cast<const char *>(hashes[i].data()),
                                                      qsizetype(hashes[i].size()));
      r.Signature = QString::fromLatin1(signer.Sign(hash).toHex());
      // The row copies the record's columns, so it is built after the signature is in place.
      delta.Rows[i] = EvidenceRow(r);
    }
  });
  return delta;
}
