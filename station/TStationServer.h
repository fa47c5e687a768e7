#pragma once

#include "platform/server/TSqlServer.h"
#include "station/TStationCache.h"
#include "station/TStationLog.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// The station's connection: the central server while it answers, the station cache while it
// does not. Online, every call goes to the server, and the station's reads are stored in the
// cache as they are answered. Offline (started without the server, or a station read or the
// server's clock failing), the station's reads are answered from the cache and everything
// else fails saying the station is offline; each call tries the server again first (at most
// every few seconds), so the first one after its return goes to it. The log records each
// offline period.
class TStationServer final : public TSqlServer {
  Q_OBJECT

public:
  using TConnect = std::function<std::unique_ptr<TSqlServer>()>;

  // `central` may be null (the server did not answer at the start); `connect` opens it anew.
  TStationServer(std::unique_ptr<TSqlServer> central, TConnect connect, std::unique_ptr<TStationCache> cache,
                 const QStringList &reads, const QString &stationFolder, TEngine engine, QObject *parent = nullptr);
  ~TStationServer() override;

  // The status line's words for a station without its server.
  static QString OfflineText();

  TDataPacket Open(const QString &commandText) override;
  TDataPacket OpenColumns(const QString &commandText) override;
  void ApplyUpdates(const TDelta &delta) override;
  qint64 Execute(const QString &commandText) override;
  QDateTime ServerDateTime() override;
  TEngine Engine() const override { return FEngine; }

  bool Online() const { return FCentral != nullptr; }
  // Offline: tries the server when the last try is old enough; true when it answers now.
  bool TryConnect();
  // Reads every station read from the server into the cache; throws Exception (and the
  // station goes offline when it cannot reach the server) on failure.
  void Refresh();
  // Refreshes the cache every `minutes` while running; a failed refresh waits for the next.
  void StartRefreshing(int minutes);
  // The server, when it answers; null offline. For tests and the admin.
  TSqlServer *Central() const { return FCentral.get(); }
  const TStationCache &Cache() const { return *FCache; }
  // The line the host shows for the state the station is in.
  QString StatusText() const;

Q_SIGNALS:
  // Online or offline changed.
  void StateChanged(bool online);

private:
  void GoOffline();
  [[noreturn]] void FailOffline() const;

  std::unique_ptr<TSqlServer> FCentral;
  TConnect FConnect;
  std::unique_ptr<TStationCache> FCache;
  QStringList FReads;
  TStationLog FLog;
  TEngine FEngine;
  QDateTime FOfflineSince;  // invalid while online
  QDateTime FLastTry;
  QString FLastFailure;  // the server's words at the last try
  QTimer FRefreshTimer;
};
