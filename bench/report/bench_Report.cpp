// Time per page of preparing and exporting to PDF, and the heap the prepared pages take:
// the pass, a truck listing, and the query window's listing grouped by day with its totals.
// Peak memory of a whole run: run one benchmark per process (--benchmark_filter) and read
// rss_peak_MB.

#include "platform/db/TClientDataSet.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrTemplate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <chrono>

namespace {

TFieldDef Field(const char *name, TFieldType type) {
  TFieldDef def;
  def.Name = QLatin1String(name);
  def.DataType = type;
  return def;
}

TDataPacket Trucks(int rows) {
  TDataPacket p;
  p.Fields = {Field("TRUCK_NUMBER", TFieldType::ftString), Field("TRUCK_NAME", TFieldType::ftString),
              Field("OWNER_SITE", TFieldType::ftString),   Field("OWNER_CENTER", TFieldType::ftString),
              Field("ORIG_WEIGHT", TFieldType::ftFloat),   Field("TRUCK_BARCODE", TFieldType::ftString),
              Field("TRUCK_TODATE", TFieldType::ftDateTime), Field("TRUCK_TODATEEND", TFieldType::ftDateTime)};
  const QDateTime from(QDate(2026, 1, 1), QTime()), to(QDate(2026, 12, 31), QTime());
  // The moduli set how often values repeat: 50 sites and 3000 weights from 5000 to 7999, while
  // plate, name and barcode differ on each row. Row 3001 gives plate 粤B13001, site 1 and weight
  // 5001.
  for (int i = 0; i < rows; ++i)
    p.Rows.push_back(TRow{QVariant(QStringLiteral("粤B%1").arg(10000 + i)), QVariant(QStringLiteral("班车%1").arg(i)),
                          QVariant(QStringLiteral("站点%1").arg(i % 50)), QVariant(QStringLiteral("华南转运中心")),
                          QVariant(5000.0 + i % 3000), QVariant(QString::number(100000 + i)), QVariant(from),
                          QVariant(to)});
  return p;
}

// Weighings over 31 days in time order, the columns the query window's listing prints.
TDataPacket Weighings(int rows) {
  TDataPacket p;
  p.Fields = {Field("GUID", TFieldType::ftString),        Field("OPTTIME", TFieldType::ftDateTime),
              Field("TRUCK_NUMBER", TFieldType::ftString), Field("CENTER_SITE", TFieldType::ftString),
              Field("OWNER_SITE", TFieldType::ftString),   Field("OPTSITE", TFieldType::ftString),
              Field("REAL_WEIGHT", TFieldType::ftFloat),   Field("ORIG_WEIGHT", TFieldType::ftFloat),
              Field("WEIGHT", TFieldType::ftFloat),        Field("WEIGHT_FEE", TFieldType::ftFloat)};
  const QDateTime start(QDate(2026, 3, 1), QTime());
  for (int i = 0; i < rows; ++i) {
    // The qint64 cast comes first because 31 days are 2,678,400 seconds and the product with i
    // outgrows an int at the larger sizes. Multiplying before dividing spreads the rows evenly:
    // row 5000 of 10,000 falls 1,339,200 seconds in, at noon on 16 March, and the last row stays
    // inside the month.
    const QDateTime time = start.addSecs(qint64(i) * 31 * 24 * 3600 / rows);
    // Net weight runs from 1000 to just under 11,000, so gross always exceeds tare. Row 1 has tare
    // 5001 and gross 5001 + 1000 + 7919 + 0.01 = 13920.01. The product i * 7919 is an int and fits
    // up to i = 271181, well above the largest size registered here.
    const double tare = 5000 + i % 2000, gross = tare + 1000 + (i * 7919) % 9000 + (i % 100) / 100.0;
    const QString site = QStringLiteral("站点%1").arg(i % 50);
    // The 14-digit time leads the GUID. While rows are at least a second apart, as at both
    // registered sizes, that alone keeps the GUIDs distinct; the suffix repeats every 9999 rows.
    p.Rows.push_back(TRow{QVariant(time.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(i % 9999)),
                          QVariant(time), QVariant(QStringLiteral("粤B%1").arg(10000 + i % 400)),
                          QVariant(i % 3 ? QStringLiteral("进港") : QStringLiteral("出港")), QVariant(site), QVariant(site),
                          QVariant(gross), QVariant(tare), QVariant(gross - tare), QVariant((gross - tare) * 0.03)});
  }
  return p;
}

TfrObject Memo(const QString &name, QRectF rect, const QString &text) {
  TfrObject o;
  o.Name = name;
  o.Rect = rect;
  o.Text = text;
  return o;
}

// An A4 listing of trucks: six columns, 6 mm rows, a header and a footer on every page.
TfrTemplate Listing() {
  TfrTemplate t;
  TfrBand header{TfrBandType::PageHeader, QStringLiteral("PageHeader1"), 8, false, {}};
  TfrBand data{TfrBandType::MasterData, QStringLiteral("MasterData1"), 6, false, {}};
  const char *titles[] = {"班车牌号", "班车名称", "所属网点", "所属中心", "班车重量", "条形码"};
  const char *fields[] = {"[TRUCK_NUMBER]", "[TRUCK_NAME]", "[OWNER_SITE]", "[OWNER_CENTER]", "[ORIG_WEIGHT]", "[TRUCK_BARCODE]"};
  // Title and data cells share the same left edge and width, so the columns line up. Six columns
  // of 31 make 186, inside the footer's width of 190.
  for (int c = 0; c < 6; ++c) {
    TfrObject title = Memo(QStringLiteral("H%1").arg(c), {c * 31.0, 0, 31, 8}, QString::fromUtf8(titles[c]));
    title.Frame.Bottom = true;
    header.Objects.push_back(title);
    data.Objects.push_back(Memo(QStringLiteral("D%1").arg(c), {c * 31.0, 0, 31, 6}, QString::fromUtf8(fields[c])));
  }
  TfrBand footer{TfrBandType::PageFooter, QStringLiteral("PageFooter1"), 8, false,
                 {Memo(QStringLiteral("PrintPage"), {0, 0, 190, 8}, QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页"))}};
  t.Bands = {header, data, footer};
  return t;
}

// Large blocks that glibc maps directly are counted in hblkhd and not in uordblks, so both are
// needed for a big report's total.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Linux reports the peak resident size in kB on the VmHWM line, so 204800 there returns 200. The
// result is 0 when the file can't be opened or has no such line.
double PeakRssMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

// Loads the dataset once, outside the timing, then prepares and exports the same report in each
// pass. Times are summed over the passes, while the page count and the heap figures are those of
// the last one. The per-page counters divide by the page count, so the report must produce at
// least one page.
void Run(benchmark::State &state, const TfrTemplate &report, const TDataPacket &rows) {
  TClientDataSet set;
  set.LoadFromPacket(rows);
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
  TfrPDFExport exporter;
  double prepareSeconds = 0, exportSeconds = 0;
  int pages = 0;
  size_t preparedBytes = 0, leftBytes = 0;
  for (auto _ : state) {
    // Returns free heap pages to the system, so that each pass starts from a similar heap and not
    // from the room the previous one left behind.
    malloc_trim(0);
    const size_t before = HeapInUse();
    const auto t0 = std::chrono::steady_clock::now();
    TfrPreparedReport prepared = PrepareReport(report, &set);
    const auto t1 = std::chrono::steady_clock::now();
    preparedBytes = HeapInUse() - before;
    exporter.Export(prepared, pdf);
    const auto t2 = std::chrono::steady_clock::now();
    // What the export leaves behind beyond the prepared pages (caches of fonts, codes).
    leftBytes = HeapInUse() > before + preparedBytes ? HeapInUse() - before - preparedBytes : 0;
    pages = prepared.Count();
    prepareSeconds += std::chrono::duration<double>(t1 - t0).count();
    exportSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double runs = double(state.iterations());
  state.counters["pages"] = pages;
  // For example, 0.6 s summed over 3 passes of 50 pages is 0.6 / 3 / 50 * 1e3 = 4 ms per page.
  state.counters["prepare_ms_per_page"] = prepareSeconds / runs / pages * 1e3;
  state.counters["export_ms_per_page"] = exportSeconds / runs / pages * 1e3;
  state.counters["ms_per_page"] = (prepareSeconds + exportSeconds) / runs / pages * 1e3;
  // The per-page figure counts 1024 bytes to a KB, but prepared_MB, left_after_export_MB and
  // pdf_MB count a million bytes to an MB.
  state.counters["prepared_KB_per_page"] = double(preparedBytes) / pages / 1024;
  state.counters["prepared_MB"] = double(preparedBytes) / 1e6;
  state.counters["left_after_export_MB"] = double(leftBytes) / 1e6;
  // The PDF lies in the temporary directory, which is removed when Run returns, so its size has to
  // be read here.
  state.counters["pdf_MB"] = double(QFile(pdf).size()) / 1e6;
  state.counters["rss_peak_MB"] = PeakRssMB();
}

void BM_PassesToPdf(benchmark::State &state) {
  const TfrTemplate pass =
      TfrTemplate::LoadFromFile(QStringLiteral(VELMORA_SOURCE_DIR "/data/Report/Velmora1.frf"));
  Run(state, pass, Trucks(int(state.range(0))));
}
BENCHMARK(BM_PassesToPdf)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListingToPdf(benchmark::State &state) { Run(state, Listing(), Trucks(int(state.range(0)))); }
BENCHMARK(BM_ListingToPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The query window's listing (data/Report/VelmoraQuery.frf) grouped by day: each day's count
// and sums of gross, tare, net and fee, the period's in the summary. One run per repetition:
// a run of 100,000 rows takes seconds.
void BM_GroupedListingToPdf(benchmark::State &state) {
  TfrTemplate listing = TfrTemplate::LoadFromFile(QStringLiteral(VELMORA_SOURCE_DIR "/data/Report/VelmoraQuery.frf"));
  // The template must contain an object named PrintPage, since the result is used without a check.
  // Its text becomes the same page-of-total line that Listing prints in its footer.
  listing.FindObject(QStringLiteral("PrintPage"))->Text = QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页");
  Run(state, listing, Weighings(int(state.range(0))));
}
BENCHMARK(BM_GroupedListingToPdf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must be set first.
  // With offscreen the benchmark runs on a machine without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
