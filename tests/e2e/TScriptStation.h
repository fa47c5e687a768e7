#pragma once

// A station folder of its own for velmora-host scripts: settings, a layout folder and a
// database created by velmora-admin, on the embedded SQLite file or in a database of its own
// on the test PostgreSQL cluster.

#include "peers/PostgresPeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

enum class TScriptBackend { Sqlite, Postgres };

inline std::string ScriptBackendName(const ::testing::TestParamInfo<TScriptBackend> &info) {
  return info.param == TScriptBackend::Sqlite ? "Sqlite" : "Postgres";
}

class TScriptStation {
public:
  // `extraSettings`: more sections of velmora.ini; `peer`: the PostgreSQL fixture.
  explicit TScriptStation(TScriptBackend backend, const QString &extraSettings = {},
                          const QString &peer = QStringLiteral("postgres")) {
    EXPECT_TRUE(FDir.isValid());
    EXPECT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("WindowsIni")));
    QString database = QStringLiteral("URL=sqlite:station.db\n");
    if (backend == TScriptBackend::Postgres) {
      FPeer = TPostgresPeer::Load(peer);
      FDatabase = FPeer->CreateDatabase();
      database = QStringLiteral("URL=%1\nUser=%2\nPassword=%3\n")
                     .arg(FPeer->Url(FDatabase), FPeer->User, FPeer->Password);
    }
    FDatabaseSettings = backend == TScriptBackend::Sqlite
                            ? QStringLiteral("URL=sqlite:%1\n").arg(FDir.filePath(QStringLiteral("station.db")))
                            : database;
    QFile ini(FDir.filePath(QStringLiteral("velmora.ini")));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(
        QStringLiteral("[Database]\n%1\n[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=张三\n"
                       "EmployeeCode=0001\nUserType=1\nCompanyName=华南转运中心\n%2")
            .arg(database, extraSettings)
            .toUtf8());
    ini.close();
    Admin({QStringLiteral("init")});
  }
  ~TScriptStation() {
    // A throw from a destructor ends the whole test binary: report the failure instead (a
    // test that failed while its server was stopped must still show why).
    try {
      if (FPeer && !FDatabase.isEmpty()) FPeer->DropDatabase(FDatabase);
    } catch (const std::exception &e) {
      ADD_FAILURE() << "the station's database was not dropped: " << e.what();
    }
  }

  // Runs velmora-admin in the station; returns its standard output.
  QString Admin(const QStringList &args) {
    QProcess admin;
    admin.start(Bin("velmora-admin"), QStringList{QStringLiteral("--home"), FDir.path()} + args);
    EXPECT_TRUE(admin.waitForFinished(60000));
    EXPECT_EQ(admin.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString() << ": "
                                   << admin.readAllStandardError().toStdString();
    return QString::fromUtf8(admin.readAllStandardOutput());
  }
  void Sql(const QString &statement) { Admin({QStringLiteral("sql"), statement}); }
  // The station's own site in the site list, as a real station has it (the host warns about
  // a Site it cannot find there).
  void ListOwnSite() {
    Sql(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values "
                       "('510101', '广州天河站', '华南转运中心')"));
  }
  // The rows of a query, each a tab-separated line (the header left out).
  QStringList Query(const QString &statement) {
    QStringList lines = Admin({QStringLiteral("sql"), statement}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty()) lines.removeFirst();
    return lines;
  }

  // The lines velmora-host prints for `script`; a run that fails or hangs fails the test.
  QStringList Run(const QString &script) {
    const QString file = FDir.filePath(QStringLiteral("script.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    QProcess host;
    host.start(Bin("velmora-host"), {QStringLiteral("--home"), FDir.path(), QStringLiteral("--script"), file});
    if (!host.waitForFinished(120000)) {
      host.kill();
      host.waitForFinished();
      ADD_FAILURE() << "velmora-host did not finish";
      return {};
    }
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    return QString::fromUtf8(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QString Path() const { return FDir.path(); }
  // The database's settings lines of velmora.ini ("URL=...", and the login on PostgreSQL),
  // for another station on the same database.
  QString DatabaseSettings() const { return FDatabaseSettings; }

private:
  static QString Bin(const char *name) {
    return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
  }
  QTemporaryDir FDir;
  std::optional<TPostgresPeer> FPeer;
  QString FDatabase;
  QString FDatabaseSettings;
};

// The lines of each `dump` step of a grid titled `titles`, without their prefix: one list
// per dump, from its titles line to the next line that is no dump or the next such titles.
inline QList<QStringList> ScriptDumps(const QStringList &lines, const QString &titles) {
  QList<QStringList> dumps;
  bool inside = false;
  for (const QString &line : lines) {
    if (!line.startsWith(QLatin1String("dump: "))) {
      inside = false;
      continue;
    }
    const QString text = line.mid(6);
    if (text == titles) {
      dumps.append(QStringList());
      inside = true;
    }
    if (inside) dumps.last() << text;
  }
  return dumps;
}
