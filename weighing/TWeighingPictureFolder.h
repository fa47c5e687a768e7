#pragma once

#include <QString>

// The folder of one weighing's pictures: "TruckPicture\", the month (the key's first 6
// characters), the day (its first 8) and the site code. The picture server, the path stored
// in the record and the station's backup all use this one folder, so that a picture's copies
// and its recorded path always agree.
class TWeighingPictureFolder {
public:
  TWeighingPictureFolder(const QString &key, const QString &siteCode);

  // "TruckPicture\YYYYMM\YYYYMMDD\SITE\", as the server's folders are made from it segment by
  // segment (an empty site code is an empty segment there, and skipped).
  QString Relative() const;
  // The same folder below the server's base directory, written with "/" as the server takes it.
  QString Remote(const QString &baseDir) const;
  // The path stored in PIC_PATH1 or PIC_PATH2: the picture computer's id, the folder, the name.
  QString StoredPath(const QString &computerId, const QString &fileName) const;
  // The folder of the backup copies in the station folder, "TruckPicture/BAK/YYYYMM/YYYYMMDD/SITE/".
  QString Backup() const;

private:
  QString FMonth, FDay, FSite;
};
