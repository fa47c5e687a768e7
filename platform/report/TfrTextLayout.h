#pragma once

#include "platform/report/TfrObject.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Where a memo's text breaks into lines at its width, measured once when the report is
// prepared so that every exporter shows the same lines: with word wrap, Latin words break
// at spaces (a word wider than the memo anywhere) and CJK text between any two characters;
// without it, each line of the text is cut at the memo's right edge.
namespace TfrTextLayout {

struct TLines {
  QStringList Lines;
  std::vector<double> Bottoms;  // mm below the memo's top, one per line
  bool CutAtRight = false;  // without word wrap, a line went past the memo's right edge
  double Height() const { return Bottoms.empty() ? 0 : Bottoms.back(); }
};

// The inner space the painter keeps on the left and right of a memo's text, in mm.
constexpr double Padding = 0.5;

TLines Break(const TfrObject &memo);
// The lines that show within `height` mm (a line shows when most of it does), joined by
// line breaks.
QString Fitting(const TLines &lines, double height);
// The text a memo of fixed size shows when it cannot show all of its text; nothing when
// it shows it all.
std::optional<QString> CutText(const TfrObject &memo);

}  // namespace TfrTextLayout
