#pragma once

#include "platform/db/TDataPacket.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

// The baselines the dataset's and the grid's two-field sort (site ascending, then time
// descending) race: the best a caller could do by hand with the standard library, with the
// column types known in advance and no NULL handling.

inline qint64 LocalMsecs(const QDateTime &t) {
  return t.date().toJulianDay() * 86400000LL + t.time().msecsSinceStartOfDay();
}

// Index sort with the keys pulled out of the rows once (extraction timed too).
inline void KeyExtractedIndexSort(const std::vector<TRow> &rows, std::vector<qint32> &order, size_t siteColumn,
                                  size_t timeColumn) {
  struct TKey {
    QStringView Site;
    qint64 Time;
  };
  std::vector<TKey> keys(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    keys[i] = {QStringView(*static_cast<const QString *>(rows[i][siteColumn].constData())),
               LocalMsecs(*static_cast<const QDateTime *>(rows[i][timeColumn].constData()))};
  std::stable_sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
    const TKey &ka = keys[static_cast<size_t>(a)];
    const TKey &kb = keys[static_cast<size_t>(b)];
    const int c = ka.Site.compare(kb.Site);
    if (c != 0) return c < 0;
    return kb.Time < ka.Time;
  });
}

// The fastest hand-made form: the site replaced by its integer rank beforehand (not timed),
// so the sort compares two integers.
struct TRankedKeys {
  std::vector<qint32> SiteRank;
  std::vector<qint64> Time;
};

inline TRankedKeys RankSitesAndTimes(const std::vector<TRow> &rows, size_t siteColumn, size_t timeColumn) {
  QHash<QString, qint32> rankOf;
  for (const TRow &r : rows) rankOf.insert(r[siteColumn].toString(), 0);
  QList<QString> sites = rankOf.keys();
  std::sort(sites.begin(), sites.end());
  for (qsizetype i = 0; i < sites.size(); ++i) rankOf[sites[i]] = static_cast<qint32>(i);
  TRankedKeys k;
  k.SiteRank.reserve(rows.size());
  k.Time.reserve(rows.size());
  for (const TRow &r : rows) {
    k.SiteRank.push_back(rankOf.value(*static_cast<const QString *>(r[siteColumn].constData())));
    k.Time.push_back(LocalMsecs(*static_cast<const QDateTime *>(r[timeColumn].constData())));
  }
  return k;
}

inline void IntegerRankSort(const TRankedKeys &keys, std::vector<qint32> &order) {
  std::stable_sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
    const auto ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
    if (keys.SiteRank[ia] != keys.SiteRank[ib]) return keys.SiteRank[ia] < keys.SiteRank[ib];
    return keys.Time[ib] < keys.Time[ia];
  });
}

// The fairest hand-made form: the sites ranked inside the timing, then records carrying
// their keys (rank, time, row) sorted, so comparisons read memory in order.
inline void RankedRecordSort(const std::vector<TRow> &rows, std::vector<qint32> &order, size_t siteColumn,
                             size_t timeColumn) {
  QHash<QStringView, qint32> rankOf;
  std::vector<QStringView> sites;
  std::vector<qint32> firstRank(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const QStringView site(*static_cast<const QString *>(rows[i][siteColumn].constData()));
    auto it = rankOf.find(site);
    if (it == rankOf.end()) {
      it = rankOf.insert(site, static_cast<qint32>(sites.size()));
      sites.push_back(site);
    }
    firstRank[i] = *it;
  }
  std::vector<qint32> byName(sites.size());
  std::iota(byName.begin(), byName.end(), 0);
  std::sort(byName.begin(), byName.end(), [&](qint32 a, qint32 b) { return sites[size_t(a)] < sites[size_t(b)]; });
  std::vector<qint32> rank(sites.size());
  for (size_t r = 0; r < byName.size(); ++r) rank[size_t(byName[r])] = static_cast<qint32>(r);
  struct TRecord {
    qint32 Rank;
    qint32 Row;
    qint64 Time;
  };
  std::vector<TRecord> records(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const auto row = static_cast<size_t>(order[i]);
    records[i] = {rank[size_t(firstRank[row])], order[i],
                  LocalMsecs(*static_cast<const QDateTime *>(rows[row][timeColumn].constData()))};
  }
  std::stable_sort(records.begin(), records.end(), [](const TRecord &a, const TRecord &b) {
    if (a.Rank != b.Rank) return a.Rank < b.Rank;
    return b.Time < a.Time;
  });
  for (size_t i = 0; i < order.size(); ++i) order[i] = records[i].Row;
}

inline void RunRankedRecordSort(benchmark::State &state, const std::vector<TRow> &rows, size_t siteColumn,
                                size_t timeColumn) {
  std::vector<qint32> order(rows.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::iota(order.begin(), order.end(), 0);
    state.ResumeTiming();
    RankedRecordSort(rows, order, siteColumn, timeColumn);
    benchmark::DoNotOptimize(order.data());
  }
}

// The other baselines as benchmark bodies, so the dataset's and the grid's benchmarks race
// the same code.
inline void RunKeyExtractedSort(benchmark::State &state, const std::vector<TRow> &rows, size_t siteColumn,
                                size_t timeColumn) {
  std::vector<qint32> order(rows.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::iota(order.begin(), order.end(), 0);
    state.ResumeTiming();
    KeyExtractedIndexSort(rows, order, siteColumn, timeColumn);
    benchmark::DoNotOptimize(order.data());
  }
}

inline void RunIntegerRankSort(benchmark::State &state, const std::vector<TRow> &rows, size_t siteColumn,
                               size_t timeColumn) {
  const TRankedKeys keys = RankSitesAndTimes(rows, siteColumn, timeColumn);
  std::vector<qint32> order(rows.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::iota(order.begin(), order.end(), 0);
    state.ResumeTiming();
    IntegerRankSort(keys, order);
    benchmark::DoNotOptimize(order.data());
  }
}
