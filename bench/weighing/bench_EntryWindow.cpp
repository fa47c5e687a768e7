// The weighing entry window through the real plug-in, on a station of its own (SQLite):
// - a frame written to the indicator's pseudo-terminal until the window's gross weight edit
//   shows it: median and 99th percentile, against the poll interval + 20 ms;
// - the CPU the window takes with both cameras live (two 704x576 channels at 15 frames per
//   second from the camera simulator), beside the same window with the video off.

#include "bench/common/BenchProcessTime.h"
#include "bench/common/TBenchHostForm.h"
#include "bench/common/TCameraSimulatorProcess.h"
#include "devices/video/StreamPlayerCounters.h"
#include "host/VelmoraHostContract.h"
#include "platform/db/TClientDataSet.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/server/TSqlServer.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TRadioGroup.h"
#include "platform/ui/TScreen.h"
#include "plugin/Velmora.h"
#include "devices/scale/formats/TIndicatorFormat.h"
#include "tools/scale-sim/IndicatorFrames.h"
#include "weighing/UDVRClass.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString SimPassword = QStringLiteral("bench-pass-9");

// The indicator: writes the current frame to the pseudo-terminal every `intervalUs` from a
// thread of its own, and notes when a new weight's first frame went out.
class TIndicator {
public:
  TIndicator(int intervalUs, const TIndicatorFormat *format) : FIntervalUs(intervalUs), FFormat(format) {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    Path = QString::fromLocal8Bit(::ptsname(FMaster));
    FThread = std::thread([this] { Run(); });
  }
  ~TIndicator() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    if (FMaster >= 0) ::close(FMaster);
  }
  void Set(double kilograms) {
    std::lock_guard lock(FMutex);
    FFrame = FFormat ? IndicatorFrames::TableFrame(*FFormat, kilograms, {}) : IndicatorFrames::TextFrame(kilograms);
    FNew = true;
  }
  // When the last weight set was first written.
  std::chrono::steady_clock::time_point FirstWritten() {
    std::lock_guard lock(FMutex);
    return FWritten;
  }
  QString Path;

private:
  void Run() {
    auto next = std::chrono::steady_clock::now();
    while (!FStop) {
      {
        std::lock_guard lock(FMutex);
        if (!FFrame.empty() && ::write(FMaster, FFrame.data(), FFrame.size()) > 0 && FNew) {
          FWritten = std::chrono::steady_clock::now();
          FNew = false;
        }
      }
      next += std::chrono::microseconds(FIntervalUs);
      std::this_thread::sleep_until(next);
    }
  }
  int FMaster = -1;
  int FIntervalUs;
  const TIndicatorFormat *FFormat;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::string FFrame;
  bool FNew = false;
  std::chrono::steady_clock::time_point FWritten;
};

