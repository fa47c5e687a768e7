/*
 * Appends time-stamped lines to a text file in the station folder, opening it anew for each line
 * so that no handle stays open between writes.
 */
#include "station/TStationLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

TStationLog::TStationLog(const QString &stationFolder)
    : FFileName(QDir(stationFolder).filePath(QLatin1StringView(kFileName))) {}

void TStationLog::Write(const QString &line) const {
  QFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
  file.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + line + QLatin1Char('\n'))
                 .toUtf8());
}
