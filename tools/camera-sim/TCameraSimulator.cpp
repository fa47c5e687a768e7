/*
 * Serves simulated camera pictures over HTTP on the local host, driven by socket signals and one
 * frame timer. Accept registers each connection in FClients, Read collects its bytes until a
 * request head is complete, and Answer checks method, login and path before it replies through
 * Send. A stream request instead marks the connection with its channel, and from then on Tick
 * writes it a picture at each interval. FClients holds the state of each connection, and an entry
 * can vanish when its socket closes, so it is looked up again after an answer.
 */
#include "TCameraSimulator.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

constexpr qint64 MaxQueuedStreamBytes = 4 << 20;  // a client this far behind skips frames
constexpr qsizetype MaxRequestBytes = 16 * 1024;

}  // namespace

TCameraSimulator::TCameraSimulator(TSimSettings settings, QObject *parent)
    : QObject(parent), FSettings(std::move(settings)),
      FAuth(FSettings.Auth, FSettings.User, FSettings.Password) {
  for (int channel = 1; channel <= FSettings.Channels; ++channel) {
    FSources.push_back(std::make_unique<TSimFrameSource>(channel, FSettings.FrameSize, FSettings.Quality));
    FSources.back()->SetPlate(FSettings.Plate);
  }
  connect(&FServer, &QTcpServer::newConnection, this, &TCameraSimulator::Accept);
  FTimer.setTimerType(Qt::PreciseTimer);
  // Whole milliseconds: 15 frames a second gives 1000 / 15 = 66. The lower bound of 1 avoids a
  // division by zero, so a rate of 0 ticks once a second.
  FTimer.setInterval(1000 / std::max(1, FSettings.Fps));
  connect(&FTimer, &QTimer::timeout, this, &TCameraSimulator::Tick);
}

bool TCameraSimulator::Listen() {
  // With port 0 the system picks a free port, which Port() then reports. The timer starts only
  // once listening has succeeded.
  if (!FServer.listen(QHostAddress::LocalHost, FSettings.Port))
    return false;
  FTimer.start();
  return true;
}

void TCameraSimulator::SetPlate(const QString &plate) {
  FSettings.Plate = plate;
  for (auto &source : FSources)
    source->SetPlate(plate);
}

// Channels count from 1 and the vector from 0, so channel 2 is element 1. A number outside the
// range gives nullptr, which Answer turns into a 404.
TSimFrameSource *TCameraSimulator::Source(int channel) {
  if (channel < 1 || channel > static_cast<int>(FSources.size()))
    return nullptr;
  return FSources[static_cast<size_t>(channel - 1)].get();
}

void TCameraSimulator::Accept() {
  while (QTcpSocket *socket = FServer.nextPendingConnection()) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FClients.insert(socket, TClient());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      // The entry goes before the socket, so Tick never meets a deleted one. Deletion is deferred
      // because the socket is still emitting this signal.
      FClients.remove(socket);
      socket->deleteLater();
    });
  }
}

void TCameraSimulator::Read(QTcpSocket *socket) {
  auto found = FClients.find(socket);
  if (found == FClients.end())
    return;
  TClient &client = *found;
  client.Input += socket->readAll();
  if (client.StreamChannel > 0) {
    client.Input.clear();  // a stream's client has nothing more to say
    return;
  }
  // Bytes that arrive during a delayed answer stay in Input, so answers go out in the order of
  // their requests.
  if (client.Busy)
    return;
  const qsizetype end = client.Input.indexOf("\r\n\r\n");
  if (end < 0) {
    // Limits a head that never ends: beyond 16384 bytes without a blank line, the connection is
    // closed.
    if (client.Input.size() > MaxRequestBytes)
      socket->disconnectFromHost();
    return;
  }
  const QByteArray head = client.Input.left(end);
  // Removes only this head and its blank line; what follows is kept as the start of the next
  // request.
  client.Input.remove(0, end + 4);
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
  if (request.size() != 3) {
    Send(socket, "400 Bad Request", "text/plain", "bad request\n", {}, true);
    return;
  }
  QByteArray authorization;
  // HTTP/1.0 closes by default and other versions stay open. A Connection header overrides this
  // either way, so HTTP/1.0 with "keep-alive" stays open.
  bool close = request[2] == "HTTP/1.0";
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
      continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "authorization")
      authorization = value;
    else if (name == "connection")
      close = value.toLower() == "close";
  }
  const QByteArray method = request[0];
  const QByteArray target = request[1];
  int delay = FSettings.SlowMs;
  // The extra delay applies only to a snapshot whose login is accepted. With SlowMs 200 and
  // SlowSnapshotMs 500, such a snapshot waits 700 ms and a refused one 200 ms.
  if (FSettings.SlowSnapshotMs > 0 && target.endsWith("/snapshot.jpg") && !FSettings.RefuseLogins &&
      FAuth.Accepts(method, target, authorization))
    delay += FSettings.SlowSnapshotMs;
  if (delay > 0) {
    client.Busy = true;
    // The client may disconnect and its socket be deleted during the wait; the guarded pointer
    // then becomes null and the answer is dropped.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(delay, this, [this, guarded, method, target, authorization, close] {
      if (!guarded || !FClients.contains(guarded.data()))
        return;
      FClients[guarded.data()].Busy = false;
      Answer(guarded.data(), method, target, authorization, close);
      // Requests already buffered raise no new readyRead, so Read has to be called again for them.
      // The entry is looked up afresh because Answer may have closed the connection.
      if (guarded && FClients.contains(guarded.data()) && !FClients[guarded.data()].Input.isEmpty())
        Read(guarded.data());
    });
    return;
  }
  Answer(socket, method, target, authorization, close);
  if (FClients.contains(socket) && !FClients[socket].Input.isEmpty() && FClients[socket].StreamChannel == 0)
    Read(socket);
}

