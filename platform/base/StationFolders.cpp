/*
 * Holds the list of station subfolders and creates those that are missing; both functions work
 * from the one static list.
 */
#include "platform/base/StationFolders.h"

#include "platform/base/Exception.h"

#include <QDir>
#include <QFileInfo>

const QStringList &StationFixedFolders() {
  static const QStringList folders = {QStringLiteral("WindowsIni"), QStringLiteral("Scan"), QStringLiteral("Report"),
                                      QStringLiteral("TruckPicture/UNPUT"), QStringLiteral("TruckPicture/BAK")};
  return folders;
}

QStringList CreateStationFolders(const QString &stationFolder) {
  QStringList created;
  const QDir station(stationFolder);
  for (const QString &folder : StationFixedFolders()) {
    const QString path = station.filePath(folder);
    if (QFileInfo(path).isDir()) continue;
    // mkpath also makes missing parents, such as TruckPicture for TruckPicture/BAK. On failure the
    // folders made earlier stay, so a repeated call skips them.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
      throw Exception(QStringLiteral("无法创建站点文件夹 %1").arg(QDir::toNativeSeparators(path)));
    created << folder;
  }
  return created;
}
