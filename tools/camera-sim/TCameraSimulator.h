#pragma once

#include "TSimAuthenticator.h"
#include "TSimFrameSource.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <vector>

class QTcpSocket;

struct TSimSettings {
  quint16 Port = 0;
  int Channels = 2;
  int Fps = 15;
  QSize FrameSize{704, 576};
  int Quality = 80;
  TSimAuthenticator::TScheme Auth = TSimAuthenticator::TScheme::Digest;
  QByteArray User = QByteArrayLiteral("admin");
  QByteArray Password;
  int SlowMs = 0;             // every answer waits this long
  int SlowSnapshotMs = 0;     // and a granted snapshot this much longer
  bool RefuseLogins = false;  // every request is refused as unauthorised
  bool BrokenSnapshots = false;  // snapshots are cut off halfway: no end of picture
  QByteArray Boundary = QByteArrayLiteral("velmoraframe");  // the stream's boundary parameter
  bool BareDelimiters = false;  // delimiter lines are the parameter itself, not "--" + it
  QString Plate;  // the plate in its pictures, read by its recognition (/channels/N/plate); empty: none
};

// A network camera on 127.0.0.1: device information, a snapshot and an MJPEG stream per
// channel, behind Basic or Digest authentication, on HTTP/1.1 with keep-alive.
class TCameraSimulator : public QObject {
public:
  explicit TCameraSimulator(TSimSettings settings, QObject *parent = nullptr);

  bool Listen();
  quint16 Port() const { return FServer.serverPort(); }
  // The plate its recognition reads from now on, drawn in every channel's pictures.
  void SetPlate(const QString &plate);

private:
  struct TClient {
    QByteArray Input;
    bool Busy = false;     // an answer is being delayed
    int StreamChannel = 0;  // > 0 once the connection carries that channel's stream
  };

  void Accept();
  void Read(QTcpSocket *socket);
  void Answer(QTcpSocket *socket, QByteArray method, QByteArray target, QByteArray authorization,
              bool close);
  void Send(QTcpSocket *socket, const QByteArray &status, const QByteArray &type, const QByteArray &body,
            const QByteArray &extraHeaders, bool close);
  void Tick();
  TSimFrameSource *Source(int channel);

  TSimSettings FSettings;
  QTcpServer FServer;
  QTimer FTimer;
  TSimAuthenticator FAuth;
  std::vector<std::unique_ptr<TSimFrameSource>> FSources;
  QHash<QTcpSocket *, TClient> FClients;
};
