#pragma once

#include "platform/report/TfrExportFilter.h"

// An HTML page (UTF-8) with one table per page, printed on the report's paper: one row per
// row of texts, one cell per column of the report, with the memo's alignment, boldness,
// frame, fill and vertical alignment.
class TfrHTMLTableExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("HTML 表格"); }
  QString Extension() const override { return QStringLiteral("html"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;
};
