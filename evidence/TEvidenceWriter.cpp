#include "evidence/TEvidenceWriter.h"

#include "evidence/EvidenceTables.h"
#include "platform/base/Exception.h"
#include "platform/db/TRemoteServer.h"
#include "platform/secret/StationKey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <utility>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString Text(const QVariant &v) {
  if (v.isNull()) return QString();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(kFormat);
  if (v.typeId() == QMetaType::Double) return TEvidenceRecord::Number(v);
  return v.toString();
}

// The fields of a weighing row by column name.
struct TRowReader {
  const TDelta &Delta;
  const TRow &Row;
  QVariant operator()(const QString &column) const {
    for (size_t i = 0; i < Delta.Fields.size() && i < Row.size(); ++i) {
      const TFieldDef &f = Delta.Fields[i];
      if ((f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn).compare(column, Qt::CaseInsensitive) == 0) return Row[i];
    }
    return {};
  }
};

const QString kWeights[] = {QStringLiteral("REAL_WEIGHT"), QStringLiteral("ORIG_WEIGHT"), QStringLiteral("WEIGHT"),
                            QStringLiteral("WEIGHT_FEE")};

}  // namespace

TEvidenceWriter::TEvidenceWriter(QString stationId, QString siteCode, QString operatorName)
    : FStationId(std::move(stationId)), FSiteCode(std::move(siteCode)), FOperator(std::move(operatorName)) {}

TEvidenceRecord TEvidenceWriter::LastOf(TRemoteServer &server, const QString &stationId) {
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

TDelta TEvidenceWriter::DeltaOf(const std::vector<TEvidenceRecord> &records) {
  TDelta delta;
  delta.UpdateMode = TUpdateMode::upWhereKeyOnly;
  delta.KeyFields = {QStringLiteral("STATION_ID"), QStringLiteral("SEQ")};
  const TEvidenceRecord none;
  for (const auto &[name, value] : none.Columns()) {
    TFieldDef f;
    f.Name = name;
    f.DataType = name == QLatin1String("SEQ") ? TFieldType::ftInteger : TFieldType::ftString;
    f.OriginTable = kEvidenceTable;
    f.OriginColumn = name.toLower();
    delta.Fields.push_back(f);
  }
  for (const TEvidenceRecord &r : records) {
    TDeltaRow row;
    row.Kind = TUpdateKind::ukInsert;
    for (const auto &[name, value] : r.Columns())
      row.NewValues.emplace_back(name == QLatin1String("SEQ") ? QVariant(r.Sequence) : QVariant(value));
    delta.Rows.push_back(std::move(row));
  }
  return delta;
}

TDelta TEvidenceWriter::EvidenceFor(TRemoteServer &server, const TDelta &weighings, const TFactsOf &facts,
                                    const QString &reason) const {
  FWritten.clear();
  if (!StationKey::IsStationId(FStationId))
    throw Exception(QStringLiteral("本站没有站点编号（velmora.ini 的 [Evidence] StationId），无法写审计记录：请执行 velmora-admin init"));
  const TEvidenceRecord last = LastOf(server, FStationId);
  const QString serverTime = server.ServerDateTime().toString(kFormat);
  const QString stationTime = QDateTime::currentDateTime().toString(kFormat);
  const StationKey::TSigner signer(FStationId);
  qint64 sequence = last.Sequence;
  QString previous = last.Hash;
  for (const TDeltaRow &row : weighings.Rows) {
    const bool deleted = row.Kind == TUpdateKind::ukDelete;
    const TRowReader now{weighings, deleted ? row.OldValues : row.NewValues};
    TEvidenceRecord r;
    r.StationId = FStationId;
    r.Sequence = ++sequence;
    r.SiteCode = FSiteCode;
    r.Event = row.Kind == TUpdateKind::ukInsert ? TEvidenceRecord::kWeighed
              : deleted                         ? TEvidenceRecord::kDeleted
                                                : TEvidenceRecord::kCorrected;
    r.ServerTime = serverTime;
    r.StationTime = stationTime;
    r.Operator = FOperator.isEmpty() ? Text(now(QStringLiteral("OPTMAN"))) : FOperator;
    r.Key = Text(now(QStringLiteral("GUID")));
    r.Truck = Text(now(QStringLiteral("TRUCK_NUMBER")));
    r.Direction = Text(now(QStringLiteral("CENTER_SITE")));
    r.Gross = TEvidenceRecord::Number(now(kWeights[0]));
    r.Tare = TEvidenceRecord::Number(now(kWeights[1]));
    r.Net = TEvidenceRecord::Number(now(kWeights[2]));
    r.Fee = TEvidenceRecord::Number(now(kWeights[3]));
    if (row.Kind == TUpdateKind::ukInsert && facts) {
      const TEvidenceFacts f = facts(r.Key);
      if (f.Known) r.GrossSource = f.Manual ? TEvidenceRecord::kManual : TEvidenceRecord::kIndicator;
      r.Stable = f.Stable;
      r.StableMs = f.StableMs;
      r.RawFrame = f.RawFrame;
      r.Pictures = f.Pictures;
      r.Plate = f.Plate;
    }
    if (row.Kind == TUpdateKind::ukModify) {
      const TRowReader old{weighings, row.OldValues};
      QStringList changes;
      for (size_t i = 0; i < weighings.Fields.size(); ++i) {
        const TFieldDef &f = weighings.Fields[i];
        const QString column = f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn;
        const QString before = Text(old(column)), after = Text(now(column));
        if (before != after) changes << QStringLiteral("%1 %2→%3").arg(column.toUpper(), before, after);
      }
      r.Changes = changes.join(QLatin1Char('\n'));
      r.Reason = reason;
    }
    if (deleted) r.Reason = reason;
    r.Seal(previous, signer);
    previous = r.Hash;
    FWritten.push_back(r);
  }
  return DeltaOf(FWritten);
}
