#pragma once

#include "platform/report/TfrObject.h"

#include <QSizeF>
#include <QString>

#include <vector>

// One prepared page: its paper size and its objects with their texts resolved, placed on
// the page (millimetres from its top-left corner).
struct TfrPreparedPage {
  QSizeF Size;
  std::vector<TfrObject> Objects;
};

// The pages a report prepared: what the preview shows and the exporters write. Saved and
// loaded as JSON ("format": "velmora-prepared-report").
class TfrPreparedReport {
public:
  static constexpr int Version = 1;

  std::vector<TfrPreparedPage> Pages;

  int Count() const { return int(Pages.size()); }
  bool IsEmpty() const { return Pages.empty(); }
  void Clear() { Pages.clear(); }

  // The first page at or after `fromPage` (from 0) holding `text` in a memo, or -1; the
  // search wraps past the last page. Letter case is ignored.
  int FindText(const QString &text, int fromPage) const;

  // Throw Exception naming the file.
  void SaveToFile(const QString &fileName) const;
  static TfrPreparedReport LoadFromFile(const QString &fileName);
};
