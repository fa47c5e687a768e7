#pragma once

#include "platform/server/TConnectionSettings.h"
#include "platform/server/TSqlServer.h"

#include <memory>

// Opens the connection a URL names:
//   sqlite:PATH                     an SQLite file; a relative PATH is taken from baseFolder
//   postgresql://HOST[:PORT]/NAME   a PostgreSQL database (port 5432 when omitted)
// The login comes from the settings, never from the URL. An SQLite file is created only
// when the settings ask for it (CreateDatabase). Throws Exception on failure.
class TRemoteServerFactory {
public:
  // What a URL names, read without connecting to anything.
  struct TAddress {
    TSqlServer::TEngine Engine = TSqlServer::TEngine::Sqlite;
    QString File;  // SQLite: the file's full path
    QString Host;  // PostgreSQL
    int Port = 5432;
    QString Database;
  };
  // Throws Exception when the URL names no database of ours.
  static TAddress ParseAddress(const QString &url, const QString &baseFolder);

  static std::unique_ptr<TSqlServer> Open(const TConnectionSettings &settings, const QString &baseFolder);
};
