#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class TfrPreparedReport;

// An exporter the preview offers: it writes prepared pages to a file. Each exporter is a
// component of its own (frPDFExport, frTextExport, ...) that a data module creates and
// hands to its report. Export throws Exception with the file's name when it cannot write.
class TfrExportFilter : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  // What the preview's list shows ("PDF 文件") and the file name extension ("pdf").
  virtual QString Caption() const = 0;
  virtual QString Extension() const = 0;
  virtual void Export(const TfrPreparedReport &report, const QString &fileName) = 0;

protected:
  // The message for a file that cannot be written.
  static QString CannotWrite(const QString &fileName, const QString &reason);
  // Writes the whole file under a new name and renames it over the old one.
  static void WriteFile(const QString &fileName, const QByteArray &bytes);
};
