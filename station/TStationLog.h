#pragma once

#include <QString>

// "StationLog.txt" in the station folder: one line per offline period and per send made
// while records waited, so that what the station did without its server can be read later.
// Writing it never fails a weighing: a line that cannot be written is lost.
class TStationLog {
public:
  explicit TStationLog(const QString &stationFolder);

  static constexpr const char *kFileName = "StationLog.txt";

  // Appends `line` after the time it is written.
  void Write(const QString &line) const;
  const QString &FileName() const { return FFileName; }

private:
  QString FFileName;
};
