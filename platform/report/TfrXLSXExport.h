#pragma once

#include "platform/report/TfrExportFilter.h"

// An Excel workbook through libxlsxwriter: one sheet, the rows of every page one after the
// other, one cell per text in its report column. A cell is a number only where its memo shows
// a number field (with the field's display format); every other text, digits or not (a bar
// code 012340, an 18-digit weighing key, a telephone number), stays a text as shown.
// A memo's frame gives the cell's borders, and the sheet prints on the report's paper where
// Excel has it by name (A4, A5, Letter) and the same way up; alignment, fill colour, font
// colour, name, size and style are not carried over.
class TfrXLSXExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("Excel 文件"); }
  QString Extension() const override { return QStringLiteral("xlsx"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;
};
