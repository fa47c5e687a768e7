#pragma once

#include "platform/server/TSqlServer.h"

#include <QString>
#include <QStringList>

// The server tables, their indexes and, on PostgreSQL, the Oracle functions the windows'
// SQL calls. Versioned in VELMORA_SCHEMA_VERSION; each step runs once, in one transaction.
class TServerSchema {
public:
  static int LatestVersion();

  // The version recorded in the database, 0 for a database never initialised.
  static int CurrentVersion(TSqlServer &server);

  // Brings the database to the latest version; running it again changes nothing.
  // Returns the versions it applied. Throws Exception with the server's message.
  // `upTo` stops at an earlier version (to test a step against the data before it).
  static QList<int> Migrate(TSqlServer &server, int upTo = LatestVersion());
};
