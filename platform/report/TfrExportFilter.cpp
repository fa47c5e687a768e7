/*
 * Gives exporters one way to save their bytes and to word a failure.
 */
#include "platform/report/TfrExportFilter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/base/Exception.h"

QString TfrExportFilter::CannotWrite(const QString &fileName, const QString &reason) {
  return QStringLiteral("文件\"%1\"无法写入：%2")
      .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason);
}

void TfrExportFilter::WriteFile(const QString &fileName, const QByteArray &bytes) {
  QSaveFile file(fileName);
  // The steps stop at the first failure, and until commit the old file is still whole.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
    throw Exception(CannotWrite(fileName, file.errorString()));
}
