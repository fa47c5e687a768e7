// The camera module's costs against the camera simulator:
// - the picture pair of one weighing by CaptureCameraPictures, against curl fetching the
//   same two snapshots in one run (target: at most 1.2 times curl's time);
// - the CPU the live preview of two 704x576 channels at 15 frames per second takes.

#include "weighing/UDVRClass.h"

#include "devices/video/StreamPlayerCounters.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

const QString SimPassword = QStringLiteral("bench-pass-3");
double CaptureSeconds = 0;  // per pair, from the capture benchmark, for the comparison

class TSimulator {
public:
  explicit TSimulator(const QStringList &options) {
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora-camera-sim"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_CAMERA_SIM_PASSWORD"), SimPassword);
    FProcess.setProcessEnvironment(environment);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options);
    if (FProcess.waitForStarted(10000))
      while (!FProcess.canReadLine() && FProcess.waitForReadyRead(10000)) {
      }
    Port = static_cast<quint16>(FProcess.readLine().trimmed().toUInt());
  }
  ~TSimulator() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000))
      FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  quint16 Port = 0;

private:
  QProcess FProcess;
};

// Blocks in the event loop, as an idle window does, so only the preview's own work counts.
void RunEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One frame a second: nearly every snapshot is the simulator's ready picture, so both
// sides measure the transfer, the login exchange and the file, not the picture's painting.
const QStringList SnapshotSimOptions{QStringLiteral("--fps"), QStringLiteral("1")};

