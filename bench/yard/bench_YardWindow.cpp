// The yard through the entry window and the real plug-in (SQLite), with the IO board
// simulator over a real socket: a registered truck stands on the deck with its weight
// stable, the last beam clears, and the window's poll finds it in place, AutoSave posts and
// sends the weighing, and the green light and the exit barrier are set on the board. The
// figure runs from the beam clearing to the board printing the green light's coil, so it
// holds the wait for the next reading of the beams (0 to [IoBoard] PollInterval), the save
// and the Modbus writes.

#include "bench/common/BenchProcessTime.h"
#include "bench/common/TBenchHostForm.h"
#include "host/VelmoraHostContract.h"
#include "platform/db/TClientDataSet.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/server/TSqlServer.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "plugin/Velmora.h"
#include "tools/scale-sim/IndicatorFrames.h"
#include "weighing/Ufrm_calWeightInput.h"
#include "yard/TYardStation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// The indicator: a pseudo-terminal written every 20 ms with the current text frame.
class TPtyScale {
public:
  // A failed step leaves Path empty and the timer unstarted, so no frame is ever written.
  TPtyScale() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    Path = QString::fromLocal8Bit(::ptsname(FMaster));
    // The timer fires only while this thread's event loop runs, so frames go out during RunEvents
    // and FFrame needs no lock.
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
      // The master is non-blocking: when the terminal's buffer is full the write fails at once
      // instead of stalling the window, and the next tick sends whatever frame is current by then.
      if (::write(FMaster, FFrame.data(), FFrame.size()) < 0) return;
    });
    FTimer.start(20);
  }
  ~TPtyScale() {
    if (FMaster >= 0) ::close(FMaster);
  }
  // Replaces the frame without writing it; the new weight goes out on the next tick, up to 20 ms
  // of event loop later.
  void Set(double kilograms) { FFrame = IndicatorFrames::TextFrame(kilograms); }
  QString Path;

private:
  int FMaster = -1;
  std::string FFrame = IndicatorFrames::TextFrame(0);
  QTimer FTimer;
};

// The constructor works in a fixed order: the board simulator first, because its port goes into
// Yard.ini, then the database and settings files, then the plug-in and its window. Any early
// return leaves Window null, which the benchmark checks before using the station.
class TYardBenchStation {
public:
  explicit TYardBenchStation(int pollMs) {
    Board.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-io-sim"),
                {QStringLiteral("--port"), QStringLiteral("0")});
    // The simulator's line may arrive in pieces, so output is gathered up to a newline, with at
    // most 5 s for each wait. Without a match captured(1) is empty and toInt() gives 0, which ends
    // the setup.
    QByteArray out;
    while (!out.contains('\n') && Board.waitForReadyRead(5000)) out += Board.readAllStandardOutput();
    const int port =
        QRegularExpression(QStringLiteral("listening [0-9.]+:([0-9]+)")).match(QString::fromUtf8(out)).captured(1).toInt();
    if (port == 0) return;

    // Set before velmora-admin starts, since a child process inherits the environment as it is at
    // that moment.
    qputenv("VELMORA_HOME", QFile::encodeName(FFolder.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FFolder.filePath(QStringLiteral("config"))));
    Write(QStringLiteral("velmora.ini"), "[Database]\nURL=sqlite:velmora.db\n");
    QProcess admin;
    admin.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-admin"),
                {QStringLiteral("--home"), FFolder.path(), QStringLiteral("init")});
    if (!admin.waitForFinished(60000) || admin.exitCode() != 0) return;
    FServer = TRemoteServerFactory::Open(TConnectionSettings::Load(FFolder.path()), FFolder.path());
    FServer->Execute(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values "
                                    "('510101', '广州天河站', '华南转运中心')"));
    // The plate must be the same text the benchmark enters in the window, or the truck is not a
    // registered one.
    FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT) "
                                    "values ('粤A60000', '广州天河站', '广州天河站', 6000)"));
    QDir(FFolder.path()).mkpath(QStringLiteral("Scan"));
    Write(QStringLiteral("Scan/ScanConfig.ini"),
          QStringLiteral("[SerialPort]\nDevice=%1\n\n[ElectronicWeigh]\nIntervalTime=%2\nStableReadings=3\n")
              .arg(Scale.Path)
              .arg(pollMs)
              .toUtf8());
    Write(QStringLiteral("Scan/Yard.ini"),
          QStringLiteral("[Yard]\nAutoSave=1\n\n[IoBoard]\nHost=127.0.0.1\nPort=%1\n").arg(port).toUtf8());

    MakeCurrentApplication(&FApp);
    Screen = &FScreen;
    // Answers each message box with its default button, as nobody is there to close one during the
    // run.
    TMessageBoxService::SetResponder([](const TMessageBoxRequest &r) { return r.DefaultButton; });
    FHost = std::make_unique<TBenchHostForm>(FServer.get());
    FApp.SetMainForm(FHost.get());
    FHost->show();
    VelmoraStartup();
    // Cast to the base class before the address becomes an integer: the integer carries no type,
    // so it has to be turned back into the same class it was taken from.
    const intptr_t values[1] = {reinterpret_cast<intptr_t>(static_cast<TRemoteServer *>(FServer.get()))};
    exec(&FApp, &FScreen, values, 0, "frm_calWeightInput111");
    RunEvents(300);
    Window = frm_calWeightInput;
  }
  // The forms go first, then the plug-in, the host and last the server, whose raw pointer the host
  // was given. The board is killed after all of them.
  ~TYardBenchStation() {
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
    Board.kill();
    Board.waitForFinished(3000);
  }

  // QFile closes on return, so the content is written out before another process or the plug-in
  // opens the file.
  void Write(const QString &name, const QByteArray &content) const {
    QFile file(FFolder.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
  }
  // Waits by running events, because the window's polling and the scale's timer share this thread.
  // Window and FYard must not be null. The state is read once more at the end, so one reached in
  // the last slice still counts.
  bool WaitForState(TYardState state, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (Window->FYard->State() != state && clock.elapsed() < ms) RunEvents(5);
    return Window->FYard->State() == state;
  }

  QProcess Board;
  // As a member it is built before the constructor's body, so Path is ready for ScanConfig.ini.
  TPtyScale Scale;
  Tfrm_calWeightInput *Window = nullptr;

private:
  QTemporaryDir FFolder;
  std::unique_ptr<TSqlServer> FServer;
  TApplication FApp;
  TScreen FScreen;
  std::unique_ptr<TBenchHostForm> FHost;
};

