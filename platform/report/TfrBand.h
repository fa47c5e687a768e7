#pragma once

#include "platform/report/TfrObject.h"

#include <QString>

#include <vector>

// Report title: once, on top of the first page. Page header and footer: on every page; one
// that grows with its memos takes that much more of the page (a quarter of it at most).
// Master data: once for each record of the linked dataset (once when none is linked).
// Group header: before the first record of each group, a group being the run of records for
// which its condition gives the same text; the group headers nest in the order they stand.
// Group footer: after the last record of its group (the group header it names, or the
// innermost header not yet closed by a footer listed before it).
// Report summary: once, after the last record.
enum class TfrBandType { ReportTitle, PageHeader, MasterData, PageFooter, ReportSummary, GroupHeader, GroupFooter };

struct TfrBand {
  TfrBandType Type = TfrBandType::MasterData;
  QString Name;
  double Height = 10;  // mm
  // Master data: each record after the first on a page of its own; group header: each group
  // after the first on a new page.
  bool StartNewPage = false;
  std::vector<TfrObject> Objects;
  // Group header: the expression whose text makes the groups ("[CENTER_SITE]").
  QString Condition = QString();
  // Group header: printed again on top of each page its group goes on to.
  bool RepeatOnNewPage = false;
  // Group footer: the name of the group header it closes; empty pairs it by position.
  QString Group = QString();
  // A band grown taller than the rest of its page: split there and go on at the top of the
  // next page; otherwise it moves to the next page whole (split only when taller than a page).
  bool AllowSplit = false;

  bool operator==(const TfrBand &) const = default;
};
