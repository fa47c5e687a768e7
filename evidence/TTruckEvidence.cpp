/*
 * Compares the old and new values of each changed truck and makes one chained, signed evidence
 * record for each whose number, tare or bar code differs. EvidenceFor first collects the records
 * without touching the server, then reads the station's last record and seals the new ones in
 * order behind it. LastOf and DeltaOf of TEvidenceWriter supply the start of the chain and the
 * table rows, so trucks and weighings share one sequence per station. The returned rows must be
 * inserted before the next evidence is made, or both would continue from the same record.
 */
#include "evidence/TTruckEvidence.h"

#include "evidence/TEvidenceWriter.h"
#include "platform/base/Exception.h"
#include "platform/db/TRemoteServer.h"
#include "platform/secret/StationKey.h"

#include <QDateTime>

#include <utility>

const QString TTruckEvidence::kAdded = QStringLiteral("车辆登记");
const QString TTruckEvidence::kCorrected = QStringLiteral("车辆更正");
const QString TTruckEvidence::kRemoved = QStringLiteral("车辆删除");

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kNumber = QStringLiteral("TRUCK_NUMBER");
const QString kTare = QStringLiteral("ORIG_WEIGHT");
const QString kBarcode = QStringLiteral("TRUCK_BARCODE");

// The columns a weighing depends on, as they are signed: the number finds the truck, the
// bar code is scanned to find it, the tare is taken from it.
QString Value(const TDelta &delta, const TRow &row, const QString &column) {
  for (size_t i = 0; i < delta.Fields.size() && i < row.size(); ++i) {
    const TFieldDef &f = delta.Fields[i];
    if ((f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn).compare(column, Qt::CaseInsensitive) != 0) continue;
    // Null reads as empty text, the same as a missing column, so going from null to an empty bar
    // code is no change.
    if (row[i].isNull()) return QString();
    return column == kTare ? TEvidenceRecord::Number(row[i]) : row[i].toString();
  }
  return QString();
}

}  // namespace

TTruckEvidence::TTruckEvidence(QString stationId, QString siteCode, QString operatorName)
    : FStationId(std::move(stationId)), FSiteCode(std::move(siteCode)), FOperator(std::move(operatorName)) {}

TDelta TTruckEvidence::EvidenceFor(TRemoteServer &server, const TDelta &trucks) const {
  FWritten.clear();
  std::vector<TEvidenceRecord> records;
  for (const TDeltaRow &row : trucks.Rows) {
    const TRow none;
    // An insert has no old side and a delete no new one; the empty row reads as empty text. An
    // added truck A1 thus lists "TRUCK_NUMBER →A1", and a removed one "TRUCK_NUMBER A1→".
    const TRow &before = row.Kind == TUpdateKind::ukInsert ? none : row.OldValues;
    const TRow &after = row.Kind == TUpdateKind::ukDelete ? none : row.NewValues;
    QStringList changes;
    for (const QString &column : {kNumber, kTare, kBarcode}) {
      const QString was = Value(trucks, before, column), is = Value(trucks, after, column);
      if (was != is) changes << QStringLiteral("%1 %2→%3").arg(column, was, is);
    }
    // Skipped rows drop out before numbers are given, so they leave no gap in the sequence.
    if (changes.isEmpty()) continue;
    const TRow &now = row.Kind == TUpdateKind::ukDelete ? before : after;
    TEvidenceRecord r;
    r.Event = row.Kind == TUpdateKind::ukInsert ? kAdded : row.Kind == TUpdateKind::ukDelete ? kRemoved : kCorrected;
    r.Truck = Value(trucks, now, kNumber);
    r.Tare = Value(trucks, now, kTare);
    r.Changes = changes.join(QLatin1Char('\n'));
    records.push_back(std::move(r));
  }
  // This return comes before the station id, the server and the key are needed, so a change of a
  // telephone number alone goes through on a station without an id.
  if (records.empty()) return TEvidenceWriter::DeltaOf({});
  if (!StationKey::IsStationId(FStationId))
    throw Exception(QStringLiteral("本站没有站点编号（velmora.ini 的 [Evidence] StationId），无法写审计记录：请执行 velmora-admin init"));
  const TEvidenceRecord last = TEvidenceWriter::LastOf(server, FStationId);
  const QString serverTime = server.ServerDateTime().toString(kFormat);
  const QString stationTime = QDateTime::currentDateTime().toString(kFormat);
  const StationKey::TSigner signer(FStationId);
  qint64 sequence = last.Sequence;
  QString previous = last.Hash;
  for (TEvidenceRecord &r : records) {
    r.StationId = FStationId;
    r.Sequence = ++sequence;
    r.SiteCode = FSiteCode;
    r.ServerTime = serverTime;
    r.StationTime = stationTime;
    r.Operator = FOperator;
    // Seal comes after all other fields are set, and its resulting hash is what the next record
    // chains to. After a last sequence of 41, two records become 42 and 43, with 43 holding the
    // hash of 42.
    r.Seal(previous, signer);
    previous = r.Hash;
  }
  // Kept once all records are sealed; if sealing throws, Written() stays empty.
  FWritten = std::move(records);
  return TEvidenceWriter::DeltaOf(FWritten);
}
