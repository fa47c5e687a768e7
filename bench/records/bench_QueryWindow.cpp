// The weighing query window in the real shell and plug-in, over an SQLite station and the
// web server of the tests (tests/peers/http-peer.sh, Python's http.server): from a
// double click in the list to both pictures painted, beside the same two pictures fetched
// and decoded with Qt Network alone.

#include "platform/grid/TDBGridEh.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TImageView.h"
#include "platform/ui/TScreen.h"
#include "shell/THostMainForm.h"
#include "shell/TPluginLibrary.h"
#include "shell/TStationSettings.h"
#include "tools/admin/TServerSchema.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const int kPictureRecords = 20;  // records with their own picture pair, opened in turn

[[noreturn]] void Die(const QString &message) {
  std::fprintf(stderr, "bench_query_window: %s\n", message.toUtf8().constData());
  std::exit(1);
}

QProcessEnvironment PeerEnvironment(const QString &peersDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELMORA_PEERS_DIR"), peersDir);
  return env;
}

// Runs the peer script with one command and passes its output through to the console. The result
// is true only if the script ends within 60 seconds, without crashing, and with exit code 0.
bool RunPeer(const QString &peersDir, const QString &command) {
  QProcess p;
  p.setProcessEnvironment(PeerEnvironment(peersDir));
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QStringLiteral("bash"), {QStringLiteral(VELMORA_HTTP_PEER_SCRIPT), command});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each line is split at its first equals sign, so A=b=c gives the value b=c. Lines without a name
// or without an equals sign are skipped; a file that cannot be opened ends the run.
QHash<QString, QString> ReadEnv(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) Die(QStringLiteral("no ") + file);
  QHash<QString, QString> env;
  for (const QByteArray &line : f.readAll().split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  return env;
}

// A camera-sized picture (1280 x 720, a JPEG of some 100 KB): a gradient under noise.
QByteArray CameraJpeg(int seed) {
  QImage picture(1280, 720, QImage::Format_RGB32);
  // The seed fixes the noise, so each run produces the same picture for the same seed.
  QRandomGenerator rng{quint32(seed)};
  for (int y = 0; y < picture.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const int noise = int(rng.bounded(48));
      // The remainders wrap each channel into 0 to 255. With seed 1 and noise 10, the pixel at x =
      // 640, y = 360 gets red 128 + 10 + 20 = 158, green 120 + 10 = 130 and blue 1000 / 8 = 125.
      line[x] = qRgb((x / 5 + noise + seed * 20) % 256, (y / 3 + noise) % 256, (x + y) / 8 % 256);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG", 85);
  return bytes;
}

// Makes an SQL string literal by doubling the quotes inside the text: a'b becomes 'a''b'.
QString Quoted(const QString &text) { return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// Runs the event loop on this thread until the condition holds, since paints and network replies
// are delivered only while events are processed. The condition is tested before the deadline, so
// one that already holds returns at once; after 30 seconds the run ends with the name of what was
// awaited.
void Pump(const std::function<bool()> &done, const char *what) {
  const QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) Die(QStringLiteral("timed out waiting for ") + QLatin1String(what));
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
}

// A paint of the view once its picture is there.
class TPaintWatch : public QObject {
public:
  // The watch sees only paints that come after it is constructed, so it has to exist before the
  // double click that it measures.
  explicit TPaintWatch(TImageView *view) : FView(view) { view->installEventFilter(this); }
  bool Painted = false;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Paints while the view is in another state, such as before its picture has arrived, do not
    // count. The filter returns false so that the view still handles the event and really paints.
    if (watched == FView && event->type() == QEvent::Paint && FView->State() == TImageView::TState::Shown)
      Painted = true;
    return false;
  }

private:
  TImageView *FView;
};

