#pragma once

#include "platform/report/TfrObject.h"

#include <QString>

#include <vector>

// Report title: once, on top of the first page. Page header and footer: on every page.
// Master data: once for each record of the linked dataset (once when none is linked).
// Report summary: once, after the last record.
enum class TfrBandType { ReportTitle, PageHeader, MasterData, PageFooter, ReportSummary };

struct TfrBand {
  TfrBandType Type = TfrBandType::MasterData;
  QString Name;
  double Height = 10;  // mm
  bool StartNewPage = false;  // master data: each record after the first on a page of its own
  std::vector<TfrObject> Objects;

  bool operator==(const TfrBand &) const = default;
};
