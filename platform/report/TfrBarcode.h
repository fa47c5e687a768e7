#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

// Bar codes through zint: the symbol's bars come from zint as rectangles and are scaled
// into the object's rectangle; the human-readable text is drawn below by us, in the
// object's font, so it is real text in a PDF.
namespace TfrBarcode {

struct TSymbol {
  QString Error;              // zint's complaint; empty when encoded
  std::vector<QRectF> Bars;   // in zint's units, quiet zones included
  QSizeF Size;                // the whole symbol in zint's units
  bool TwoDimensional = false;  // keeps its aspect ratio when scaled
};

// Encoded once per symbology and text (a small cache: passes repeat few codes per page).
const TSymbol &Encode(int symbology, const QString &text);

// The symbologies offered by the designer: zint's number and a name.
struct TSymbologyName {
  int Number;
  const char *Name;
};
const std::vector<TSymbologyName> &Symbologies();
bool IsValidSymbology(int symbology);

// Paints into `rect` (device units); `font` is already sized for the device.
void Paint(QPainter &painter, const QRectF &rect, int symbology, const QString &text, bool showText,
           const QFont &font);

}  // namespace TfrBarcode
