// UploadPictures sending 500 pictures of 25 KB (5 days, 2 sites: one run per site, as a
// station has one site code) to the vsftpd that run-upload-bench.sh started, on an SQLite
// station database. Setting up the pictures and records is not timed.
#include "tests/weighing/upload/UploadStation.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDays = 5, kSites = 2, kPerDayAndSite = 50, kBytes = 25 * 1024;

void BM_UploadPictures(benchmark::State &state) {
  const TFtpPeer peer = TFtpPeer::Load(QStringLiteral("vsftpd"));
  for (auto _ : state) {
    state.PauseTiming();
    {
      TUploadStation station;
      station.AddPictureComputer(QStringLiteral("bench"), QStringLiteral("PC1"), peer, peer.MakeFolder());
      int seed = 0;
      for (int site = 0; site < kSites; ++site) {
        station.SetSiteCode(QStringLiteral("5%1").arg(site + 1, 5, 10, QLatin1Char('0')));
        for (int day = 0; day < kDays; ++day)
          for (int i = 0; i < kPerDayAndSite / 2; ++i) {
            const QString key = QStringLiteral("202612%1%2%3").arg(day + 1, 2, 10, QLatin1Char('0')).arg(site).arg(i, 6, 10, QLatin1Char('0'));
            station.AddWeighing(key);
            station.AddPicture(key + QStringLiteral("_1.jpg"), PictureBytes(kBytes, ++seed));
            station.AddPicture(key + QStringLiteral("_2.jpg"), PictureBytes(kBytes, ++seed));
          }
        state.ResumeTiming();
        station.Upload(QStringLiteral("bench"));
        state.PauseTiming();
        if (!station.Pictures().isEmpty() || !station.Boxes.back().contains(QStringLiteral("其中0个上传失败, 0个文件无效")))
          state.SkipWithError(station.Boxes.join(QLatin1Char('\n')).toStdString().c_str());
        station.Boxes.clear();
      }
    }
    state.ResumeTiming();
  }
  state.counters["files_per_s"] =
      benchmark::Counter(double(kDays * kSites * kPerDayAndSite), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UploadPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
