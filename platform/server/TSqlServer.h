#pragma once

#include "platform/db/TRemoteServer.h"

// A remote server backed by an SQL engine of ours. The admin needs to know which engine it
// speaks to, because table definitions differ between engines while queries do not.
class TSqlServer : public TRemoteServer {
  Q_OBJECT

public:
  enum class TEngine { Sqlite, Postgres };

  using TRemoteServer::TRemoteServer;

  virtual TEngine Engine() const = 0;
};
