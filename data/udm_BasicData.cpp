/*
 * Gives the module three datasets that share one connection: the constructor makes them with
 * `temp`, which is null by then, and SetRemoteServer later moves them together.
 */
#include "data/udm_BasicData.h"

#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TRemoteServer.h"

Tdm_BasicData *dm_BasicData = nullptr;

Tdm_BasicData::Tdm_BasicData(QObject *owner) : QObject(owner) {
  setObjectName(QStringLiteral("dm_BasicData"));
  auto make = [this](const char *name) {
    auto *dataSet = new TClientDataSetEx(this);
    dataSet->setObjectName(QLatin1String(name));
    dataSet->SetRemoteServer(temp);
    return dataSet;
  };
  comm = make("comm");
  comm1 = make("comm1");
  comm2 = make("comm2");
}

Tdm_BasicData::~Tdm_BasicData() = default;

void Tdm_BasicData::SetRemoteServer(TRemoteServer *server) {
  // FRemoteServer starts out null like `temp`, so passing null before a first server changes
  // nothing.
  if (server == FRemoteServer) return;
  FRemoteServer = server;
  comm->SetRemoteServer(server);
  comm1->SetRemoteServer(server);
  comm2->SetRemoteServer(server);
}

QObject *Tdm_BasicData::RemoteServerObject() const { return FRemoteServer; }
