// The camera module's costs against the camera simulator:
// - the picture pair of one weighing by CaptureCameraPictures, against libcurl in this
//   process fetching the same two snapshots at once, with new handles each time and with
//   one handle kept per camera (target: at most the kept handles' time);
// - the CPU the live preview of two 704x576 channels at 15 frames per second takes.

#include "bench/common/BenchProcessTime.h"
#include "bench/common/TCameraSimulatorProcess.h"
#include "weighing/UDVRClass.h"

#include "devices/video/StreamPlayerCounters.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const QString SimPassword = QStringLiteral("bench-pass-3");




// One frame a second: nearly every snapshot is the simulator's ready picture, so both
// sides measure the transfer, the login exchange and the file, not the picture's painting.
const QStringList SnapshotSimOptions{QStringLiteral("--fps"), QStringLiteral("1")};

void BM_CaptureCameraPictures(benchmark::State &state) {
  TCameraSimulatorProcess sim(SimPassword, SnapshotSimOptions);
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
  // Every weighing writes a new pair, as at the station; the pair before goes, so the folder
  // stays small (the baselines do the same).
  QString prefix;
  QString previous;
  int weighing = 0;
  for (auto _ : state) {
    prefix = folder.filePath(QStringLiteral("20261222083015%1_").arg(++weighing, 7, 10, QLatin1Char('0')));
    CaptureCameraPictures(prefix);
    if (!previous.isEmpty()) {
      QFile::remove(previous + QStringLiteral("1.jpg"));
      QFile::remove(previous + QStringLiteral("2.jpg"));
    }
    previous = prefix;
  }
  if (!QFile::exists(prefix + QStringLiteral("1.jpg")) || !QFile::exists(prefix + QStringLiteral("2.jpg")))
    state.SkipWithError("pictures missing");
  StopCameraPreview();
  CleanupCameraSdk();
}
BENCHMARK(BM_CaptureCameraPictures)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The baselines: libcurl in this process fetching both snapshots at once through a multi
// handle and writing them to files, with new handles for every pair or with one handle per
// camera kept (and so its connection and Digest state) from pair to pair. A kept handle
// makes one exchange per snapshot after the first (the Digest challenge is answered once).
size_t AppendBody(char *data, size_t size, size_t count, void *body) {
  static_cast<std::string *>(body)->append(data, size * count);
  return size * count;
}

struct TSnapshot {
  CURL *Easy = nullptr;
  std::string Body;
  QByteArray Path;
};

CURL *SnapshotHandle(quint16 port, int channel, std::string *body) {
  CURL *easy = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/channels/" + std::to_string(channel) + "/snapshot.jpg";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERNAME, "admin");
  curl_easy_setopt(easy, CURLOPT_PASSWORD, SimPassword.toUtf8().constData());
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 3000L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  return easy;
}

// Each picture is written as soon as its transfer is done, while the other may still be
// on its way, with plain open/write/close: the least a program can do to have both files.
// With openEarly the files are opened while the requests are out, before the first wait.
bool WriteBody(const TSnapshot &s, int fd) {
  if (fd < 0) fd = ::open(s.Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, s.Body.data(), s.Body.size()) == static_cast<ssize_t>(s.Body.size());
  return ::close(fd) == 0 && written;
}

bool FetchPair(CURLM *multi, TSnapshot (&pair)[2], bool openEarly) {
  for (TSnapshot &s : pair) {
    s.Body.clear();
    curl_multi_add_handle(multi, s.Easy);
  }
  bool ok = true;
  int running = 2;
  int done = 0;
  int fds[2] = {-1, -1};
  bool opened = !openEarly;
  while (done < 2) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
    if (!opened) {
      for (int i = 0; i < 2; ++i) fds[i] = ::open(pair[i].Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      opened = true;
    }
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      const int i = m->easy_handle == pair[0].Easy ? 0 : 1;
      const CURLcode result = m->data.result;
      curl_multi_remove_handle(multi, pair[i].Easy);
      long status = 0;
      curl_easy_getinfo(pair[i].Easy, CURLINFO_RESPONSE_CODE, &status);
      if (result == CURLE_OK && status == 200)
        ok = WriteBody(pair[i], fds[i]) && ok;
      else if (fds[i] >= 0)
        ::close(fds[i]), ok = false;
      else
        ok = false;
      ++done;
    }
    if (done < 2 && running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  return ok;
}

void LibcurlPairs(benchmark::State &state, bool keepHandles, bool openEarly = false) {
  TCameraSimulatorProcess sim(SimPassword, SnapshotSimOptions);
  QTemporaryDir folder;
  if (sim.Port == 0 || !folder.isValid()) {
    state.SkipWithError("no camera simulator");
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM *multi = curl_multi_init();
  TSnapshot pair[2];
  for (int i = 0; i < 2; ++i)
    if (keepHandles) pair[i].Easy = SnapshotHandle(sim.Port, i + 1, &pair[i].Body);
  int pairNumber = 0;
  for (auto _ : state) {
    QByteArray previous[2];
    for (int i = 0; i < 2; ++i) {
      previous[i] = pair[i].Path;
      pair[i].Path = QFile::encodeName(folder.filePath(QStringLiteral("c%1_%2.jpg").arg(++pairNumber).arg(i + 1)));
    }
    if (!keepHandles)
      for (int i = 0; i < 2; ++i) {
        // A new handle is a new connection, as a one-off request makes.
        pair[i].Easy = SnapshotHandle(sim.Port, i + 1, &pair[i].Body);
        curl_easy_setopt(pair[i].Easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(pair[i].Easy, CURLOPT_FORBID_REUSE, 1L);
      }
    const bool ok = FetchPair(multi, pair, openEarly);
    if (!keepHandles)
      for (TSnapshot &s : pair) curl_easy_cleanup(s.Easy);
    for (const QByteArray &path : previous)
      if (!path.isEmpty()) QFile::remove(QFile::decodeName(path));
    if (!ok) {
      state.SkipWithError("snapshot failed");
      break;
    }
  }
  if (keepHandles)
    for (TSnapshot &s : pair) curl_easy_cleanup(s.Easy);
  curl_multi_cleanup(multi);
  curl_global_cleanup();
}

void BM_LibcurlPairNewHandles(benchmark::State &state) { LibcurlPairs(state, false); }
BENCHMARK(BM_LibcurlPairNewHandles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LibcurlPairKeptHandles(benchmark::State &state) { LibcurlPairs(state, true); }
BENCHMARK(BM_LibcurlPairKeptHandles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LibcurlPairKeptHandlesFilesOpenedEarly(benchmark::State &state) { LibcurlPairs(state, true, true); }
BENCHMARK(BM_LibcurlPairKeptHandlesFilesOpenedEarly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The preview as the entry window shows it: two 704x576 streams at 15 frames per second,
// each in a panel of the window's left side (argument: the host panel's height).
void BM_LivePreviewCpu(benchmark::State &state) {
  TCameraSimulatorProcess sim(SimPassword, QStringList{QStringLiteral("--fps"), QStringLiteral("15"), QStringLiteral("--size"), QStringLiteral("704x576")});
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
  TCameraSimulatorProcess sim(SimPassword, QStringList{QStringLiteral("--slow-snapshots"), QStringLiteral("60000")});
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