// The station, the web server, the shell and one open query window, for the whole run.
class TQueryStation {
public:
  // Builds everything in dependency order: the web server first, because its address goes into the
  // database, then the settings file and the data, and last the shell and the window that read
  // them.
  TQueryStation() {
    if (!FHome.isValid() || !FPeers.isValid()) Die(QStringLiteral("no temporary folder"));
    if (!RunPeer(FPeers.path(), QStringLiteral("start"))) Die(QStringLiteral("the web server did not start"));
    const QHash<QString, QString> http = ReadEnv(FPeers.filePath(QStringLiteral("http.env")));
    const QString root = http.value(QStringLiteral("VELMORA_HTTP_ROOT"));
    // The pictures are written below the folder bench under the server's root, so the base URL has
    // to end in the same folder.
    FBaseUrl = http.value(QStringLiteral("VELMORA_HTTP_URL")) + QStringLiteral("bench/");

    QDir(FHome.path()).mkpath(QStringLiteral("WindowsIni"));
    QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
    if (!ini.open(QIODevice::WriteOnly)) Die(QStringLiteral("cannot write velmora.ini"));
    // The relative database name here and in the connection below must stay the same, so that the
    // shell's settings and this server name one file in the temporary home.
    ini.write(QStringLiteral("[Database]\nURL=sqlite:station.db\n[Station]\nSite=广州天河站\nSiteCode=510101\n").toUtf8());
    ini.close();
    qputenv("VELMORA_HOME", QFile::encodeName(FHome.path()));

    TConnectionSettings connection;
    connection.Url = QStringLiteral("sqlite:station.db");
    FServer = TRemoteServerFactory::Open(connection, FHome.path());
    TServerSchema::Migrate(*FServer);
    const QString site = QStringLiteral("广州天河站");
    FServer->Execute(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME) values ('510101', %1)").arg(Quoted(site)));
    FServer->Execute(QStringLiteral("insert into tab_share_set (SHARE_NAME, SHARE_VALUE) values ('PIC_VISIT_URL', %1)")
                         .arg(Quoted(FBaseUrl)));
    // A day of 500 weighings; the first ones have their own pictures on the server.
    for (int i = 0; i < 500; ++i) {
      // Records without pictures get the bare word NULL, which goes into the statement unquoted;
      // real paths replace it with quoted text.
      QString pic1 = QStringLiteral("NULL"), pic2 = QStringLiteral("NULL");
      if (i < kPictureRecords) {
        for (int n = 1; n <= 2; ++n) {
          const QString name = QStringLiteral("TruckPicture/05/06/510101/g%1_%2.jpg").arg(i).arg(n);
          QDir().mkpath(QFileInfo(root + QStringLiteral("/bench/") + name).path());
          QFile f(root + QStringLiteral("/bench/") + name);
          // Record i and picture n give the seed i * 2 + n, from 1 to 40 over the twenty records,
          // so no two pictures share a seed.
          if (!f.open(QIODevice::WriteOnly) || f.write(CameraJpeg(i * 2 + n)) <= 0) Die(QStringLiteral("cannot write a picture"));
          // Only the first record's two addresses are kept, for the raw fetch to compare with.
          if (i == 0) FPictureUrls << FBaseUrl + name;
        }
        // The record stores the path with backslashes and a leading 0, while the file was written
        // with forward slashes. Folder and file names must match in both, or the window asks for a
        // picture that is not there.
        pic1 = Quoted(QStringLiteral("0\\TruckPicture\\05\\06\\510101\\g%1_1.jpg").arg(i));
        pic2 = Quoted(QStringLiteral("0\\TruckPicture\\05\\06\\510101\\g%1_2.jpg").arg(i));
      }
      // The weighings are 150 seconds apart: the last, i = 499, falls at 20:47:30, so all 500 stay
      // within the queried day. From i = 576 on, the time would wrap past midnight to the start of
      // the same day.
      FServer->Execute(
          QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OWNER_SITE, CENTER_SITE, "
                         "TRUCK_NUMBER, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, PIC_PATH1, PIC_PATH2) values "
                         "('g%1', to_date('2026-05-06 %2','yyyy-mm-dd hh24:mi:ss'), %3, %3, '进港', '粤A12345', "
                         "15000, 5200, 9800, 98, %4, %5)")
              .arg(i)
              .arg(QTime(0, 0).addSecs(i * 150).toString(QStringLiteral("HH:mm:ss")), Quoted(site), pic1, pic2));
    }

