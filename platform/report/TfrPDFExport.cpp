/*
 * Saves a prepared report as PDF by letting PaintPreparedPages draw on a QPdfWriter over an opened
 * file.
 */
#include "platform/report/TfrPDFExport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrPagedOutput.h"
#include "platform/report/TfrPreparedReport.h"

#include <QFile>
#include <QPdfWriter>

void TfrPDFExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Exception(CannotWrite(fileName, file.errorString()));
  {
    // The writer lives in an inner scope so that it is destroyed, its output finished, before the
    // file's error state is read.
    QPdfWriter writer(&file);
    writer.setResolution(Resolution);
    writer.setCreator(QStringLiteral("Velmora"));
    PaintPreparedPages(writer, report);
  }
  if (file.error() != QFileDevice::NoError) throw Exception(CannotWrite(fileName, file.errorString()));
}
