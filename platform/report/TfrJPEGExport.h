#pragma once

#include "platform/report/TfrExportFilter.h"

#include <QImage>
#include <QStringList>

struct TfrPreparedPage;

// One JPEG picture per page. A one-page report goes to the file named; longer ones to
// NAME_1.jpg, NAME_2.jpg, ... beside it.
class TfrJPEGExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("JPEG 图片"); }
  QString Extension() const override { return QStringLiteral("jpg"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;

  int Resolution = 150;  // dots per inch
  int Quality = 90;
  // The files a report of `pages` pages is written to.
  static QStringList FileNames(const QString &fileName, int pages);
  // The page as the pictures show it, `dotsPerMm` pixels a millimetre.
  static QImage RenderPage(const TfrPreparedPage &page, double dotsPerMm);
};
