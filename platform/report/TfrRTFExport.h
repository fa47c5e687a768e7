#pragma once

#include "platform/report/TfrExportFilter.h"

// Rich text: each page a section of its paper size, each memo a paragraph framed at its
// place with its font, frame sides and colour, vertical alignment and fill (rich text shades
// the paragraph's lines, not the whole frame), lines and rectangles as drawing objects, bar
// codes and pictures as PNG pictures.
class TfrRTFExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("RTF 文件"); }
  QString Extension() const override { return QStringLiteral("rtf"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;
};