    // These globals point at members of this object, so the destructor sets them back to null
    // before the members go.
    MakeCurrentApplication(&FApplication);
    Screen = &FScreen;
    const TStationSettings settings = TStationSettings::Read(FHome.filePath(QStringLiteral("velmora.ini")));
    FMainForm = std::make_unique<THostMainForm>(settings, FServer.get());
    FApplication.SetMainForm(FMainForm.get());
    MakeCurrentApplication(&FApplication);
    FMainForm->resize(1280, 800);
    FMainForm->show();
    FPlugin.Load(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELMORA_LIBRARY_NAME));
    // The main form needs the plug-in's entry point before it can open a window by name, so the
    // library is loaded and handed over first.
    FMainForm->SetExec(FPlugin.Exec(), &FApplication, &FScreen);
    FMainForm->Exec(QStringLiteral("frm_velmoraQuery111"));
    TApplication::ProcessMessages();
    // The opened window is found by its object name, which differs from the name passed to Exec.
    for (TForm *form : FApplication.Forms())
      if (form->objectName() == QLatin1String("frm_velmoraQuery")) Window = form;
    if (!Window) Die(QStringLiteral("the query window did not open"));
    // The two limits cover the whole day of the inserted weighings. They are set before Query,
    // which fills the list that the first double click needs.
    Window->findChild<TDBDateTimeEditEh *>(QStringLiteral("DBDateTimeEditEh1"))->SetText(QStringLiteral("2026-05-06 00:00:00"));
    Window->findChild<TDBDateTimeEditEh *>(QStringLiteral("DBDateTimeEditEh2"))->SetText(QStringLiteral("2026-05-06 23:59:59"));
    Grid = Window->findChild<TDBGridEh *>(QStringLiteral("DataViewGrid"));
    Pages = Window->findChild<QTabWidget *>(QStringLiteral("pgc1"));
    wb1 = Window->findChild<TImageView *>(QStringLiteral("wb1"));
    wb2 = Window->findChild<TImageView *>(QStringLiteral("wb2"));
    Query();
  }

  ~TQueryStation() {
    // The forms go first, because the query window's code lives in the plug-in and has to be still
    // loaded when its destructor runs. The main form then goes before the server it was given a
    // pointer to, and the web server is stopped last.
    for (TForm *form : FApplication.Forms()) {
      form->BeforeDestruction();
      delete form;
    }
    TApplication::ProcessMessages();
    if (FMainForm) qDeleteAll(FMainForm->findChildren<QMdiSubWindow *>());
    FPlugin.Unload();
    FMainForm.reset();
    FServer.reset();
    Screen = nullptr;
    MakeCurrentApplication(nullptr);
    RunPeer(FPeers.path(), QStringLiteral("stop"));
  }

  void Query() {
    Window->findChild<QPushButton *>(QStringLiteral("btn1"))->click();
    TApplication::ProcessMessages();
  }

  // Back on the list, then a double click on `row`, as a person opens its pictures.
  void DoubleClick(int row) {
    // Events are processed after the page change so that the grid is visible and laid out before
    // the row's rectangle is asked for. Making the row current also scrolls it into view.
    Pages->setCurrentIndex(0);
    TApplication::ProcessMessages();
    Grid->setCurrentIndex(Grid->model()->index(row, 0));
    const QPoint at = Grid->visualRect(Grid->model()->index(row, 0)).center();
    QWidget *viewport = Grid->viewport();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // Item views take mouse events through their viewport, so the event goes there and not to the
    // grid. sendEvent returns once the double click has been handled; the caller still has to wait
    // for the pictures.
    QApplication::sendEvent(viewport, &dbl);
  }

  void WaitForPaintedPictures(const TPaintWatch &w1, const TPaintWatch &w2) {
    Pump([&] { return w1.Painted && w2.Painted; }, "the pictures");
  }

  TForm *Window = nullptr;
  TDBGridEh *Grid = nullptr;
  QTabWidget *Pages = nullptr;
  TImageView *wb1 = nullptr;
  TImageView *wb2 = nullptr;
  QStringList FPictureUrls;

