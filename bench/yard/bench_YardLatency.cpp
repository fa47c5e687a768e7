// The yard's latency with the IO board simulator over a real socket: the truck found in place
// (beams clear, weight stable, a registered truck) to the green light and the exit barrier
// set on the board after the automatic save. The save itself (post and send) is the window's
// and is not part of this figure.
#include "yard/TYardStation.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

int StartBoard(QProcess &sim) {
  sim.start(qEnvironmentVariable("VELMORA_BIN_DIR", QCoreApplication::applicationDirPath()) +
                QStringLiteral("/velmora-io-sim"),
            {QStringLiteral("--port"), QStringLiteral("0")});
  QByteArray out;
  while (!out.contains('\n') && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
  return QRegularExpression(QStringLiteral("listening [0-9.]+:([0-9]+)")).match(QString::fromUtf8(out)).captured(1).toInt();
}

void InPlaceToGreenAfterAutoSave(benchmark::State &state) {
  QProcess sim;
  const int port = StartBoard(sim);
  if (port == 0) {
    state.SkipWithError("velmora-io-sim did not start");
    return;
  }
  TYardSettings settings;
  settings.IoBoard = true;
  settings.Board.Port = port;
  settings.Rules.AutoSave = true;
  TYardStation yard(settings);
  std::vector<double> samples;
  for (auto _ : state) {
    state.PauseTiming();
    yard.Tick(0, true, QStringLiteral("粤A60000"), true);          // an empty deck
    yard.Tick(15000, false, QStringLiteral("粤A60000"), true);     // a truck driving on
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool save = yard.Tick(15000, true, QStringLiteral("粤A60000"), true);  // in place: AutoSave asks for the save
    if (save) yard.Saved();                           // green and exit barrier, acknowledged by the board
    const auto end = std::chrono::steady_clock::now();
    if (!save || yard.State() != TYardState::Saved) {
      state.SkipWithError("no automatic save");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) state.counters["median_ms"] = samples[samples.size() / 2];
  sim.kill();
  sim.waitForFinished(3000);
}
BENCHMARK(InPlaceToGreenAfterAutoSave)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));  // the yard's transition log
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
