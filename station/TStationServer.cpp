#include "station/TStationServer.h"

#include "platform/base/Exception.h"

namespace {

// How long an offline station waits before it tries the server again: the calls of one save
// (the clock, the key, the send) try once, not each.
constexpr qint64 kRetryMs = 2000;

QString Stamp(const QDateTime &time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

TStationServer::TStationServer(std::unique_ptr<TSqlServer> central, TConnect connect,
                               std::unique_ptr<TStationCache> cache, const QStringList &reads,
                               const QString &stationFolder, TEngine engine, QObject *parent)
    : TSqlServer(parent), FCentral(std::move(central)), FConnect(std::move(connect)), FCache(std::move(cache)),
      FReads(reads), FLog(stationFolder), FEngine(engine) {
  if (!FCentral) {
    FOfflineSince = QDateTime::currentDateTime();
    FLastTry = FOfflineSince;
    FLog.Write(QStringLiteral("离线开始：启动时无法连接数据库服务器，使用站点缓存（读取于 %1）")
                   .arg(Stamp(FCache->OldestRead())));
  }
  QObject::connect(&FRefreshTimer, &QTimer::timeout, this, [this] {
    try {
      if (FCentral)
        Refresh();
      else
        TryConnect();
    } catch (const Exception &) {
      // The next tick tries again; the cache keeps its last answers.
    }
  });
}

TStationServer::~TStationServer() = default;

QString TStationServer::OfflineText() { return QStringLiteral("离线：无法连接数据库服务器，称重记录保存在本机"); }

QString TStationServer::StatusText() const {
  if (Online()) return {};
  return OfflineText() + QStringLiteral("（站点缓存读取于 %1）").arg(Stamp(FCache->OldestRead()));
}

void TStationServer::StartRefreshing(int minutes) {
  FRefreshTimer.start(int(qMin<qint64>(qint64(minutes) * 60000, 24LL * 3600 * 1000)));
}

bool TStationServer::TryConnect() {
  if (FCentral) return true;
  const QDateTime now = QDateTime::currentDateTime();
  if (FLastTry.isValid() && FLastTry.msecsTo(now) < kRetryMs) return false;
  FLastTry = now;
  try {
    FCentral = FConnect();
  } catch (const Exception &e) {
    FLastFailure = e.Message();
    return false;
  }
  FLog.Write(QStringLiteral("恢复连接：离线时段 从 %1 到 %2").arg(Stamp(FOfflineSince), Stamp(QDateTime::currentDateTime())));
  FOfflineSince = {};
  FLastFailure.clear();
  try {
    Refresh();
  } catch (const Exception &) {
    // Gone again, or a read the server refuses: the cache keeps its last answers.
  }
  if (FCentral) Q_EMIT StateChanged(true);
  return FCentral != nullptr;
}

void TStationServer::GoOffline() {
  if (!FCentral) return;
  FCentral.reset();
  FOfflineSince = QDateTime::currentDateTime();
  FLastTry = FOfflineSince;
  FLog.Write(QStringLiteral("离线开始：%1").arg(FLastFailure));
  Q_EMIT StateChanged(false);
}

void TStationServer::FailOffline() const {
  throw Exception(FLastFailure.isEmpty() ? OfflineText() : OfflineText() + QLatin1Char('\n') + FLastFailure);
}

void TStationServer::Refresh() {
  if (!FCentral) FailOffline();
  for (const QString &read : FReads) {
    TDataPacket packet;
    try {
      packet = FCentral->Open(read);
    } catch (const Exception &e) {
      // A server that still tells the time is there: the read itself is refused.
      try {
        FCentral->ServerDateTime();
      } catch (const Exception &) {
        FLastFailure = e.Message();
        GoOffline();
      }
      throw;
    }
    FCache->Store(read, packet);
  }
}

TDataPacket TStationServer::Open(const QString &commandText) {
  const bool stationRead = FReads.contains(commandText);
  if (FCentral || TryConnect()) {
    try {
      TDataPacket packet = FCentral->Open(commandText);
      if (stationRead) {
        try {
          FCache->Store(commandText, packet);
        } catch (const Exception &) {
          // A cache that takes no writes keeps its older answer; the read itself succeeded.
        }
      }
      return packet;
    } catch (const Exception &e) {
      // A station read that worked before fails now: the server is away.
      if (!stationRead || !FCache->Find(commandText)) throw;
      FLastFailure = e.Message();
      GoOffline();
    }
  }
  if (stationRead)
    if (std::optional<TDataPacket> cached = FCache->Find(commandText)) return std::move(*cached);
  FailOffline();
}

TDataPacket TStationServer::OpenColumns(const QString &commandText) {
  // The station's reads are kept in the cache as rows; the others come by column as the
  // server reads them.
  if (FReads.contains(commandText)) return TSqlServer::OpenColumns(commandText);
  if (!FCentral && !TryConnect()) FailOffline();
  return FCentral->OpenColumns(commandText);
}

void TStationServer::ApplyUpdates(const TDelta &delta) {
  if (!FCentral && !TryConnect()) FailOffline();
  FCentral->ApplyUpdates(delta);
}

qint64 TStationServer::Execute(const QString &commandText) {
  if (!FCentral && !TryConnect()) FailOffline();
  return FCentral->Execute(commandText);
}

QDateTime TStationServer::ServerDateTime() {
  if (!FCentral && !TryConnect()) FailOffline();
  try {
    return FCentral->ServerDateTime();
  } catch (const Exception &e) {
    FLastFailure = e.Message();
    GoOffline();
    throw;
  }
}