private:
  // Members are destroyed in reverse order, so the temporary folders, declared first, are removed
  // after everything that may hold files in them.
  QTemporaryDir FHome;
  QTemporaryDir FPeers;
  QString FBaseUrl;
  std::unique_ptr<TSqlServer> FServer;
  TApplication FApplication;
  TScreen FScreen;
  std::unique_ptr<THostMainForm> FMainForm;
  TPluginLibrary FPlugin;
};

// Benchmark functions receive only their state, so they reach the shared station through this
// pointer. It is valid only while main runs the benchmarks.
TQueryStation *Station = nullptr;

// A double click on a record of the list until both its pictures are painted; each
// iteration opens another record, so nothing comes from the page's own cache.
void BM_ListToPaintedPictures(benchmark::State &state) {
  int row = 0;
  for (auto _ : state) {
    TPaintWatch w1(Station->wb1), w2(Station->wb2);
    Station->DoubleClick(row);
    Station->WaitForPaintedPictures(w1, w2);
    if (Station->wb1->State() != TImageView::TState::Shown || Station->wb2->State() != TImageView::TState::Shown)
      Die(QStringLiteral("a picture failed: ") + Station->wb1->Message() + Station->wb2->Message());
    row = (row + 1) % kPictureRecords;
  }
}
// Twenty iterations open each of the twenty picture records once per repetition. Real time is used
// because much of the wait is for the web server and costs this process no CPU time.
BENCHMARK(BM_ListToPaintedPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->Iterations(20);

// The same with the query first: "查询", then the first record's pictures.
void BM_QueryToPaintedPictures(benchmark::State &state) {
  for (auto _ : state) {
    TPaintWatch w1(Station->wb1), w2(Station->wb2);
    Station->Query();
    Station->DoubleClick(0);
    Station->WaitForPaintedPictures(w1, w2);
    // The next query shows the same record first: make the page load it again.
    state.PauseTiming();
    TPaintWatch o1(Station->wb1), o2(Station->wb2);
    // Opening the second record takes the first one's pictures off the page while the clock is
    // paused, and waiting for its paints keeps late work out of the next timed round.
    Station->DoubleClick(1);
    Station->WaitForPaintedPictures(o1, o2);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QueryToPaintedPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->Iterations(10);

// The floor: both pictures fetched at once and decoded, nothing shown.
void BM_RawFetchAndDecode(benchmark::State &state) {
  QNetworkAccessManager network;
  for (auto _ : state) {
    int done = 0;
    for (const QString &url : Station->FPictureUrls) {
      QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
      // The lambda counts into a local of the loop body, which is sound because Pump keeps that
      // body alive until both replies have finished. A failed request yields no readable image, so
      // the decode check covers network errors too.
      QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &done] {
        QByteArray body = reply->readAll();
        QBuffer buffer(&body);
        QImageReader reader(&buffer);
        if (reader.read().isNull()) Die(QStringLiteral("not a picture"));
        // The reply is still emitting its signal here, so it is deleted later from the event loop
        // and not directly.
        reply->deleteLater();
        ++done;
      });
    }
    // The count matches the two addresses kept for the first record; keeping more addresses means
    // changing it.
    Pump([&] { return done == 2; }, "the raw fetch");
  }
}
BENCHMARK(BM_RawFetchAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
  // The platform is read when QApplication is constructed, so the default has to be set before
  // that. A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    // The inner block destroys the station and its widgets while QApplication still exists, which
    // Qt requires.
    TQueryStation station;
    Station = &station;
    benchmark::RunSpecifiedBenchmarks();
    Station = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
