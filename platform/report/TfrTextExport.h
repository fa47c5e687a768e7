#pragma once

#include "platform/report/TfrExportFilter.h"

// Plain text (UTF-8): every memo at its place on a character grid of 2.5 mm by 4.23 mm
// (ten characters an inch, six lines an inch) times the scale; a Chinese character takes two
// columns. Pages end with a form feed.
class TfrTextExport : public TfrExportFilter {
  Q_OBJECT

public:
  using TfrExportFilter::TfrExportFilter;
  QString Caption() const override { return QStringLiteral("文本文件"); }
  QString Extension() const override { return QStringLiteral("txt"); }
  void Export(const TfrPreparedReport &report, const QString &fileName) override;

  double ScaleX = 1;
  double ScaleY = 1;
};
