#pragma once

#include "platform/report/TfrExportFilter.h"

// PDF through Qt's PDF writer: texts stay text (searchable, copyable), bar codes vectors.
class TfrPDFExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("PDF 文件"); }
  QString Extension() const override { return QStringLiteral("pdf"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;

  int Resolution = 600;  // dots per inch of the drawing
};
