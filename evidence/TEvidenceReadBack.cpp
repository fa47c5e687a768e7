#include "evidence/TEvidenceReadBack.h"

#include "evidence/EvidenceTables.h"
#include "evidence/TEvidenceVerifier.h"
#include "platform/db/TRemoteServer.h"

#include <QDateTime>
#include <QHash>

namespace {

// A value as the comparison sees it: an empty text is stored as NULL, numbers by their
// shortest exact text, date-times to the second.
QString Comparable(const QVariant &v) {
  if (v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return TEvidenceRecord::Number(v);
    case QMetaType::LongLong:
    case QMetaType::Int: return TEvidenceRecord::Number(v.toDouble());
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return v.toString();
  }
}

}  // namespace

QString TEvidenceReadBack::Difference(TRemoteServer &server, const TDelta &weighings,
                                      const std::vector<TEvidenceRecord> &evidence) {
  // The weighing rows: each column the send wrote, by key.
  qsizetype keyField = -1;
  QStringList columns;
  std::vector<qsizetype> fields;
  for (qsizetype i = 0; i < qsizetype(weighings.Fields.size()); ++i) {
    const TFieldDef &f = weighings.Fields[size_t(i)];
    if (f.OriginColumn.isEmpty()) continue;
    if (f.OriginColumn.compare(QLatin1String("GUID"), Qt::CaseInsensitive) == 0) keyField = i;
    columns << f.OriginColumn.toUpper();
    fields.push_back(i);
  }
  if (keyField < 0) return QString();
  QHash<QString, const TRow *> sent;
  QStringList keys;
  for (const TDeltaRow &row : weighings.Rows) {
    if (row.Kind == TUpdateKind::ukDelete) continue;
    const QString key = row.NewValues[size_t(keyField)].toString();
    sent.insert(key, &row.NewValues);
    keys << TEvidenceVerifier::Literal(key);
  }
  if (!keys.isEmpty()) {
    const TDataPacket stored = server.Open(QStringLiteral("SELECT %1 FROM TAB_VELMORA_MANAGER WHERE GUID IN (%2)")
                                               .arg(columns.join(QStringLiteral(", ")), keys.join(QStringLiteral(", "))));
    QHash<QString, const TRow *> found;
    const qsizetype keyColumn = columns.indexOf(QStringLiteral("GUID"));
    for (const TRow &row : stored.Rows) found.insert(row[size_t(keyColumn)].toString(), &row);
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
      const TRow *back = found.value(it.key());
      if (!back) return QStringLiteral("称重记录 %1 在服务器上读不到").arg(it.key());
      for (size_t c = 0; c < fields.size(); ++c) {
        const QString was = Comparable((*it.value())[size_t(fields[c])]);
        const QString is = Comparable((*back)[c]);
        if (was != is)
          return QStringLiteral("称重记录 %1 的 %2 在服务器上是 %3，发送的是 %4").arg(it.key(), columns[int(c)], is, was);
      }
    }
  }
  // The evidence, by station and sequence (one station's run of numbers per send).
  if (evidence.empty()) return QString();
  QStringList names;
  for (const auto &[name, value] : evidence.front().Columns()) names << name;
  const TDataPacket stored = server.Open(QStringLiteral("SELECT %1 FROM %2 WHERE STATION_ID = %3 AND SEQ BETWEEN %4 AND %5")
                                             .arg(names.join(QStringLiteral(", ")), kEvidenceTable,
                                                  TEvidenceVerifier::Literal(evidence.front().StationId))
                                             .arg(evidence.front().Sequence)
                                             .arg(evidence.back().Sequence));
  QHash<qint64, TEvidenceRecord> back;
  std::vector<std::pair<QString, QVariant>> values(stored.Fields.size());
  for (const TRow &row : stored.Rows) {
    for (size_t i = 0; i < stored.Fields.size(); ++i) values[i] = {stored.Fields[i].Name, row[i]};
    const TEvidenceRecord r = TEvidenceRecord::FromColumns(values);
    back.insert(r.Sequence, r);
  }
  for (const TEvidenceRecord &r : evidence) {
    const auto it = back.constFind(r.Sequence);
    if (it == back.cend()) return QStringLiteral("称重记录 %1 的审计记录在服务器上读不到").arg(r.Key);
    const auto want = r.Columns(), got = it->Columns();
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i].second != got[i].second)
        return QStringLiteral("称重记录 %1 的审计记录的 %2 在服务器上与发送的不同").arg(r.Key, want[i].first);
  }
  return QString();
}