// Sorts a copy, so the caller's order stays. The list must not be empty; with an even count it
// takes the upper middle value, for 20 samples index 10, the eleventh smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Argument: the scale's poll interval (IntervalTime, ms); the beams are read every 50 ms.
void BM_InPlaceToGreenThroughTheWindow(benchmark::State &state) {
  const int pollMs = static_cast<int>(state.range(0));
  TYardBenchStation station(pollMs);
  if (!station.Window || !station.Window->FYard) {
    state.SkipWithError("no station");
    return;
  }
  std::vector<double> latencies;
  std::chrono::steady_clock::time_point green;
  bool seen = false;
  QByteArray printed;
  // Output is appended across signals because the coil's line can be split between two reads. The
  // time is taken here, on the first match only, so it does not depend on when the waiting loop
  // next looks.
  QObject::connect(&station.Board, &QProcess::readyReadStandardOutput, &station.Board, [&] {
    printed += station.Board.readAllStandardOutput();
    if (!seen && printed.contains("coil 3 = 1")) {
      green = std::chrono::steady_clock::now();
      seen = true;
    }
  });
  for (auto _ : state) {
    // An empty deck, then a truck driving on across the rear beam and standing still.
    station.Scale.Set(0);
    if (!station.WaitForState(TYardState::Idle)) {
      state.SkipWithError("the deck never emptied");
      return;
    }
    // The beam stays blocked while the weight settles, which keeps the truck from being in place
    // too early.
    station.Board.write("input 1 1\n");
    station.Window->DBLookupComboboxEh3->SetText(QStringLiteral("粤A60000"));
    // Called directly, since setting the text moves no focus out of the field.
    station.Window->DBLookupComboboxEh3Exit(station.Window->DBLookupComboboxEh3);  // the truck's tare
    station.Scale.Set(15000);
    // Five poll intervals, 500 ms for an argument of 100, cover the three readings of
    // StableReadings, so settling stays out of the figure.
    RunEvents(pollMs * 5);
    // Drops what the board printed earlier, so that a green light from the previous weighing
    // cannot end this one.
    printed.clear();
    seen = false;
    const auto cleared = std::chrono::steady_clock::now();
    // QProcess buffers the command and sends it once events run, so this short delay is part of
    // the figure.
    station.Board.write("input 1 0\n");
    QElapsedTimer clock;
    clock.start();
    while (!seen && clock.elapsed() < 5000) RunEvents(1);
    if (!seen) {
      state.SkipWithError("no green light");
      return;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(green - cleared).count());
  }
  // The benchmark's own time also covers emptying the deck and settling; the latency is in these
  // counters. The target is only reported, not checked.
  state.counters["poll_ms"] = pollMs;
  state.counters["median_ms"] = Median(latencies);
  state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
  state.counters["target_ms"] = 100;
}
BENCHMARK(BM_InPlaceToGreenThroughTheWindow)->Arg(100)->Arg(50)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Takes Qt's own options out of argv before the benchmark library parses the rest.
  QApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));  // the yard's transition log
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

