// UploadPictures sending 500 pictures of 25 KB (5 days, 2 sites: one run per site, as a
// station has one site code) to the vsftpd that run-upload-bench.sh started, on an SQLite
// station database, beside the same pictures sent by Python's ftplib the way a careful
// script would (ftplib_upload.py) and by an lftp mirror. Setting up the pictures and
// records, and removing what each run left on the server, is not timed.
#include "tests/weighing/upload/UploadStation.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDays = 5, kSites = 2, kPerDayAndSite = 50, kBytes = 25 * 1024;
constexpr int kFiles = kDays * kSites * kPerDayAndSite;

QString SiteCode(int site) { return QStringLiteral("5%1").arg(site + 1, 5, 10, QLatin1Char('0')); }

QString KeyOf(int day, int site, int i) {
  return QStringLiteral("202612%1%2%3").arg(day + 1, 2, 10, QLatin1Char('0')).arg(site).arg(i, 6, 10, QLatin1Char('0'));
}

void RemoveFromServer(const TFtpPeer &peer, const QString &remote) { QDir(peer.LocalPath(remote)).removeRecursively(); }

void BM_UploadPictures(benchmark::State &state) {
  const TFtpPeer peer = TFtpPeer::Load(QStringLiteral("vsftpd"));
  for (auto _ : state) {
    state.PauseTiming();
    const QString remote = peer.MakeFolder();
    {
      TUploadStation station;
      station.AddPictureComputer(QStringLiteral("bench"), QStringLiteral("PC1"), peer, remote);
      int seed = 0;
      for (int site = 0; site < kSites; ++site) {
        station.SetSiteCode(SiteCode(site));
        for (int day = 0; day < kDays; ++day)
          for (int i = 0; i < kPerDayAndSite / 2; ++i) {
            const QString key = KeyOf(day, site, i);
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
    RemoveFromServer(peer, remote);
    state.ResumeTiming();
  }
  state.counters["files_per_s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UploadPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same pictures laid out as the upload sends them: TruckPicture/M/D/S/NAME.
class TPictureTree {
public:
  TPictureTree() {
    int seed = 0;
    for (int site = 0; site < kSites; ++site)
      for (int day = 0; day < kDays; ++day) {
        const QString key0 = KeyOf(day, site, 0);
        const QString folder = FFolder.filePath(QStringLiteral("TruckPicture/%1/%2/%3").arg(key0.left(6), key0.left(8), SiteCode(site)));
        QDir().mkpath(folder);
        for (int i = 0; i < kPerDayAndSite / 2; ++i)
          for (int channel = 1; channel <= 2; ++channel) {
            QFile file(folder + QStringLiteral("/%1_%2.jpg").arg(KeyOf(day, site, i)).arg(channel));
            if (file.open(QIODevice::WriteOnly)) file.write(PictureBytes(kBytes, ++seed));
          }
      }
  }
  QString Path() const { return FFolder.path(); }
  QString FilePath(const QString &name) const { return FFolder.filePath(name); }

private:
  QTemporaryDir FFolder;
};

// Runs a baseline's program; its output, or an error for the state.
bool RunProgram(benchmark::State &state, const QString &program, const QStringList &arguments, QByteArray &output) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    state.SkipWithError((program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError())).toStdString().c_str());
    return false;
  }
  output = process.readAllStandardOutput();
  return true;
}

// Python's ftplib, one CWD per folder and SIZE checked per file; it times itself from
// connect to quit, so the interpreter's start is not counted.
void BM_FtplibUpload(benchmark::State &state) {
  const TFtpPeer peer = TFtpPeer::Load(QStringLiteral("vsftpd"));
  const TPictureTree tree;
  for (auto _ : state) {
    const QString remote = peer.MakeFolder();
    QByteArray output;
    if (!RunProgram(state, QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VELMORA_FTPLIB_UPLOAD_SCRIPT), peer.Host, QString::number(peer.Port), peer.User,
                     peer.Password, remote, tree.Path()},
                    output))
      break;
    const QList<QByteArray> words = output.simplified().split(' ');
    if (words.size() != 2 || words[0].toInt() != kFiles) {
      state.SkipWithError(("ftplib sent " + output.toStdString()).c_str());
      break;
    }
    state.SetIterationTime(words[1].toDouble());
    RemoveFromServer(peer, remote);
  }
  state.counters["files_per_s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FtplibUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// lftp's mirror of the tree, active mode like ours, no permissions set; timed by the
// clock read just before and after the mirror inside lftp's own script (connect included,
// lftp's start not).
void BM_LftpMirror(benchmark::State &state) {
  const TFtpPeer peer = TFtpPeer::Load(QStringLiteral("vsftpd"));
  const TPictureTree tree;
  for (auto _ : state) {
    const QString remote = peer.MakeFolder();
    const QString script = tree.FilePath(QStringLiteral("mirror.lftp"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the lftp script");
      break;
    }
    file.write(QStringLiteral("set ftp:passive-mode off\nset net:max-retries 1\nopen -u %1,%2 -p %3 %4\n!date +%s.%N\n"
                              "mirror -R --no-perms %5 %6\n!date +%s.%N\n")
                   .arg(peer.User, peer.Password, QString::number(peer.Port), peer.Host,
                        tree.FilePath(QStringLiteral("TruckPicture")), remote + QStringLiteral("/TruckPicture"))
                   .toUtf8());
    file.close();
    QByteArray output;
    if (!RunProgram(state, QStringLiteral("lftp"), {QStringLiteral("-f"), script}, output)) break;
    const QList<QByteArray> stamps = output.simplified().split(' ');
    int sent = 0;
    for (QDirIterator it(peer.LocalPath(remote), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++sent;
    if (stamps.size() != 2 || sent != kFiles) {
      state.SkipWithError(("lftp sent " + std::to_string(sent) + " files, printed " + output.toStdString()).c_str());
      break;
    }
    state.SetIterationTime(stamps[1].toDouble() - stamps[0].toDouble());
    RemoveFromServer(peer, remote);
  }
  state.counters["files_per_s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LftpMirror)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