// A station folder with its database, the indicator in Scan/ScanConfig.ini, and the window open.
class TStation {
public:
  TStation(int pollMs, quint16 cameraPort, int frameIntervalUs = 100000, const TIndicatorFormat *format = nullptr)
      : Indicator(frameIntervalUs, format) {
    qputenv("VELMORA_HOME", QFile::encodeName(FFolder.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FFolder.filePath(QStringLiteral("config"))));
    qputenv("VELMORA_CAMERA_PASSWORD", SimPassword.toUtf8());
    QFile ini(FFolder.filePath(QStringLiteral("velmora.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Database]\nURL=sqlite:velmora.db\n");
    ini.close();
    QProcess admin;
    admin.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-admin"),
                {QStringLiteral("--home"), FFolder.path(), QStringLiteral("init")});
    if (!admin.waitForFinished(60000) || admin.exitCode() != 0) return;
    FServer = TRemoteServerFactory::Open(TConnectionSettings::Load(FFolder.path()), FFolder.path());
    FServer->Execute(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values "
                                    "('510101', '广州天河站', '华南转运中心')"));
    QDir(FFolder.path()).mkpath(QStringLiteral("Scan"));
    QFile scan(FFolder.filePath(QStringLiteral("Scan/ScanConfig.ini")));
    scan.open(QIODevice::WriteOnly);
    scan.write(QStringLiteral("[SerialPort]\nDevice=%1\nBaudRate=9600\n\n[ElectronicWeigh]\nIntervalTime=%2\nFormat=%3\n")
                   .arg(Indicator.Path)
                   .arg(pollMs)
                   .arg(format ? format->Name : QStringLiteral("text"))
                   .toUtf8());
    scan.close();
    QFile truck(FFolder.filePath(QStringLiteral("TRUCK.ini")));
    truck.open(QIODevice::WriteOnly);
    truck.write(QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=admin\n").arg(cameraPort).toUtf8());
    truck.close();

    MakeCurrentApplication(&FApp);
    Screen = &FScreen;
    TMessageBoxService::SetResponder([](const TMessageBoxRequest &r) { return r.DefaultButton; });
    FHost = std::make_unique<TBenchHostForm>(FServer.get());
    FApp.SetMainForm(FHost.get());
    MakeCurrentApplication(&FApp);
    FHost->show();
    VelmoraStartup();
    const intptr_t values[1] = {reinterpret_cast<intptr_t>(static_cast<TRemoteServer *>(FServer.get()))};
    exec(&FApp, &FScreen, values, 0, "frm_calWeightInput111");
    RunEvents(300);
    Window = frm_calWeightInput;
  }
  ~TStation() {
    for (TForm *form : FApp.Forms()) {
      form->BeforeDestruction();
      delete form;
    }
    if (FHost) qDeleteAll(FHost->findChildren<QMdiSubWindow *>());
    RunEvents(50);
    VelmoraTeardown();
    FHost.reset();
    TMessageBoxService::SetResponder(nullptr);
    Screen = nullptr;
    MakeCurrentApplication(nullptr);
    FServer.reset();
  }

  TIndicator Indicator;
  Tfrm_calWeightInput *Window = nullptr;

private:
  QTemporaryDir FFolder;
  std::unique_ptr<TSqlServer> FServer;
  TApplication FApp;
  TScreen FScreen;
  std::unique_ptr<TBenchHostForm> FHost;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

// Arguments: the poll interval (IntervalTime, ms), the indicator's frame interval (µs; 0:
// back to back at 9600 baud, ten bits a byte), the number of weights sent, and the format (-1:
// the station's own text frame, else the index of a table format). 8333 µs is the 8-byte text
// frame back to back at 9600 baud; 100000 µs the scale simulator's default of ten frames a
// second. With the text frame the reader takes the first frame of the bytes the library
// hands out (two frames' worth), so a new weight shows once the older frames have left
// them: up to two frame intervals more. A table format is handed out as its newest frame.
void BM_FrameToGrossWeight(benchmark::State &state) {
  const int pollMs = static_cast<int>(state.range(0));
  const int samples = static_cast<int>(state.range(2));
  const TIndicatorFormat *format =
      state.range(3) < 0 ? nullptr : &IndicatorFormats().at(static_cast<size_t>(state.range(3)));
  const int length = format ? format->Length : 8;
  const int frameUs = state.range(1) > 0 ? static_cast<int>(state.range(1)) : length * 10 * 1000000 / 9600;
  state.SetLabel(format ? format->Name.toStdString() : std::string("text"));
  TStation station(pollMs, 9, frameUs, format);
  if (!station.Window || station.Indicator.Path.isEmpty()) {
    state.SkipWithError("no station");
    return;
  }
  auto *edit = static_cast<QLineEdit *>(station.Window->DBNumberEditEh1);
  double expected = -1;
  std::chrono::steady_clock::time_point shown;
  QEventLoop wait;
  bool seen = false;
  QObject::connect(edit, &QLineEdit::textChanged, edit, [&] {
    if (!seen && station.Window->DBNumberEditEh1->Value().toDouble() == expected) {
      shown = std::chrono::steady_clock::now();
      seen = true;
      wait.quit();
    }
  });
  station.Indicator.Set(1000);
  RunEvents(1000);  // the port open, the first readings in
  std::mt19937 random(7);
  std::uniform_int_distribution<int> phase(0, pollMs);
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int n = 0; n < samples; ++n) {
      // A new weight at a random moment of the poll cycle, as a truck's arrives.
      RunEvents(phase(random));
      expected = 10000 + 10 * (n % 500);
      seen = false;
      station.Indicator.Set(expected);
      QTimer timeout;
      timeout.setSingleShot(true);
      QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
      timeout.start(5000);
      if (!seen) wait.exec();
      if (!seen) {
        state.SkipWithError("a weight never reached the window");
        return;
      }
      latencies.push_back(std::chrono::duration<double, std::milli>(shown - station.Indicator.FirstWritten()).count());
    }
  }
  state.counters["poll_ms"] = pollMs;
  state.counters["frame_ms"] = frameUs / 1000.0;
  state.counters["median_ms"] = Percentile(latencies, 0.5);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
  state.counters["max_ms"] = Percentile(latencies, 1.0);
  state.counters["target_ms"] = pollMs + 20;
}
BENCHMARK(BM_FrameToGrossWeight)
    ->Args({100, 8333, 300, -1})
    ->Args({500, 8333, 120, -1})
    ->Args({100, 100000, 150, -1})
    ->Apply([](benchmark::internal::Benchmark *b) {
      for (int i = 0; i < int(IndicatorFormats().size()); ++i) {
        b->Args({100, 0, 60, i});
        b->Args({100, 100000, 60, i});
      }
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Argument: 1 with the video on, 0 with it off (the window's own cost: poll timer, status line).
void BM_EntryWindowCpu(benchmark::State &state) {
  const bool video = state.range(0) != 0;
  TCameraSimulatorProcess sim(SimPassword, QStringList{QStringLiteral("--fps"), QStringLiteral("15"), QStringLiteral("--size"), QStringLiteral("704x576")});
  TStation station(500, sim.Port);
  if (sim.Port == 0 || !station.Window) {
    state.SkipWithError("no camera simulator or no station");
    return;
  }
  station.Indicator.Set(15000);
  if (video) station.Window->rg2->SetItemIndex(0);
  RunEvents(1500);  // streams up, first pictures drawn
  TStreamPlayerCounters before[2]{}, after[2]{};
  for (int i = 0; i < 2; ++i) GetStreamPlayerCounters(PreviewChannels[i].DecoderPort, before[i]);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    RunEvents(10000);
    wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    cpu = CpuSeconds() - start;
    state.SetIterationTime(wall);
  }
  for (int i = 0; i < 2; ++i) GetStreamPlayerCounters(PreviewChannels[i].DecoderPort, after[i]);
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  if (video) {
    state.counters["shown_fps_ch1"] = static_cast<double>(after[0].FramesShown - before[0].FramesShown) / wall;
    state.counters["shown_fps_ch2"] = static_cast<double>(after[1].FramesShown - before[1].FramesShown) / wall;
    state.counters["panel_height"] = station.Window->Panel4->height();
    if (after[0].FramesShown == before[0].FramesShown || after[1].FramesShown == before[1].FramesShown)
      state.SkipWithError("no pictures drawn");
    station.Window->rg2->SetItemIndex(1);
  }
}
BENCHMARK(BM_EntryWindowCpu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

