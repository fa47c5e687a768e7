/*
 * Checks stored evidence in two passes and gathers the faults in one report. The first pass walks
 * each station's chain in sequence order and notes the latest evidence of each weighing in
 * `latest`. The second pages through the weighing table, compares each row with that note and
 * marks it as seen. What stays unseen without a deletion record is then reported as orphaned, so
 * the passes must run in this order.
 */
#include "evidence/TEvidenceVerifier.h"

#include "evidence/EvidenceTables.h"
#include "platform/base/Exception.h"
#include "platform/db/TRemoteServer.h"

#include <QHash>

#include <algorithm>

namespace {

// Rows per query. A page shorter than this ends its loop, so the LIMIT and the size tests must use
// the same number.
constexpr int kPage = 50000;
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Doubles take the form in which weights were signed; any other formatting would show differences
// where the values are equal.
QString Text(const QVariant &v) {
  if (v.isNull()) return QString();
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return TEvidenceRecord::Number(v);
  return v.toString();
}

// What the verifier keeps of a weighing's latest evidence.
struct TLatest {
  QString ServerTime;
  qint64 Sequence = 0;
  QString Event;
  // In the order of kCompared.
  QString Values[6];
  bool Seen = false;  // a weighing row was found for it
};

// The index ties three things together: this list, the SELECT made from it, and the values copied
// from a record in Verify(). A change to one needs the same change in the others.
const char *const kCompared[6] = {"TRUCK_NUMBER", "CENTER_SITE", "REAL_WEIGHT", "ORIG_WEIGHT", "WEIGHT", "WEIGHT_FEE"};

QString ComparedColumns() {
  QStringList names;
  for (const char *c : kCompared) names << QLatin1String(c);
  return names.join(QStringLiteral(", "));
}

}  // namespace

