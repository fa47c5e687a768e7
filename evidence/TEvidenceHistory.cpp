/*
 * Fetches the evidence of one weighing or one truck, puts it in order of time and turns each
 * record into text for people to read. Texts gives one text per column, and Lines builds its
 * indented report from those same texts, so a change of wording in Texts reaches both forms.
 */
#include "evidence/TEvidenceHistory.h"

#include "evidence/EvidenceTables.h"
#include "evidence/TEvidenceVerifier.h"
#include "platform/db/TRemoteServer.h"

#include <algorithm>
#include <tuple>

namespace {

// Positions in the list Texts returns. They must keep the order and number of Titles, which also
// sets that list's length; a value added here alone would put texts under the wrong title or index
// past the end.
enum TText { kWhen, kEvent, kOperator, kStation, kStationClock, kWeighing, kPlate, kGross, kChanges, kReason, kPictures };

std::vector<TEvidenceRecord> Oldest(std::vector<TEvidenceRecord> records) {
  std::sort(records.begin(), records.end(), [](const TEvidenceRecord &a, const TEvidenceRecord &b) {
    // Records with the same server time fall back to station and then sequence, so those of one
    // station stay in the order of their chain.
    return std::tie(a.ServerTime, a.StationId, a.Sequence) < std::tie(b.ServerTime, b.StationId, b.Sequence);
  });
  return records;
}

}  // namespace

std::vector<TEvidenceRecord> TEvidenceHistory::Read(TRemoteServer &server, const QString &key) {
  // The three texts go into a single arg call, which fills all places in one pass; with chained
  // calls, a "%3" inside an earlier text would be taken for a place to fill. Literal turns the key
  // into the SQL value.
  return Oldest(TEvidenceRecord::FromPacket(server.Open(
      QStringLiteral("SELECT %1 FROM %2 WHERE GUID = %3").arg(TEvidenceRecord::ColumnList(), kEvidenceTable, TEvidenceVerifier::Literal(key)))));
}

// Finds only the records stored without a weighing key. Evidence of the truck's weighings carries
// a key and is left out, even though the truck number matches.
std::vector<TEvidenceRecord> TEvidenceHistory::ReadTruck(TRemoteServer &server, const QString &truck) {
  // An empty key is stored as NULL.
  return Oldest(TEvidenceRecord::FromPacket(
      server.Open(QStringLiteral("SELECT %1 FROM %2 WHERE GUID IS NULL AND TRUCK_NUMBER = %3")
                      .arg(TEvidenceRecord::ColumnList(), kEvidenceTable, TEvidenceVerifier::Literal(truck)))));
}

// Built on the first call and kept, so the returned reference stays valid for callers.
const QStringList &TEvidenceHistory::Titles() {
  static const QStringList titles{QStringLiteral("时间"),     QStringLiteral("事件"),     QStringLiteral("操作员"),
                                  QStringLiteral("站点"),     QStringLiteral("本机时钟"), QStringLiteral("称重"),
                                  QStringLiteral("摄像机识别的车牌"), QStringLiteral("毛重来自"), QStringLiteral("更改（旧值 → 新值）"),
                                  QStringLiteral("原因"),     QStringLiteral("图片")};
  return titles;
}

QStringList TEvidenceHistory::Texts(const TEvidenceRecord &r) {
  // Sized in advance so each text can be stored by its column; a column that gets nothing stays
  // empty, which Lines relies on to leave it out.
  QStringList texts(Titles().size());
  texts[kWhen] = r.ServerTime;
  texts[kEvent] = r.Event;
  texts[kOperator] = r.Operator;
  texts[kStation] = QStringLiteral("%1 %2，第 %3 条").arg(r.SiteCode, r.StationId).arg(r.Sequence);
  texts[kStationClock] = r.StationTime;
  // A truck register record holds the truck's tare alone.
  texts[kWeighing] = r.Key.isEmpty() ? QStringLiteral("车牌 %1 车重 %2").arg(r.Truck, r.Tare)
                                     : QStringLiteral("车牌 %1 %2 毛重 %3 车重 %4 净重 %5 计重费 %6")
                                           .arg(r.Truck, r.Direction, r.Gross, r.Tare, r.Net, r.Fee);
  texts[kPlate] = r.Plate;
  // Puts the source first, then whatever else is known. An empty Stable adds nothing, "1" adds how
  // long the weight was stable, and another value says it was not; with "1" and 1500 the text
  // gains "，稳定 1500 毫秒". Without a source the whole column stays empty, even if a raw frame is
  // present.
  if (!r.GrossSource.isEmpty()) {
    QString gross = r.GrossSource;
    if (!r.Stable.isEmpty())
      gross += r.Stable == QLatin1String("1") ? QStringLiteral("，稳定 %1 毫秒").arg(r.StableMs) : QStringLiteral("，未稳定");
    if (!r.RawFrame.isEmpty()) gross += QStringLiteral("，最后一帧 %1").arg(r.RawFrame);
    texts[kGross] = gross;
  }
  // Stored as "FIELD OLD→NEW"; read with room around the arrow.
  texts[kChanges] = QString(r.Changes).replace(QStringLiteral("→"), QStringLiteral(" → "));
  texts[kReason] = r.Reason;
  texts[kPictures] = r.Pictures;
  return texts;
}

// The first two lines are written for every record, the rest only where there is something to
// tell.
QStringList TEvidenceHistory::Lines(const TEvidenceRecord &record) {
  const QStringList t = Texts(record);
  QStringList lines{QStringLiteral("%1 %2 操作员 %3（站点 %4；本机时钟 %5）")
                        .arg(t[kWhen], t[kEvent], t[kOperator], t[kStation], t[kStationClock]),
                    QStringLiteral("  ") + t[kWeighing]};
  if (!t[kPlate].isEmpty()) lines << QStringLiteral("  摄像机识别的车牌 ") + t[kPlate];
  if (!t[kGross].isEmpty()) lines << QStringLiteral("  毛重来自 ") + t[kGross];
  // One line per change: two changes separated by a line break give two lines. Skipping empty
  // parts matters for a record without changes, as splitting an empty text would otherwise give
  // one empty part and a bare label.
  for (const QString &change : t[kChanges].split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lines << QStringLiteral("  更改 ") + change;
  if (!t[kReason].isEmpty()) lines << QStringLiteral("  原因 ") + t[kReason];
  for (const QString &picture : t[kPictures].split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lines << QStringLiteral("  图片 ") + picture;
  return lines;
}

QString TEvidenceHistory::NoneText(const QString &key) { return QStringLiteral("称重记录 %1 没有审计记录").arg(key); }

QString TEvidenceHistory::TruckNoneText(const QString &truck) { return QStringLiteral("班车 %1 没有审计记录").arg(truck); }
