#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/server/TSqliteServer.h"

#include "bench/common/BenchSizes.h"
#include "bench/common/TwoFieldSortBaselines.h"
#include "bench/common/VariantRowsBaseline.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <random>

namespace {

enum { kGuid, kTruck, kTime, kDirection, kSite, kGross, kTare, kNet, kFee, kMan, kOptSite };
const int kRows = 1000000;

// Weighings of the correction window's columns, a year over 50 sites and 400 trucks.
TDataPacket Weighings(int rows) {
  TDataPacket p;
  auto field = [](const char *name, TFieldType type) {
    return TFieldDef{QString::fromLatin1(name), type, 0, {}, {}};
  };
  p.Fields = {field("GUID", TFieldType::ftString),          field("TRUCK_NUMBER", TFieldType::ftString),
              field("OPTTIME", TFieldType::ftDateTime),     field("CENTER_SITE", TFieldType::ftString),
              field("OWNER_SITE", TFieldType::ftString),    field("REAL_WEIGHT", TFieldType::ftFloat),
              field("ORIG_WEIGHT", TFieldType::ftFloat),    field("WEIGHT", TFieldType::ftFloat),
              field("WEIGHT_FEE", TFieldType::ftFloat),     field("TRUCK_MAN", TFieldType::ftString),
              field("OPTSITE", TFieldType::ftString)};
  std::mt19937 rng(11);
  std::vector<QString> sites, trucks, men;
  for (int i = 0; i < 50; ++i) sites.push_back(QStringLiteral("站点%1").arg(i, 2, 10, QLatin1Char('0')));
  for (int i = 0; i < 400; ++i) trucks.push_back(QStringLiteral("粤B%1").arg(10000 + i));
  for (int i = 0; i < 100; ++i) men.push_back(QStringLiteral("司机%1").arg(i));
  const QString in = QStringLiteral("进港"), out = QStringLiteral("出港");
  const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
  p.Rows.reserve(size_t(rows));
  auto copy = [](const QString &s) { return QVariant(QString(s.constData(), s.size())); };
  for (int i = 0; i < rows; ++i) {
    const double tare = 5000 + rng() % 5000;
    const double gross = tare + rng() % 20000;
    p.Rows.push_back(TRow{QVariant(QString::number(20240000000000LL + i)), copy(trucks[rng() % 400]),
                          QVariant(start.addSecs(qint64(rng() % (366 * 86400)))),
                          QVariant(rng() % 2 ? in : out), copy(sites[rng() % 50]), QVariant(gross),
                          QVariant(tare), QVariant(gross - tare),
                          (rng() % 20) ? QVariant((gross - tare) * 0.02) : QVariant(), copy(men[rng() % 100]),
                          copy(sites[rng() % 50])});
  }
  return p;
}

const TDataPacket &Million() {
  static const TDataPacket p = Weighings(kRows);
  return p;
}

// The same rows by column, as an engine hands them to a dataset.
const TDataPacket &MillionByColumns() {
  static const TDataPacket p = ByColumns(Million());
  return p;
}

// The same weighings in an SQLite file, for the dataset's real load: Open through its remote
// server. Built once and kept.
QString WeighingsDatabase() {
  const QString dir = QStringLiteral(VELMORA_BENCH_DATA_DIR);
  const QString path = dir + QStringLiteral("/weighings.db");
  if (QFile::exists(path)) return path;
  QDir().mkpath(dir);
  const QString building = path + QStringLiteral(".part");
  QFile::remove(building);
  sqlite3 *db = nullptr;
  if (sqlite3_open(building.toUtf8().constData(), &db) != SQLITE_OK) std::abort();
  auto exec = [db](const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  };
  exec("CREATE TABLE TAB_WEIGHING (GUID VARCHAR(40), TRUCK_NUMBER VARCHAR(20), OPTTIME DATE,"
       " CENTER_SITE VARCHAR(10), OWNER_SITE VARCHAR(40), REAL_WEIGHT NUMBER, ORIG_WEIGHT NUMBER,"
       " WEIGHT NUMBER, WEIGHT_FEE NUMBER, TRUCK_MAN VARCHAR(40), OPTSITE VARCHAR(40))");
  exec("BEGIN");
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO TAB_WEIGHING VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  for (const TRow &row : Million().Rows) {
    for (int c = 0; c < int(row.size()); ++c) {
      const QVariant &v = row[size_t(c)];
      if (v.isNull()) {
        sqlite3_bind_null(insert, c + 1);
      } else if (v.metaType().id() == QMetaType::Double) {
        sqlite3_bind_double(insert, c + 1, v.toDouble());
      } else {
        const QByteArray text = v.metaType().id() == QMetaType::QDateTime
                                    ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()
                                    : v.toString().toUtf8();
        sqlite3_bind_text(insert, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  sqlite3_close(db);
  QFile::rename(building, path);
  return path;
}

const QString kSelectAll = QStringLiteral("select * from TAB_WEIGHING");

// A grid as the correction window sets it up: fourteen columns, sums under the weights.
void AddColumns(TDBGridEh &grid) {
  const struct {
    const char *Field;
    const char *Title;
    int Width;
  } columns[] = {{"TRUCK_NUMBER", "班车牌号", 100}, {"OPTTIME", "录入日期", 100},
                 {"CENTER_SITE", "登记类型", 100},  {"OWNER_SITE", "所属站点", 100},
                 {"REAL_WEIGHT", "毛重(Kg)", 90},   {"ORIG_WEIGHT", "车重(Kg)", 90},
                 {"WEIGHT", "实重(kg)", 65},        {"WEIGHT_FEE", "计重费", 65},
                 {"TRUCK_MAN", "车主/押车员", 80},  {"OPTSITE", "录入站点", 90},
                 {"GUID", "", 100}};
  for (const auto &c : columns)
    grid.AddColumn(QString::fromLatin1(c.Field), QString::fromUtf8(c.Title), c.Width);
  grid.SetFooterRowCount(2);
  grid.Column(0)->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("记录数"), Qt::AlignCenter);
  grid.Column(0)->AddFooter(TFooterValueType::fvtCount, QString(), Qt::AlignCenter);
  for (int i = 4; i < 8; ++i) {
    grid.Column(i)->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("总重量"));
    grid.Column(i)->AddFooter(TFooterValueType::fvtSum);
  }
  for (int i = 0; i < grid.ColumnCount(); ++i) grid.Column(i)->SetTitleButton(true);
  grid.SetOptionsEh(TGridOptionEh::dghAutoSortMarking | TGridOptionEh::dghMultiSortMarking |
                    TGridOptionEh::dghRowHighlight);
  grid.resize(1280, 720);
}

void PaintFirstScreen(TDBGridEh &grid, QImage &image) {
  QCoreApplication::processEvents();  // the delayed item layout the model reset asked for
  grid.render(&image);
}

// The columns moved in from a packet already in memory (no server, no row built): the
// dataset's own bookkeeping alone. Copying a fresh packet is outside the timing.
void BM_DataSetLoad(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    TDataPacket packet = FreshCopy(MillionByColumns());
    TClientDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    state.ResumeTiming();
    ds.LoadFromPacket(std::move(packet));
    benchmark::DoNotOptimize(ds.RecordCount());
    state.PauseTiming();
    ds.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DataSetLoad)->Unit(benchmark::kMillisecond);

// The dataset's real load: Open runs the query on its SQLite server and takes every row.
void BM_DataSetOpenSqlite(benchmark::State &state) {
  TSqliteServer server(WeighingsDatabase());
  for (auto _ : state) {
    TClientDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    ds.SetRemoteServer(&server);
    ds.SetCommandText(kSelectAll);
    ds.Open();
    benchmark::DoNotOptimize(ds.RecordCount());
    state.PauseTiming();
    ds.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DataSetOpenSqlite)->Unit(benchmark::kMillisecond);

// The same query's rows read by the same reader into the former layout, a QVariant per cell.
void BM_VariantRowsOpenSqlite(benchmark::State &state) {
  TSqliteServer server(WeighingsDatabase());
  for (auto _ : state) {
    TVariantRows rows;
    rows.Load(server.Open(kSelectAll));
    benchmark::DoNotOptimize(rows.View.size());
    state.PauseTiming();
    rows = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VariantRowsOpenSqlite)->Unit(benchmark::kMillisecond);

// The same Open with the dataset shown in a grid, until the first screen is painted.
void BM_GridOpenSqliteFirstScreen(benchmark::State &state) {
  TSqliteServer server(WeighingsDatabase());
  TDBGridEh grid;
  AddColumns(grid);
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    TClientDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    ds.SetRemoteServer(&server);
    ds.SetCommandText(kSelectAll);
    grid.SetDataSource(&source);
    grid.show();
    PaintFirstScreen(grid, image);
    state.ResumeTiming();
    ds.Open();
    PaintFirstScreen(grid, image);
    benchmark::DoNotOptimize(image.constBits());
    state.PauseTiming();
    grid.SetDataSource(nullptr);
    ds.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridOpenSqliteFirstScreen)->Unit(benchmark::kMillisecond);

// The columns moved in from a packet already in memory, into a dataset shown in a grid, until
// the first screen is painted: what the grid adds beyond the dataset's own work.
void BM_GridOpenFirstScreen(benchmark::State &state) {
  double load = 0;  // of which the load, ms
  TDBGridEh grid;
  AddColumns(grid);
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    TDataPacket packet = FreshCopy(MillionByColumns());
    TClientDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    grid.SetDataSource(&source);
    grid.show();
    PaintFirstScreen(grid, image);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    ds.LoadFromPacket(std::move(packet));
    const auto loaded = std::chrono::steady_clock::now();
    PaintFirstScreen(grid, image);
    benchmark::DoNotOptimize(image.constBits());
    state.PauseTiming();
    load += std::chrono::duration<double, std::milli>(loaded - start).count();
    grid.SetDataSource(nullptr);
    ds.Close();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(kRows);
  state.counters["load_ms"] = load / double(state.iterations());
}
BENCHMARK(BM_GridOpenFirstScreen)->Unit(benchmark::kMillisecond);

// Its baseline: the rows moved into the former layout, a QVariant per cell, and the same grid
// going from an unopened dataset to the same rows and painting its first screen (the rows
// held by a dataset loaded outside the timing, put under the grid inside it).
void BM_VariantRowsGridOpenFirstScreen(benchmark::State &state) {
  TClientDataSet ds, unopened;
  TDataSource source, none;
  source.SetDataSet(&ds);
  none.SetDataSet(&unopened);
  ds.LoadFromPacket(MillionByColumns());
  TDBGridEh grid;
  AddColumns(grid);
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    TDataPacket packet = Million();
    TVariantRows rows;
    grid.SetDataSource(&none);
    grid.show();
    PaintFirstScreen(grid, image);
    state.ResumeTiming();
    rows.Load(std::move(packet));
    grid.SetDataSource(&source);
    PaintFirstScreen(grid, image);
    benchmark::DoNotOptimize(image.constBits());
    benchmark::DoNotOptimize(rows.View.size());
    state.PauseTiming();
    rows = {};
    state.ResumeTiming();
  }
  state.counters["rows"] = double(kRows);
}
BENCHMARK(BM_VariantRowsGridOpenFirstScreen)->Unit(benchmark::kMillisecond);

// The grid's own part of the first screen at a size: the rows are loaded while the controls
// are disabled (outside the timing); enabling them resets the grid, which then paints.
const TDataPacket &WeighingsOf(int rows) {
  static std::map<int, TDataPacket> packets;
  auto it = packets.find(rows);
  if (it == packets.end()) it = packets.emplace(rows, Weighings(rows)).first;
  return it->second;
}

void BM_GridFirstScreenAfterLoad(benchmark::State &state) {
  const int rows = int(state.range(0));
  TClientDataSet ds;
  TDataSource source;
  source.SetDataSet(&ds);
  ds.LoadFromPacket(WeighingsOf(rows));
  TDBGridEh grid;
  AddColumns(grid);
  grid.show();
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    grid.SetDataSource(nullptr);
    PaintFirstScreen(grid, image);
    ds.DisableControls();
    grid.SetDataSource(&source);
    ds.Close();
    ds.LoadFromPacket(WeighingsOf(rows));
    state.ResumeTiming();
    ds.EnableControls();
    PaintFirstScreen(grid, image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["rows"] = double(rows);
}

// Sorting through the titles: OWNER_SITE ascending, then OPTTIME descending, repainted.
void BM_GridSortTwoFields(benchmark::State &state) {
  TClientDataSet ds;
  TDataSource source;
  source.SetDataSet(&ds);
  ds.LoadFromPacket(Million());
  TDBGridEh grid;
  AddColumns(grid);
  grid.SetDataSource(&source);
  grid.show();
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  PaintFirstScreen(grid, image);
  TColumnEh *site = grid.ColumnByField(QStringLiteral("OWNER_SITE"));
  TColumnEh *time = grid.ColumnByField(QStringLiteral("OPTTIME"));
  for (auto _ : state) {
    state.PauseTiming();
    grid.ClearSortMarks();
    PaintFirstScreen(grid, image);
    state.ResumeTiming();
    grid.SetSortMarks({{site, TSortMarker::smAscending}, {time, TSortMarker::smDescending}});
    PaintFirstScreen(grid, image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_GridSortTwoFields)->Unit(benchmark::kMillisecond);

// ... against an index sort over keys extracted from the rows once ...
void BM_KeyExtractedSortTwoFields(benchmark::State &state) { RunKeyExtractedSort(state, Million().Rows, kSite, kTime); }
BENCHMARK(BM_KeyExtractedSortTwoFields)->Unit(benchmark::kMillisecond);

// ... against records carrying their keys, the sites ranked inside the timing (the fair race) ...
void BM_RankedRecordSortTwoFields(benchmark::State &state) { RunRankedRecordSort(state, Million().Rows, kSite, kTime); }
BENCHMARK(BM_RankedRecordSortTwoFields)->Unit(benchmark::kMillisecond);

// ... and against integers: the site ranked beforehand, outside the timing.
void BM_IntegerRankSortTwoFields(benchmark::State &state) { RunIntegerRankSort(state, Million().Rows, kSite, kTime); }
BENCHMARK(BM_IntegerRankSortTwoFields)->Unit(benchmark::kMillisecond);

// One edit posted in the shown grid, and the footer sum read back.
void BM_FooterAfterOneEdit(benchmark::State &state) {
  TClientDataSet ds;
  TDataSource source;
  source.SetDataSet(&ds);
  ds.LoadFromPacket(Million());
  TDBGridEh grid;
  AddColumns(grid);
  grid.SetDataSource(&source);
  grid.show();
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  PaintFirstScreen(grid, image);
  TColumnEh *gross = grid.ColumnByField(QStringLiteral("REAL_WEIGHT"));
  TField *field = ds.FieldByName(QStringLiteral("REAL_WEIGHT"));
  int row = 0;
  QString text;
  for (auto _ : state) {
    state.PauseTiming();
    ds.SetCurrentRow(row);
    row = (row + 7919) % kRows;
    state.ResumeTiming();
    ds.Edit();
    field->SetAsFloat(field->AsFloat() + 1);
    ds.Post();
    text = grid.FooterText(gross, 1);
    benchmark::DoNotOptimize(text.constData());
  }
  // Checked against a full pass once, outside the timing.
  double sum = 0;
  for (int r = 0; r < ds.RowCount(); ++r) sum += ds.ValueAt(r, field->Index()).toDouble();
  state.counters["sum_error"] = std::abs(sum - grid.FooterSum(gross));
}
BENCHMARK(BM_FooterAfterOneEdit)->Unit(benchmark::kMicrosecond);

// Everything the allocator has handed out: arena blocks and the blocks it maps directly
// (large vectors), which the arena count alone leaves out.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Heap in use before the rows exist, with the loaded dataset, and with the grid shown over it.
void BM_GridMemory(benchmark::State &state) {
  for (auto _ : state) {
    malloc_trim(0);
    const size_t before = HeapInUse();
    auto ds = std::make_unique<TClientDataSet>();
    TDataSource source;
    source.SetDataSet(ds.get());
    ds->LoadFromPacket(Weighings(kRows));
    const size_t loaded = HeapInUse();
    {
      TDBGridEh grid;
      AddColumns(grid);
      grid.SetDataSource(&source);
      grid.show();
      QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
      const size_t withImage = HeapInUse();
      PaintFirstScreen(grid, image);
      grid.SetSortMarks({{grid.ColumnByField(QStringLiteral("OWNER_SITE")), TSortMarker::smAscending}});
      PaintFirstScreen(grid, image);
      const size_t shown = HeapInUse();
      state.counters["dataset_MB"] = double(loaded - before) / 1e6;
      // The image is the test's canvas, not the grid's.
      state.counters["grid_MB"] = double(shown - withImage) / 1e6;
      state.counters["grid_pct"] = 100.0 * double(shown - withImage) / double(loaded - before);
    }
  }
}
BENCHMARK(BM_GridMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int rows : BenchSizes())
    benchmark::RegisterBenchmark("BM_GridFirstScreenAfterLoad", BM_GridFirstScreenAfterLoad)
        ->Arg(rows)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