void BM_CaptureCameraPictures(benchmark::State &state) {
  TSimulator sim(SnapshotSimOptions);
  QTemporaryDir folder;
  if (sim.Port == 0 || !folder.isValid() || !InitCameraSdk()) {
    state.SkipWithError("no camera simulator");
    return;
  }
  // Logged in as StartCameraPreview leaves the channels, without the streams.
  for (TPreviewChannel &channel : PreviewChannels)
    channel.LoginHandle = NET_DVR_Login_V30("127.0.0.1", sim.Port, "admin", SimPassword.toUtf8().constData(), &channel.DeviceInfo);
  if (PreviewChannels[0].LoginHandle < 0 || PreviewChannels[1].LoginHandle < 0) {
    state.SkipWithError("login failed");
    return;
  }
  const QString prefix = folder.filePath(QStringLiteral("202612220830154711_"));
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state)
    CaptureCameraPictures(prefix);
  CaptureSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9 / static_cast<double>(state.iterations());
  if (!QFile::exists(prefix + QStringLiteral("1.jpg")) || !QFile::exists(prefix + QStringLiteral("2.jpg")))
    state.SkipWithError("pictures missing");
  StopCameraPreview();
  CleanupCameraSdk();
}
BENCHMARK(BM_CaptureCameraPictures)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_CurlTwoSnapshots(benchmark::State &state) {
  const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
  TSimulator sim(SnapshotSimOptions);
  QTemporaryDir folder;
  if (curl.isEmpty() || sim.Port == 0 || !folder.isValid()) {
    state.SkipWithError("no curl or no camera simulator");
    return;
  }
  // The login goes in a config file, not on the command line.
  const QString config = folder.filePath(QStringLiteral("curl.cfg"));
  {
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("user = \"admin:" + SimPassword.toUtf8() + "\"\n");
  }
  const QString base = QStringLiteral("http://127.0.0.1:%1/channels/").arg(sim.Port);
  const QStringList arguments{QStringLiteral("-s"), QStringLiteral("-K"), config, QStringLiteral("--anyauth"),
                              QStringLiteral("-w"), QStringLiteral("%{time_total}\\n"),
                              QStringLiteral("-o"), folder.filePath(QStringLiteral("c_1.jpg")), base + QStringLiteral("1/snapshot.jpg"),
                              QStringLiteral("-o"), folder.filePath(QStringLiteral("c_2.jpg")), base + QStringLiteral("2/snapshot.jpg")};
  double transferSeconds = 0;  // curl's own figure for the two transfers, without its start-up
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    QProcess process;
    process.start(curl, arguments);
    process.waitForFinished(10000);
    if (process.exitCode() != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
      transferSeconds += line.trimmed().toDouble();
  }
  const double runs = static_cast<double>(state.iterations());
  const double curlSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9 / runs;
  state.counters["curl_transfers_ms"] = 1000.0 * transferSeconds / runs;
  if (CaptureSeconds > 0) {
    state.counters["capture_ms"] = 1000.0 * CaptureSeconds;
    state.counters["capture_over_curl"] = CaptureSeconds / curlSeconds;
    state.counters["capture_over_curl_transfers"] = CaptureSeconds / (transferSeconds / runs);
  }
}
BENCHMARK(BM_CurlTwoSnapshots)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The preview as the entry window shows it: two 704x576 streams at 15 frames per second,
// each in a panel of the window's left side (argument: the host panel's height).
void BM_LivePreviewCpu(benchmark::State &state) {
  TSimulator sim({QStringLiteral("--fps"), QStringLiteral("15"), QStringLiteral("--size"), QStringLiteral("704x576")});
  if (sim.Port == 0 || !InitCameraSdk()) {
    state.SkipWithError("no camera simulator");
    return;
  }
  const int height = static_cast<int>(state.range(0));
  QWidget host;
  host.resize((height / 2) * 11 / 9, height);
  host.show();
  CameraAddress = QStringLiteral("127.0.0.1");
  CameraPort = sim.Port;
  CameraUser = QStringLiteral("admin");
  CameraPassword = SimPassword;
  StartCameraPreview(&host);
  RunEvents(1000);  // streams up, first pictures drawn
  TStreamPlayerCounters before[2], after[2];
  for (int i = 0; i < 2; ++i)
    GetStreamPlayerCounters(PreviewChannels[i].DecoderPort, before[i]);
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuStart = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    RunEvents(5000);
    wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    cpu = CpuSeconds() - cpuStart;
    state.SetIterationTime(wall);
  }
  for (int i = 0; i < 2; ++i)
    GetStreamPlayerCounters(PreviewChannels[i].DecoderPort, after[i]);
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["shown_fps_ch1"] = static_cast<double>(after[0].FramesShown - before[0].FramesShown) / wall;
  state.counters["shown_fps_ch2"] = static_cast<double>(after[1].FramesShown - before[1].FramesShown) / wall;
  state.counters["skipped"] = static_cast<double>(after[0].FramesSkipped - before[0].FramesSkipped +
                                                  after[1].FramesSkipped - before[1].FramesSkipped);
  if (after[0].FramesShown == before[0].FramesShown || after[1].FramesShown == before[1].FramesShown)
    state.SkipWithError("no pictures drawn");
  StopCameraPreview();
  CleanupCameraSdk();
}
BENCHMARK(BM_LivePreviewCpu)->Arg(700)->Arg(1152)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A device that takes connections and never answers: the window waits at StartCameraPreview
// for both channels' logins side by side, one time limit (3 s) in all, not one per channel.
void BM_StartPreviewSilentDevice(benchmark::State &state) {
  QTcpServer silent;
  if (!silent.listen(QHostAddress::LocalHost, 0) || !InitCameraSdk()) {
    state.SkipWithError("no listening socket");
    return;
  }
  silent.pauseAccepting();
  QWidget host;
  host.resize(352, 576);
  CameraAddress = QStringLiteral("127.0.0.1");
  CameraPort = silent.serverPort();
  CameraUser = QStringLiteral("admin");
  CameraPassword = SimPassword;
  for (auto _ : state) {
    StartCameraPreview(&host);
    StopCameraPreview();
  }
  CleanupCameraSdk();
}
BENCHMARK(BM_StartPreviewSilentDevice)->Iterations(2)->Unit(benchmark::kMillisecond);

// The cameras gone silent after the logins (snapshots never come): the save waits for both
// captures side by side, one time limit in all.
void BM_CaptureFromVanishedDevice(benchmark::State &state) {
  TSimulator sim({QStringLiteral("--slow-snapshots"), QStringLiteral("60000")});
  QTemporaryDir folder;
  if (sim.Port == 0 || !folder.isValid() || !InitCameraSdk()) {
    state.SkipWithError("no camera simulator");
    return;
  }
  for (TPreviewChannel &channel : PreviewChannels)
    channel.LoginHandle = NET_DVR_Login_V30("127.0.0.1", sim.Port, "admin", SimPassword.toUtf8().constData(), &channel.DeviceInfo);
  const QString prefix = folder.filePath(QStringLiteral("202612220830154711_"));
  for (auto _ : state)
    CaptureCameraPictures(prefix);
  StopCameraPreview();
  CleanupCameraSdk();
}
BENCHMARK(BM_CaptureFromVanishedDevice)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
