#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"

#include "bench/common/BenchSizes.h"
#include "bench/common/TwoFieldSortBaselines.h"
#include "bench/common/VariantRowsBaseline.h"
#include "bench/server/BenchData.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <map>
#include <unordered_map>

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

// ... against records carrying their keys, the sites ranked inside the timing (the fair race) ...
void BM_RankedRecordSortTwoFields(benchmark::State &state) { RunRankedRecordSort(state, Million().Rows, kSite, kTime); }
BENCHMARK(BM_RankedRecordSortTwoFields)->Unit(benchmark::kMillisecond);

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

// The same filter over the former layout's rows.
void BM_VariantRowsFilterMillion(benchmark::State &state) {
  TVariantRows rows;
  rows.Load(TDataPacket(Million()));
  const QString wanted = QStringLiteral("站点07");
  const auto filter = [&](const TRow &row, bool &accept) { accept = TVariantRows::Text(row, kSite) == wanted; };
  for (auto _ : state) {
    rows.Filter(filter);
    benchmark::DoNotOptimize(rows.View.size());
  }
}
BENCHMARK(BM_VariantRowsFilterMillion)->Unit(benchmark::kMillisecond);

// ---- Memory: bytes the dataset holds per row of the weighing table --------------------------

// Everything the allocator has handed out: arena blocks and the blocks it maps directly.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The weighing table's seventeen columns as a server returns them: each text decoded once
// per distinct value of its column (the server's text pool), the key and the picture paths
// of the benchmark's database left as they are there (the paths and REGISTER_DATE NULL).
TDataPacket WeighingTable(const std::vector<TBenchWeighing> &rows) {
  TDataPacket p;
  auto text = [](const char *name, int size) { return TFieldDef{QString::fromLatin1(name), TFieldType::ftString, size, {}, {}}; };
  auto number = [](const char *name) { return TFieldDef{QString::fromLatin1(name), TFieldType::ftFloat, 0, {}, {}}; };
  auto time = [](const char *name) { return TFieldDef{QString::fromLatin1(name), TFieldType::ftDateTime, 0, {}, {}}; };
  p.Fields = {text("GUID", 20),        time("OPTTIME"),        text("OPTSITE", 40),     text("OPTMAN", 50),
              text("CENTER_SITE", 20), text("TRUCK_NUMBER", 20), text("TRUCK_MAN", 50), text("TRUCK_PHONE", 50),
              text("OWNER_SITE", 40),  number("REAL_WEIGHT"),  number("ORIG_WEIGHT"),   number("WEIGHT"),
              number("WEIGHT_FEE"),    number("UNITPRICE"),    text("PIC_PATH1", 255),  text("PIC_PATH2", 255),
              time("REGISTER_DATE")};
  std::vector<std::unordered_map<std::string, QString>> pools(17);
  auto pooled = [&pools](int column, const std::string &value) {
    auto &pool = pools[size_t(column)];
    auto it = pool.find(value);
    if (it == pool.end()) it = pool.emplace(value, QString::fromStdString(value)).first;
    return QVariant(it->second);
  };
  const QDateTime start(QDate(2023, 1, 1), QTime(0, 0));
  p.Rows.reserve(rows.size());
  for (const TBenchWeighing &w : rows) {
    int y, mo, d, h, mi, se;
    std::sscanf(w.OptTime.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se);
    p.Rows.push_back(TRow{QVariant(QString::fromStdString(w.Guid)), QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, se))),
                          pooled(2, w.OptSite), pooled(3, w.OptMan), pooled(4, w.CenterSite),
                          pooled(5, w.TruckNumber), pooled(6, w.TruckMan), pooled(7, w.TruckPhone),
                          pooled(8, w.OwnerSite), QVariant(w.RealWeight), QVariant(w.OrigWeight),
                          QVariant(w.Weight), QVariant(w.WeightFee), QVariant(w.UnitPrice), QVariant(),
                          QVariant(), QVariant()});
  }
  return p;
}

// Heap held by a loaded dataset of the weighing table, per row: the rows built, moved in,
// and what the allocator still has handed out afterwards.
void BM_WeighingTableBytesPerRow(benchmark::State &state) {
  const auto rows = static_cast<int>(state.range(0));
  const std::vector<TBenchWeighing> weighings = BenchData::Generate(0, rows, "A", 11u);
  double bytes = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const size_t before = HeapInUse();
    {
      TClientDataSet ds;
      TDataSource source;
      source.SetDataSet(&ds);
      TDataPacket packet = WeighingTable(weighings);
      const auto loading = std::chrono::steady_clock::now();
      ds.LoadFromPacket(std::move(packet));
      state.counters["load_ms"] =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loading).count();
      bytes = double(HeapInUse() - before);
      benchmark::DoNotOptimize(ds.RecordCount());
    }
  }
  state.counters["bytes_per_row"] = bytes / rows;
  state.counters["dataset_MB"] = bytes / 1e6;
}

const TDataPacket &WeighingTableOf(int rows) {
  static std::map<int, TDataPacket> packets;
  auto it = packets.find(rows);
  if (it == packets.end()) it = packets.emplace(rows, WeighingTable(BenchData::Generate(0, rows, "A", 11u))).first;
  return it->second;
}

// The weighing table's columns, as an engine hands them over, moved into a dataset from a
// packet in memory; copying the packet is outside the timing.
void BM_LoadWeighingTable(benchmark::State &state) {
  const TDataPacket source = ByColumns(WeighingTableOf(int(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    TDataPacket packet = FreshCopy(source);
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
// The two-field sort of the weighing table at a size, against the fair baseline there.
void BM_IndexTwoFieldsAt(benchmark::State &state) {
  TClientDataSet ds;
  ds.LoadFromPacket(WeighingTableOf(int(state.range(0))));
  const std::vector<TIndexField> bySiteTime{{QStringLiteral("OPTSITE"), false}, {QStringLiteral("OPTTIME"), true}};
  for (auto _ : state) {
    state.PauseTiming();
    ds.SetIndexFields({});
    state.ResumeTiming();
    ds.SetIndexFields(bySiteTime);
    benchmark::DoNotOptimize(ds.CurrentRow());
  }
}

void BM_RankedRecordSortTwoFieldsAt(benchmark::State &state) {
  RunRankedRecordSort(state, WeighingTableOf(int(state.range(0))).Rows, 2, 1);  // OPTSITE, OPTTIME
}

}  // namespace

int main(int argc, char **argv) {
  for (int rows : BenchSizes()) {
    benchmark::RegisterBenchmark("BM_WeighingTableBytesPerRow", BM_WeighingTableBytesPerRow)
        ->Arg(rows)->Iterations(1)->Unit(benchmark::kMillisecond);
    // A fresh copy of the columns before each load is slow beside the load itself: a fixed count.
    benchmark::RegisterBenchmark("BM_LoadWeighingTable", BM_LoadWeighingTable)->Arg(rows)->Iterations(20)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_IndexTwoFieldsAt", BM_IndexTwoFieldsAt)->Arg(rows)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RankedRecordSortTwoFieldsAt", BM_RankedRecordSortTwoFieldsAt)
        ->Arg(rows)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
