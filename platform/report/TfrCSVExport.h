#pragma once

#include "platform/report/TfrExportFilter.h"

// Comma-separated values (UTF-8 with a byte-order mark, for spreadsheet programs): one line
// per row of texts, one field per column of the report, quoted as RFC 4180 has it. The scale
// narrows (above 1) or widens the tolerance within which texts share a row or a column.
class TfrCSVExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("CSV 文件"); }
  QString Extension() const override { return QStringLiteral("csv"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;

  double ScaleX = 1;
  double ScaleY = 1;
  QChar Delimiter = QLatin1Char(';');
};
