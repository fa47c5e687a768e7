#pragma once

#include <QString>

// One velmora-host per station folder: two on one folder would share its journal, each
// sending the other's weighings. The lock is an flock on "velmora-host.lock" in the folder,
// held for the life of the object; the system lets it go when the process ends, however it
// ends, so a crashed host never leaves a stale lock. The file names the holder's process.
class TStationLock {
public:
  // Throws Exception when another process holds the folder (naming the folder and that
  // process) or when the lock file cannot be made (with the reason).
  explicit TStationLock(const QString &folder);
  ~TStationLock();
  TStationLock(const TStationLock &) = delete;
  TStationLock &operator=(const TStationLock &) = delete;

  static QString FileName(const QString &folder);

private:
  int FFd = -1;
};