void TCameraSimulator::Answer(QTcpSocket *socket, QByteArray method, QByteArray target,
                              QByteArray authorization, bool close) {
  if (method != "GET") {
    Send(socket, "405 Method Not Allowed", "text/plain", "GET only\n", "Allow: GET\r\n", close);
    return;
  }
  // The login is checked before the path, so an unknown path without valid credentials gets 401
  // and not 404.
  if (FSettings.RefuseLogins || !FAuth.Accepts(method, target, authorization)) {
    Send(socket, "401 Unauthorized", "text/plain", "unauthorized\n",
         "WWW-Authenticate: " + FAuth.Challenge() + "\r\n", close);
    return;
  }
  const QString path = QString::fromLatin1(target);
  if (path == QLatin1String("/device/info")) {
    const QByteArray body = "VELMORA-CAMERA-SIMULATOR\nchannels=" + QByteArray::number(FSettings.Channels) + "\n";
    Send(socket, "200 OK", "text/plain", body, {}, close);
    return;
  }
  static const QRegularExpression channelPath(QStringLiteral("^/channels/(\\d{1,3})/(snapshot\\.jpg|stream\\.mjpg|plate)$"));
  const QRegularExpressionMatch match = channelPath.match(path);
  // The pattern also lets through numbers such as 0 or 999; Source does the range check.
  TSimFrameSource *source = match.hasMatch() ? Source(match.captured(1).toInt()) : nullptr;
  if (source == nullptr) {
    Send(socket, "404 Not Found", "text/plain", "no such channel or path\n", {}, close);
    return;
  }
  if (match.captured(2) == QLatin1String("plate")) {
    // The plate of its last picture, as recognising cameras tell it; "" when none was read.
    QJsonObject plate{{QStringLiteral("number"), FSettings.Plate}, {QStringLiteral("channel"), match.captured(1).toInt()}};
    Send(socket, "200 OK", "application/json; charset=utf-8",
         QJsonDocument(QJsonObject{{QStringLiteral("plate"), plate}}).toJson(QJsonDocument::Compact), {}, close);
    return;
  }
  if (match.captured(2) == QLatin1String("snapshot.jpg")) {
    const QByteArray jpeg = source->Jpeg();
    // Content-Length is taken from the shortened data, so the HTTP answer is complete and only the
    // picture in it is broken.
    Send(socket, "200 OK", "image/jpeg", FSettings.BrokenSnapshots ? jpeg.left(jpeg.size() / 2) : jpeg,
         "Cache-Control: no-cache\r\n", close);
    return;
  }
  // From here on Read discards this client's input. Only the headers are sent now, without a
  // length since the stream has no set end; the first picture follows at the next Tick.
  FClients[socket].StreamChannel = match.captured(1).toInt();
  socket->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" + FSettings.Boundary +
                "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

void TCameraSimulator::Send(QTcpSocket *socket, const QByteArray &status, const QByteArray &type,
                            const QByteArray &body, const QByteArray &extraHeaders, bool close) {
  // The exact length lets a client on an open connection find the end of the body. Extra headers
  // must bring their own line ends.
  QByteArray answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders;
  if (close)
    answer += "Connection: close\r\n";
  answer += "\r\n";
  socket->write(answer);
  socket->write(body);
  if (close)
    socket->disconnectFromHost();
}

void TCameraSimulator::Tick() {
  // Each source advances once per tick, whether or not it is watched, so clients of one channel
  // get the same picture.
  for (auto &source : FSources)
    source->Advance();
  for (auto it = FClients.begin(); it != FClients.end(); ++it) {
    if (it->StreamChannel <= 0)
      continue;
    QTcpSocket *socket = it.key();
    // Skips the whole part, never a piece of it, so a slow client loses pictures but its stream
    // stays well formed.
    if (socket->bytesToWrite() > MaxQueuedStreamBytes)
      continue;
    const QByteArray &jpeg = Source(it->StreamChannel)->Jpeg();
    socket->write((FSettings.BareDelimiters ? FSettings.Boundary : "--" + FSettings.Boundary) + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                  QByteArray::number(jpeg.size()) + "\r\n\r\n");
    socket->write(jpeg);
    socket->write("\r\n");
  }
}
