#pragma once

#include <QObject>

class TClientDataSetEx;
class TRemoteServer;

// The module-wide holder of the remote connection. `temp` is the design-time connection of
// every dataset: at run time there is none, so a dataset has no remote server until the
// host's connection is handed over by exec.
class Tdm_BasicData : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject *FRemoteServer READ RemoteServerObject)

public:
  explicit Tdm_BasicData(QObject *owner = nullptr);
  ~Tdm_BasicData() override;

  TRemoteServer *temp = nullptr;
  TClientDataSetEx *comm = nullptr;
  TClientDataSetEx *comm1 = nullptr;
  TClientDataSetEx *comm2 = nullptr;

  // The host's connection last passed to exec; windows created later take it.
  TRemoteServer *FRemoteServer = nullptr;

  // Stores `server` and points comm, comm1 and comm2 at it, unless it is already current.
  void SetRemoteServer(TRemoteServer *server);

private:
  QObject *RemoteServerObject() const;
};

extern Tdm_BasicData *dm_BasicData;
