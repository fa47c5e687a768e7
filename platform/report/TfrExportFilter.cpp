#include "platform/report/TfrExportFilter.h"

#include <QDir>
#include <QFileInfo>

QString TfrExportFilter::CannotWrite(const QString &fileName, const QString &reason) {
  return QStringLiteral("文件\"%1\"无法写入：%2")
      .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason);
}