// Makes an SQL text literal by doubling the quotes inside: A'B becomes 'A''B'.
QString TEvidenceVerifier::Literal(const QString &text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

TEvidenceVerifier::TReport TEvidenceVerifier::Verify(TRemoteServer &server, const TOptions &options) {
  TReport report;
  const auto fault = [&](TEvidenceFaultKind kind, const QString &message) {
    // Each fault is counted, but only the first message of a kind is kept.
    if (report.Count[kind]++ == 0) report.First.push_back({kind, message});
  };
  const QString dayFrom = options.From.isValid() ? options.From.toString(QStringLiteral("yyyyMMdd")) : QString();
  const QString dayTo = options.To.isValid() ? options.To.toString(QStringLiteral("yyyyMMdd")) : QString();
  // Takes the first eight characters of a key as its yyyyMMdd day. At that fixed width, text order
  // is date order; both ends of the period are included.
  const auto inPeriod = [&](const QString &key) {
    const QString day = key.left(8);
    return (dayFrom.isEmpty() || day >= dayFrom) && (dayTo.isEmpty() || day <= dayTo);
  };

  // The stations: those of the site when one is named.
  QHash<QString, QByteArray> keys;
  for (const TRow &row : server.Open(QStringLiteral("SELECT STATION_ID, PUBLIC_KEY FROM %1").arg(kStationTable)).Rows)
    keys.insert(row[0].toString(), QByteArray::fromHex(row[1].toString().toLatin1()));
  QStringList stations;
  // The site only selects stations. Their chains are still read whole, because leaving out another
  // site's records would look like gaps in the sequence.
  const QString siteCondition =
      options.SiteCode.isEmpty() ? QString() : QStringLiteral(" WHERE SITE_CODE = %1").arg(Literal(options.SiteCode));
  for (const TRow &row :
       server.Open(QStringLiteral("SELECT DISTINCT STATION_ID FROM %1%2").arg(kEvidenceTable, siteCondition)).Rows)
    stations << row[0].toString();
  // Sorted so that the first message kept for a kind does not depend on the order the server
  // returns.
  stations.sort();

  QHash<QString, TLatest> latest;
  for (const QString &station : stations) {
    const QByteArray publicKey = keys.value(station);
    if (publicKey.isEmpty())
      fault(TEvidenceFaultKind::Unknown, QStringLiteral("站点 %1 的公钥没有登记，无法核对其签名").arg(station));
    // Sequence starts at 0, so the first query, SEQ > 0, begins at record 1.
    TEvidenceRecord before;
    bool any = false;
    for (;;) {
      const std::vector<TEvidenceRecord> page = TEvidenceRecord::FromPacket(server.Open(
          QStringLiteral("SELECT %1 FROM %2 WHERE STATION_ID = %3 AND SEQ > %4 ORDER BY SEQ LIMIT %5")
              .arg(TEvidenceRecord::ColumnList(), kEvidenceTable, Literal(station))
              .arg(before.Sequence)
              .arg(kPage)));
      if (page.empty()) break;
      // The last record of the page before is passed along, so the link across a page boundary is
      // checked too. Without a public key, signature faults are dropped, as the missing key was
      // already reported once for the station.
      for (const TEvidenceFault &f : TEvidenceChain::Check(page, publicKey, any ? &before : nullptr))
        if (!publicKey.isEmpty() || f.Kind != TEvidenceFaultKind::Signature) fault(f.Kind, f.Message);
      report.Records += qint64(page.size());
      for (const TEvidenceRecord &r : page) {
        // A truck register record is of no weighing: its chain link and signature are all to check.
        if (r.Key.isEmpty()) continue;
        // Site and period limit only the comparison with weighings; the chain check above has
        // already covered these records.
        if ((!options.SiteCode.isEmpty() && r.SiteCode != options.SiteCode) || !inPeriod(r.Key)) continue;
        TLatest &l = latest[r.Key];
        // The latest record is the one with the greatest server time, then the greatest sequence.
        // The times compare correctly as text because their form runs from year to second at fixed
        // width.
        if (std::tie(r.ServerTime, r.Sequence) < std::tie(l.ServerTime, l.Sequence)) continue;
        l.ServerTime = r.ServerTime;
        l.Sequence = r.Sequence;
        l.Event = r.Event;
        const QString values[6] = {r.Truck, r.Direction, r.Gross, r.Tare, r.Net, r.Fee};
        std::copy(std::begin(values), std::end(values), std::begin(l.Values));
      }
      before = page.back();
      any = true;
      if (page.size() < size_t(kPage)) break;
    }
  }

  // The weighings, page by page in key order.
  QStringList conditions;
  // The weighing rows hold the site's name, not its code, so the code is looked up through
  // TAB_SITE.
  if (!options.SiteCode.isEmpty())
    conditions << QStringLiteral("OPTSITE IN (SELECT SITE_NAME FROM TAB_SITE WHERE SITE_CODE = %1)").arg(Literal(options.SiteCode));
  const auto dateLiteral = [](const QDateTime &t) {
    return QStringLiteral("to_date('%1','yyyy-mm-dd hh24:mi:ss')").arg(t.toString(kFormat));
  };
  if (options.From.isValid()) conditions << QStringLiteral("OPTTIME >= ") + dateLiteral(options.From.startOfDay());
  // Ends before the start of the following day, so the whole last day is included.
  if (options.To.isValid()) conditions << QStringLiteral("OPTTIME < ") + dateLiteral(options.To.addDays(1).startOfDay());
  QString lastKey;
  for (;;) {
    QStringList where = conditions;
    // Continuing after the last key, rather than by an offset, neither repeats nor skips rows when
    // others are inserted or deleted between pages.
    if (!lastKey.isNull()) where << QStringLiteral("GUID > ") + Literal(lastKey);
    const TDataPacket page = server.Open(
        QStringLiteral("SELECT GUID, %1 FROM TAB_VELMORA_MANAGER%2 ORDER BY GUID LIMIT %3")
            .arg(ComparedColumns(),
                 where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")))
            .arg(kPage));
    for (const TRow &row : page.Rows) {
      const QString key = row[0].toString();
      ++report.Weighings;
      const auto it = latest.find(key);
      if (it == latest.end()) {
        fault(TEvidenceFaultKind::NoEvidence, QStringLiteral("称重记录 %1 没有审计记录").arg(key));
        continue;
      }
      // Marked before the comparison, so a weighing that differs is not reported as orphaned as
      // well.
      it->Seen = true;
      if (it->Event == TEvidenceRecord::kDeleted) {
        fault(TEvidenceFaultKind::Weighing, QStringLiteral("称重记录 %1 已有删除的审计记录，却仍在表中").arg(key));
        continue;
      }
      for (int c = 0; c < 6; ++c) {
        // Column 0 is the GUID, so compared value c is in column c + 1.
        const QString stored = Text(row[size_t(c + 1)]);
        if (stored != it->Values[c]) {
          fault(TEvidenceFaultKind::Weighing, QStringLiteral("称重记录 %1 的 %2 与审计记录不符：%3 ≠ %4")
                                                  .arg(key, QLatin1String(kCompared[c]), stored, it->Values[c]));
          // One difference is enough: Weighing faults count weighings, not fields.
          break;
        }
      }
    }
    // With exactly 100000 rows, two full pages are followed by an empty third, which stops here
    // before back() is called on it.
    if (page.Rows.size() < size_t(kPage)) break;
    lastKey = page.Rows.back()[0].toString();
  }
  QStringList gone;
  for (auto it = latest.cbegin(); it != latest.cend(); ++it)
    if (!it->Seen && it->Event != TEvidenceRecord::kDeleted) gone << it.key();
  // A QHash has no stable order; sorting makes the message that is kept name the smallest key.
  gone.sort();
  for (const QString &key : gone)
    fault(TEvidenceFaultKind::Orphan, QStringLiteral("审计记录所记的称重记录 %1 已不在表中（没有删除的审计记录）").arg(key));
  std::sort(report.First.begin(), report.First.end(),
            [](const TEvidenceFault &a, const TEvidenceFault &b) { return a.Kind < b.Kind; });
  return report;
}
