#pragma once

#include <QMarginsF>
#include <QSizeF>

// The paper of a report, in millimetres. Width and height are those of the sheet held
// upright; landscape turns it.
struct TfrPageSettings {
  double Width = 210;
  double Height = 297;
  bool Landscape = false;
  QMarginsF Margins{10, 10, 10, 10};

  QSizeF Size() const { return Landscape ? QSizeF(Height, Width) : QSizeF(Width, Height); }
  bool operator==(const TfrPageSettings &) const = default;
};
