#pragma once

#include "platform/db/TDataPacket.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct sqlite3;

// "StationCache.db" in the station folder: the rows of the station's reads (TStationReads)
// as the server last answered them, each with the time it was read, for the server named
// by one address. Replaced read by read, each in its own transaction, so a crash leaves the
// last whole answer of every read.
class TStationCache {
public:
  static constexpr const char *kFileName = "StationCache.db";

  // Opens (creating when missing) the cache of `stationFolder` for the server at `address`;
  // reads stored for another address are dropped. Throws Exception when it cannot.
  TStationCache(const QString &stationFolder, const QString &address);
  ~TStationCache();
  TStationCache(const TStationCache &) = delete;
  TStationCache &operator=(const TStationCache &) = delete;

  // True when the cache file exists and holds reads of `address` (a start offline is possible).
  static bool Exists(const QString &stationFolder, const QString &address);

  void Store(const QString &commandText, const TDataPacket &packet);
  // The stored answer to exactly this text.
  std::optional<TDataPacket> Find(const QString &commandText) const;
  // When the oldest stored read was made; invalid when nothing is stored.
  QDateTime OldestRead() const;
  const QString &FileName() const { return FFileName; }

private:
  void Open(const QString &address);
  void Run(const char *sql) const;
  [[noreturn]] void Fail(const QString &what) const;

  QString FFileName;
  sqlite3 *FDb = nullptr;
};
