#pragma once

#include "platform/server/TConnectionSettings.h"
#include "platform/server/TSqlServer.h"

#include <memory>

// Opens the connection a URL names:
//   sqlite:PATH                     an SQLite file; a relative PATH is taken from baseFolder
//   postgresql://HOST[:PORT]/NAME   a PostgreSQL database (port 5432 when omitted)
//   postgresql://A[:PORT],B[:PORT]/NAME[?target_session_attrs=read-write]
//                                   a primary and its standby: libpq tries them in turn
//                                   for the one that takes writes (read-write unless
//                                   any or primary is named)
//   postgresql://A[:PORT],B[:PORT]/NAME[?target_session_attrs=read-write]
//                                   a primary and its standby: the one that takes writes
//                                   (read-write unless another of any, primary is named)
// The login comes from the settings, never from the URL. An SQLite file is created only
// when the settings ask for it (CreateDatabase). Throws Exception on failure.
class TRemoteServerFactory {
public:
  // What a URL names, read without connecting to anything.
  struct TAddress {
    TSqlServer::TEngine Engine = TSqlServer::TEngine::Sqlite;
    QString File;  // SQLite: the file's full path
    QString Host;  // PostgreSQL: the first server named
    int Port = 5432;
    QString Database;
    // Every server named, the first included, when there are several; else empty.
    QStringList Hosts;
    QList<int> Ports;
    QString TargetSessionAttrs;  // libpq's; empty for its default
  };
  // Throws Exception when the URL names no database of ours.
  static TAddress ParseAddress(const QString &url, const QString &baseFolder);

  static std::unique_ptr<TSqlServer> Open(const TConnectionSettings &settings, const QString &baseFolder);
};
