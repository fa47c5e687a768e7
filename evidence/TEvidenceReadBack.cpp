#include "evidence/TEvidenceReadBack.h"

#include "evidence/EvidenceTables.h"
#include "evidence/TEvidenceVerifier.h"
#include "platform/base/InParts.h"
#include "platform/db/TRemoteServer.h"

#include <QDateTime>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <mutex>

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

// Whether two values compare the same, as their Comparable texts would: the usual pairs
// (texts, doubles, date-times) without making the texts.
bool Same(const QVariant &a, const QVariant &b) {
  const int type = a.typeId();
  if (type == b.typeId() && !a.isNull() && !b.isNull()) {
    switch (type) {
      case QMetaType::QString: {
        const QString &x = *static_cast<const QString *>(a.constData());
        const QString &y = *static_cast<const QString *>(b.constData());
        if (!x.isEmpty() && !y.isEmpty()) return x == y;
        break;
      }
      case QMetaType::Double: {
        // The shortest text tells every double apart but -0 from 0 and NaN from itself.
        const double x = *static_cast<const double *>(a.constData()), y = *static_cast<const double *>(b.constData());
        if (x == y && std::signbit(x) == std::signbit(y)) return true;
        if (!std::isnan(x) && !std::isnan(y)) return false;
        break;
      }
      case QMetaType::QDateTime: {
        const QDateTime &x = *static_cast<const QDateTime *>(a.constData());
        const QDateTime &y = *static_cast<const QDateTime *>(b.constData());
        // The date and time the text would show, each in its own zone or offset.
        if (x.isValid() && y.isValid()) {
          const QTime tx = x.time(), ty = y.time();
          return x.date() == y.date() && tx.hour() == ty.hour() && tx.minute() == ty.minute() &&
                 tx.second() == ty.second();
        }
        break;
      }
      default: break;
    }
  }
  return Comparable(a) == Comparable(b);
}

// Rows compared (or freed) apart in each thread.
constexpr size_t kRowsPerThread = 1024;

// The first non-empty text of check(0) .. check(count - 1), in that order; the items are
// checked in a few threads, each part up to its own first difference.
template <typename TCheck>
QString FirstDifference(size_t count, const TCheck &check) {
  std::vector<std::pair<size_t, QString>> found;
  std::mutex lock;
  InParts(count, kRowsPerThread, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      QString difference = check(i);
      if (difference.isEmpty()) continue;
      const std::lock_guard<std::mutex> hold(lock);
      found.emplace_back(i, std::move(difference));
      return;
    }
  });
  if (found.empty()) return QString();
  return std::min_element(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; })
      ->second;
}

// A packet read back, its rows freed apart (a send's worth of values is many allocations).
void Free(TDataPacket &packet) {
  InParts(packet.Rows.size(), kRowsPerThread, [&packet](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) TRow().swap(packet.Rows[i]);
  });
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
    TDataPacket stored = server.Open(QStringLiteral("SELECT %1 FROM TAB_VELMORA_MANAGER WHERE GUID IN (%2)")
                                         .arg(columns.join(QStringLiteral(", ")), keys.join(QStringLiteral(", "))));
    const auto freeStored = qScopeGuard([&stored] { Free(stored); });
    QHash<QString, const TRow *> found;
    const qsizetype keyColumn = columns.indexOf(QStringLiteral("GUID"));
    for (const TRow &row : stored.Rows) found.insert(row[size_t(keyColumn)].toString(), &row);
    // In the order of `sent`, as one loop over it would find them.
    std::vector<std::pair<QString, const TRow *>> each;
    each.reserve(size_t(sent.size()));
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) each.emplace_back(it.key(), it.value());
    const QString difference = FirstDifference(each.size(), [&](size_t i) {
      const auto &[key, row] = each[i];
      const TRow *back = found.value(key);
      if (!back) return QStringLiteral("称重记录 %1 在服务器上读不到").arg(key);
      for (size_t c = 0; c < fields.size(); ++c) {
        const QVariant &sentValue = (*row)[size_t(fields[c])];
        if (Same(sentValue, (*back)[c])) continue;
        const QString was = Comparable(sentValue);
        const QString is = Comparable((*back)[c]);
        return QStringLiteral("称重记录 %1 的 %2 在服务器上是 %3，发送的是 %4").arg(key, columns[int(c)], is, was);
      }
      return QString();
    });
    if (!difference.isEmpty()) return difference;
  }
  // The evidence, by station and sequence (one station's run of numbers per send).
  if (evidence.empty()) return QString();
  QStringList names;
  for (const auto &[name, value] : evidence.front().Columns()) names << name;
  TDataPacket stored = server.Open(QStringLiteral("SELECT %1 FROM %2 WHERE STATION_ID = %3 AND SEQ BETWEEN %4 AND %5")
                                             .arg(names.join(QStringLiteral(", ")), kEvidenceTable,
                                                  TEvidenceVerifier::Literal(evidence.front().StationId))
                                             .arg(evidence.front().Sequence)
                                             .arg(evidence.back().Sequence));
  // Each stored column's place among a record's columns, found once (FromColumns' rules: any
  // letter case, unknown names pass, the last of a name wins).
  std::vector<qsizetype> place(names.size(), -1);
  qsizetype sequenceColumn = -1;
  for (size_t i = 0; i < stored.Fields.size(); ++i)
    for (qsizetype j = 0; j < names.size(); ++j)
      if (stored.Fields[i].Name.compare(names[j], Qt::CaseInsensitive) == 0) {
        place[size_t(j)] = qsizetype(i);
        if (names[j] == QLatin1String("SEQ")) sequenceColumn = qsizetype(i);
      }
  const auto freeStored = qScopeGuard([&stored] { Free(stored); });
  QHash<qint64, const TRow *> back;
  for (const TRow &row : stored.Rows) back.insert(sequenceColumn < 0 ? 0 : row[size_t(sequenceColumn)].toLongLong(), &row);
  return FirstDifference(evidence.size(), [&](size_t e) {
    const TEvidenceRecord &r = evidence[e];
    const auto it = back.constFind(r.Sequence);
    if (it == back.cend()) return QStringLiteral("称重记录 %1 的审计记录在服务器上读不到").arg(r.Key);
    const TRow &row = **it;
    const auto want = r.Columns();
    for (size_t i = 0; i < want.size(); ++i) {
      const qsizetype c = place[i];
      const QVariant none;
      const QVariant &value = c < 0 ? none : row[size_t(c)];
      bool same;
      if (i < size_t(names.size()) && names[qsizetype(i)] == QLatin1String("SEQ"))
        same = want[i].second == QString::number(value.toLongLong());
      else if (value.typeId() == QMetaType::QString)
        same = want[i].second == *static_cast<const QString *>(value.constData());
      else
        same = want[i].second == (value.isNull() ? QString() : value.toString());
      if (!same) return QStringLiteral("称重记录 %1 的审计记录的 %2 在服务器上与发送的不同").arg(r.Key, want[i].first);
    }
    return QString();
  });
}
