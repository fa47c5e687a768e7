// velmora-host: the MDI host shell of a weighing station. Loads the plug-in beside it,
// publishes the station's values and database to it and opens its windows.

#include "platform/base/Exception.h"
#include "platform/base/HeapSettings.h"
#include "platform/base/StationFolders.h"
#include "platform/secret/CoreDumps.h"
#include "platform/secret/ExposedSecrets.h"
#include "platform/server/MaskDatabasePassword.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/server/TSqliteServer.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "shell/THostApplication.h"
#include "shell/THostMainForm.h"
#include "shell/TPluginLibrary.h"
#include "shell/TScriptRunner.h"
#include "shell/TStationLock.h"
#include "shell/TStationSettings.h"
#include "station/TOfflineSettings.h"
#include "station/TStationCache.h"
#include "station/TStationReads.h"
#include "station/TStationServer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QMdiSubWindow>

#include <cstdio>
#include <memory>

namespace {

// Plug-in windows run the plug-in's code: they go before the library does. A form takes
// its empty subwindow along.
void FreeWindows(TApplication &application) {
  for (TForm *form : application.Forms()) {
    form->BeforeDestruction();
    delete form;
  }
  TApplication::ProcessMessages();
}

// The database as the station names it: the SQLite file's full path, or the server's URL
// with any password it holds masked.
QString DatabaseName(const TSqlServer &server, const TConnectionSettings &connection) {
  if (const auto *sqlite = qobject_cast<const TSqliteServer *>(&server)) return QStringLiteral("sqlite:") + sqlite->Path();
  return MaskDatabasePassword(connection.Url);
}

// A failure reading the station's first rows: a database that never had `velmora-admin
// init` run on it says so, any other failure names the database.
QString StartupDatabaseError(TSqlServer &server, const QString &name, const QString &message) {
  try {
    server.Open(QStringLiteral("select count(*) from VELMORA_SCHEMA_VERSION"));
  } catch (const Exception &) {
    // The server's own words (the last line) beside ours: the missing table is said here.
    return QStringLiteral("数据库 %1 没有表结构（%2）：请先执行 velmora-admin init 创建表结构")
        .arg(name, message.section(QLatin1Char('\n'), -1));
  }
  return QStringLiteral("数据库 %1：%2").arg(name, message);
}

void PrintLine(FILE *stream, const QString &line) {
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char **argv) {
  DisableCoreDumps();  // a core file would hold the passwords the station decrypted
  KeepFreedQueryMemory();

  // A scenario needs no screen: without one it runs offscreen.
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if ((arg == "--script" || arg.startsWith("--script=")) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QCoreApplication::setApplicationName(QStringLiteral("velmora-host"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Velmora weighing station"));
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  const QCommandLineOption homeOption(QStringLiteral("home"), QStringLiteral("Station folder."), QStringLiteral("DIR"));
  const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("Database URL (sqlite:PATH or postgresql://HOST:PORT/NAME)."),
                                    QStringLiteral("URL"));
  const QCommandLineOption scriptOption(QStringLiteral("script"), QStringLiteral("Run a scenario and quit."),
                                        QStringLiteral("FILE"));
  parser.addOptions({homeOption, dbOption, scriptOption});
  // Help, version and a faulty command line are answered without a screen: a GUI
  // application would need a display before it could say anything.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (!parser.parse(arguments) || parser.isSet(helpOption) || parser.isSet(versionOption) ||
      parser.isSet(QStringLiteral("help-all"))) {
    QCoreApplication core(argc, argv);
    parser.process(core);  // prints and exits
    return 2;
  }

  THostApplication app(argc, argv);
  THostApplication::setApplicationDisplayName(QStringLiteral("Velmora"));

  // The plug-in finds the station folder through VELMORA_HOME, so --home must be set
  // before it is loaded.
  QString home = parser.value(homeOption);
  if (home.isEmpty()) home = qEnvironmentVariable("VELMORA_HOME");
  if (home.isEmpty()) home = QCoreApplication::applicationDirPath();
  home = QDir(home).absolutePath();
  qputenv("VELMORA_HOME", QFile::encodeName(home));

  const bool scripted = parser.isSet(scriptOption);
  std::unique_ptr<TScriptRunner> runner;
  auto fatal = [&](const QString &message) {
    if (scripted) PrintLine(stdout, QStringLiteral("error: ") + message);
    else TMessageBoxService::Show(message, QStringLiteral("Velmora"), TMsgIcon::Error);
    return 1;
  };

  // A malformed script is refused before anything is opened.
  QList<TScriptRunner::TStep> steps;
  if (scripted) {
    QString problem;
    if (!TScriptRunner::Parse(parser.value(scriptOption), &steps, &problem)) {
      PrintLine(stderr, QStringLiteral("velmora-host: ") + problem);
      return 2;
    }
  }

  // Before anything of the station is read: a second host on the folder would share its
  // journal. A folder that is not there holds no station yet; the start says what is missing.
  std::unique_ptr<TStationLock> lock;
  try {
    if (QDir(home).exists()) lock = std::make_unique<TStationLock>(home);
  } catch (const Exception &e) {
    return fatal(e.Message());
  }

  TApplication application;
  TScreen screen;
  MakeCurrentApplication(&application);
  Screen = &screen;

  std::unique_ptr<TSqlServer> server;
  std::unique_ptr<THostMainForm> mainForm;
  TPluginLibrary plugin;
  try {
    // Read first: it refuses a velmora.ini that is no settings file, before a station meant
    // for another database opens the embedded default.
    TConnectionSettings connection = TConnectionSettings::Load(home);
    const TStationSettings settings = TStationSettings::Read(home + QStringLiteral("/velmora.ini"));
    if (parser.isSet(dbOption)) connection.Url = parser.value(dbOption);
    TStationServer *station = nullptr;
    if (connection.Url.trimmed().startsWith(QLatin1StringView("sqlite:"), Qt::CaseInsensitive)) {
      server = TRemoteServerFactory::Open(connection, home);
    } else {
      // A central server: the station works on without it from what it last read there.
      const QString address = connection.Url.trimmed();
      auto connect = [connection, home] { return TRemoteServerFactory::Open(connection, home); };
      std::unique_ptr<TSqlServer> central;
      try {
        central = connect();
      } catch (const Exception &) {
        if (!TStationCache::Exists(home, address)) throw;  // a new station has nothing to work from
      }
      auto owned = std::make_unique<TStationServer>(std::move(central), connect,
                                                    std::make_unique<TStationCache>(home, address),
                                                    StationReads(settings.Site), home, TSqlServer::TEngine::Postgres);
      station = owned.get();
      server = std::move(owned);
    }
    const QString database = DatabaseName(*server, connection);
    try {
      mainForm = std::make_unique<THostMainForm>(settings, server.get());
    } catch (const Exception &e) {
      if (station && !station->Online()) throw;
      throw Exception(StartupDatabaseError(*server, database, e.Message()));
    }
    if (station) {
      if (station->Online()) {
        try {
          station->Refresh();
        } catch (const Exception &e) {
          // The station works online; the cache keeps what it read before.
          PrintLine(stderr, QStringLiteral("velmora-host: ") + e.Message());
        }
      }
      station->StartRefreshing(TOfflineSettings::Read(home).RefreshMinutes);
      THostMainForm *form = mainForm.get();
      form->SetServerCheck([station] { return station->TryConnect(); });
      form->ShowStationState(station->StatusText());
      QObject::connect(station, &TStationServer::StateChanged, form,
                       [station, form](bool) { form->ShowStationState(station->StatusText()); });
    }
    // The windows expect these and never make them (a grid layout saved into a missing
    // WindowsIni would warn at every close).
    const QStringList created = CreateStationFolders(home);
    QString status = QStringLiteral("数据库：%1").arg(database);
    if (!created.isEmpty())
      status += QStringLiteral("；已在站点文件夹中创建 %1").arg(created.join(QStringLiteral("、")));
    for (const QString &warning : ExposedSecrets::StationWarnings(home)) {
      status += QStringLiteral("；") + warning;
      PrintLine(stderr, QStringLiteral("velmora-host: ") + warning);
    }
    mainForm->ShowStatus(status);
    application.SetMainForm(mainForm.get());
    MakeCurrentApplication(&application);
    if (scripted) {
      runner = std::make_unique<TScriptRunner>(mainForm.get());
      runner->SetSteps(steps);
      app.SetErrorSink([&runner](const QString &message) { runner->Print(QStringLiteral("error: ") + message); });
    }
    mainForm->ShowAsLastTime(home);
    if (const QString warning = mainForm->UnknownSiteWarning(); !warning.isEmpty())
      TMessageBoxService::Show(warning, QStringLiteral("Velmora"), TMsgIcon::Warning);
    plugin.Load(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELMORA_LIBRARY_NAME));
    mainForm->SetExec(plugin.Exec(), &application, &screen);
  } catch (const Exception &e) {
    return fatal(e.Message());
  }

  if (runner) runner->Start();
  const int status = app.exec();

  FreeWindows(application);
  // Their subwindows still hold the captions, texts that live in the plug-in.
  qDeleteAll(mainForm->findChildren<QMdiSubWindow *>());
  plugin.Unload();
  runner.reset();
  mainForm.reset();
  server.reset();
  return status;
}
