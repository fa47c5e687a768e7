#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"

#include "bench/common/TwoFieldSortBaselines.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

enum { kGuid, kSite, kTime, kWeight, kFee };

// Weighings spread over a year and 50 sites, in key order as a period query returns them.
TDataPacket Weighings(int rows) {
  TDataPacket p;
  p.Fields = {{QStringLiteral("GUID"), TFieldType::ftString, 18, {}, {}},
              {QStringLiteral("OPTSITE"), TFieldType::ftString, 40, {}, {}},
              {QStringLiteral("OPTTIME"), TFieldType::ftDateTime, 0, {}, {}},
              {QStringLiteral("WEIGHT"), TFieldType::ftFloat, 0, {}, {}},
              {QStringLiteral("WEIGHT_FEE"), TFieldType::ftFloat, 0, {}, {}}};
  std::mt19937 rng(7);
  std::vector<QString> sites;
  for (int i = 0; i < 50; ++i)
    sites.push_back(QStringLiteral("站点%1").arg(i, 2, 10, QLatin1Char('0')));
  const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
  p.Rows.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const QDateTime t = start.addSecs(static_cast<qint64>(rng() % (366 * 86400)));
    const double w = 1000 + rng() % 30000;
    // Each text in its own buffer, as rows read from a server are.
    const QString &site = sites[rng() % 50];
    p.Rows.push_back(TRow{QVariant(QString::number(20240000000000LL + i)),
                          QVariant(QString(site.constData(), site.size())),
                          QVariant(t), QVariant(w), (rng() % 20) ? QVariant(w * 0.02) : QVariant()});
  }
  return p;
}

const TDataPacket &Million() {
  static const TDataPacket p = Weighings(1000000);
  return p;
}

// Opening: the rows are moved in; the copy that makes a fresh packet is outside the timing.
void BM_LoadFromPacket(benchmark::State &state) {
  const TDataPacket source = Weighings(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    TDataPacket packet = source;
    TClientDataSet ds;
    TDataSource src;
    src.SetDataSet(&ds);
    state.ResumeTiming();
    ds.LoadFromPacket(std::move(packet));
    benchmark::DoNotOptimize(ds.RecordCount());
    state.PauseTiming();
    ds.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadFromPacket)->Arg(1700)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Sorting by site ascending, then time descending, through the dataset's index ...
void BM_IndexTwoFields(benchmark::State &state) {
  TClientDataSet ds;
  ds.LoadFromPacket(Million());
  const std::vector<TIndexField> byGuid{{QStringLiteral("GUID"), false}};
  const std::vector<TIndexField> bySiteTime{{QStringLiteral("OPTSITE"), false}, {QStringLiteral("OPTTIME"), true}};
  for (auto _ : state) {
    state.PauseTiming();
    ds.SetIndexFields({});
    state.ResumeTiming();
    ds.SetIndexFields(bySiteTime);
    benchmark::DoNotOptimize(ds.CurrentRow());
  }
}
BENCHMARK(BM_IndexTwoFields)->Unit(benchmark::kMillisecond);

// ... against an index sort over keys extracted from the rows once ...
void BM_KeyExtractedSortTwoFields(benchmark::State &state) { RunKeyExtractedSort(state, Million().Rows, kSite, kTime); }
BENCHMARK(BM_KeyExtractedSortTwoFields)->Unit(benchmark::kMillisecond);

// ... and against integers: the site ranked beforehand, outside the timing.
void BM_IntegerRankSortTwoFields(benchmark::State &state) { RunIntegerRankSort(state, Million().Rows, kSite, kTime); }
BENCHMARK(BM_IntegerRankSortTwoFields)->Unit(benchmark::kMillisecond);

// One edit posted in a sorted, observed million-row dataset: no work grows with the rows
// unless the record has to move.
void BM_EditPostSorted(benchmark::State &state) {
  TClientDataSet ds;
  TDataSource src;
  src.SetDataSet(&ds);
  double sum = 0;
  QObject::connect(&src, &TDataSource::RowChanged, &src, [&sum](int, const TRow &b, const TRow &a) {
    sum += a[kWeight].toDouble() - b[kWeight].toDouble();
  });
  ds.LoadFromPacket(Million());
  ds.SetIndexFields({{QStringLiteral("OPTSITE"), false}, {QStringLiteral("OPTTIME"), true}});
  TField *weight = ds.FieldByName(QStringLiteral("WEIGHT"));
  int row = 0;
  for (auto _ : state) {
    ds.SetCurrentRow(row);
    ds.Edit();
    weight->SetAsFloat(weight->AsFloat() + 1);
    ds.Post();
    row = (row + 7919) % 1000000;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["changes"] = ds.GetChangeCount();
}
BENCHMARK(BM_EditPostSorted)->Unit(benchmark::kMicrosecond);

// Deleting near the top of a sorted million rows, then asking where a bookmarked record is:
// the row comes from a binary search, not from renumbering the rows.
void BM_DeleteThenRowOfBookmark(benchmark::State &state) {
  TClientDataSet ds;
  ds.LoadFromPacket(Million());
  ds.SetIndexFields({{QStringLiteral("OPTSITE"), false}, {QStringLiteral("OPTTIME"), true}});
  ds.SetCurrentRow(900000);
  const TBookmark mark = ds.GetBookmark();
  for (auto _ : state) {
    ds.SetCurrentRow(10);
    ds.Delete();
    benchmark::DoNotOptimize(ds.RowOfBookmark(mark));
  }
}
BENCHMARK(BM_DeleteThenRowOfBookmark)->Unit(benchmark::kMicrosecond);

void BM_FilterMillion(benchmark::State &state) {
  TClientDataSet ds;
  ds.LoadFromPacket(Million());
  TField *site = ds.FieldByName(QStringLiteral("OPTSITE"));
  const QString wanted = QStringLiteral("站点07");
  ds.OnFilterRecord = [&](TClientDataSet *, bool &accept) { accept = site->AsString() == wanted; };
  for (auto _ : state) {
    ds.SetFiltered(true);
    benchmark::DoNotOptimize(ds.RecordCount());
    state.PauseTiming();
    ds.SetFiltered(false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FilterMillion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
