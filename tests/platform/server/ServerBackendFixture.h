#pragma once

#include "peers/PostgresPeer.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "tools/admin/TServerSchema.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

enum class TBackendKind { Sqlite, Postgres };

inline std::string BackendName(const testing::TestParamInfo<TBackendKind> &info) {
  return info.param == TBackendKind::Sqlite ? "Sqlite" : "Postgres";
}

// A fresh, initialised database per test: an SQLite file in a temporary station folder, or
// a database of its own in the fixture's PostgreSQL cluster.
class ServerBackendFixture {
protected:
  // `schemaVersion` stops the schema at an earlier version, to write rows as they were
  // written before a later step.
  void OpenBackend(TBackendKind kind, int schemaVersion = TServerSchema::LatestVersion()) {
    FKind = kind;
    ASSERT_TRUE(FHome.isValid());
    if (kind == TBackendKind::Sqlite) {
      FSettings.Url = QStringLiteral("sqlite:") + FHome.filePath(QStringLiteral("station.db"));
      FSettings.CreateDatabase = true;
    } else {
      FPeer = TPostgresPeer::Load();
      FDatabase = FPeer->CreateDatabase();
      FSettings.Url = FPeer->Url(FDatabase);
      FSettings.User = FPeer->User;
      FSettings.Password = FPeer->Password;
    }
    FServer = Connect();
    TServerSchema::Migrate(*FServer, schemaVersion);
  }

  void CloseBackend() {
    FServer.reset();
    if (FPeer && !FDatabase.isEmpty()) FPeer->DropDatabase(FDatabase);
  }

  std::unique_ptr<TSqlServer> Connect() const { return TRemoteServerFactory::Open(FSettings, FHome.path()); }

  std::unique_ptr<TClientDataSetEx> OpenDataSet(const QString &sql, TRemoteServer *server = nullptr) {
    auto ds = std::make_unique<TClientDataSetEx>();
    ds->SetRemoteServer(server ? server : FServer.get());
    ds->SetCommandText(sql);
    ds->Open();
    return ds;
  }

  qint64 Count(const QString &where = QString()) {
    return FServer->Open(QStringLiteral("select count(*) from TAB_VELMORA_MANAGER ") + where)
        .Rows.at(0).at(0).toLongLong();
  }

  TBackendKind FKind = TBackendKind::Sqlite;
  QTemporaryDir FHome;
  TConnectionSettings FSettings;
  std::optional<TPostgresPeer> FPeer;
  QString FDatabase;
  std::unique_ptr<TSqlServer> FServer;
};
