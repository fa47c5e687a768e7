#pragma once

#include <QString>

// [Offline] of velmora.ini in the station folder: how often the entry window looks whether
// the server answers again to send what waits, and how often the station cache is read anew
// while the server answers.
struct TOfflineSettings {
  static constexpr int kDefaultSendSeconds = 30;
  static constexpr int kDefaultRefreshMinutes = 10;

  int SendSeconds = kDefaultSendSeconds;        // [Offline] SendInterval
  int RefreshMinutes = kDefaultRefreshMinutes;  // [Offline] CacheRefresh

  // Missing, empty or not a positive whole number: the default.
  static TOfflineSettings Read(const QString &stationFolder);
};
