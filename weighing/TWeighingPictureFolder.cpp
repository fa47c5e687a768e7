#include "weighing/TWeighingPictureFolder.h"

#include "host/StationFolder.h"

#include <QStringList>

TWeighingPictureFolder::TWeighingPictureFolder(const QString &key, const QString &siteCode)
    : FMonth(key.left(6)), FDay(key.left(8)), FSite(siteCode) {}

QString TWeighingPictureFolder::Relative() const {
  return QStringLiteral("TruckPicture\\") + FMonth + QLatin1Char('\\') + FDay + QLatin1Char('\\') + FSite +
         QLatin1Char('\\');
}

QString TWeighingPictureFolder::Remote(const QString &baseDir) const {
  QStringList parts{baseDir.endsWith(QLatin1Char('/')) ? baseDir.chopped(1) : baseDir};
  for (const QString &segment : Relative().split(QLatin1Char('\\'), Qt::SkipEmptyParts)) parts << segment;
  return parts.join(QLatin1Char('/'));
}

QString TWeighingPictureFolder::StoredPath(const QString &computerId, const QString &fileName) const {
  // Kept as the records have always held it, an empty site code as an empty segment.
  return computerId + QLatin1Char('\\') + Relative() + fileName;
}

QString TWeighingPictureFolder::Backup() const {
  // The station path folds the empty segment of an empty site code away.
  return StationPath(QStringLiteral("TruckPicture\\BAK\\") + Relative().mid(QStringLiteral("TruckPicture\\").size()));
}
