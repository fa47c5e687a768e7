/*
 * Turns a text into bar rectangles with zint and draws them scaled into a target rectangle. Paint
 * asks Encode for the symbol, and Encode answers from one shared cache, calling EncodeNow only on
 * a miss. Errors travel inside TSymbol rather than as exceptions, so a failed encoding is cached
 * like a good one and Paint draws its message in place of the bars.
 */
#include "platform/report/TfrBarcode.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>

#include <zint.h>

namespace TfrBarcode {

namespace {

struct TKey {
  int Symbology;
  QString Text;
  bool operator==(const TKey &) const = default;
};
// Equal keys must hash equally, so it mixes just the two fields that operator== compares.
size_t qHash(const TKey &key, size_t seed = 0) { return ::qHash(key.Text, seed) ^ size_t(key.Symbology); }

TSymbol EncodeNow(int symbology, const QString &text) {
  TSymbol result;
  // No error and no bars; Paint returns earlier for empty text, so it never divides by this unset
  // Size.
  if (text.isEmpty()) return result;
  zint_symbol *symbol = ZBarcode_Create();
  symbol->symbology = symbology;
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = 0;
  // Readers want a quiet zone of ten modules on each side of a linear code.
  symbol->whitespace_width = 10;
  // Chinese text goes as UTF-8 where the symbology can say so; readers guess otherwise.
  const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (!latin1 && ZBarcode_Cap(symbology, ZINT_CAP_ECI)) symbol->eci = 26;
  const QByteArray bytes = text.toUtf8();
  const int status = ZBarcode_Encode_and_Buffer_Vector(
      symbol, reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), 0);
  // Statuses below ZINT_ERROR are warnings: the symbol is still usable and is kept.
  if (status >= ZINT_ERROR) {
    result.Error = QString::fromUtf8(symbol->errtxt);
  } else if (symbol->vector) {
    result.Size = QSizeF(symbol->vector->width, symbol->vector->height);
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
      if (r->colour <= 0 || r->colour == 7) result.Bars.emplace_back(r->x, r->y, r->width, r->height);
    // zint gives a circle's centre, so half the diameter comes off: centre 10, 10 with diameter 4
    // gives a 4 by 4 square at 8, 8.
    for (const zint_vector_circle *c = symbol->vector->circles; c; c = c->next)
      if (!c->colour) result.Bars.emplace_back(c->x - c->diameter / 2, c->y - c->diameter / 2, c->diameter, c->diameter);
    result.TwoDimensional = symbol->rows > 1;
  }
  // Frees the vector and errtxt too, so what the result needs is copied out before this.
  ZBarcode_Delete(symbol);
  return result;
}

}  // namespace

const TSymbol &Encode(int symbology, const QString &text) {
  static QCache<TKey, TSymbol> cache(512);
  const TKey key{symbology, text};
  if (TSymbol *found = cache.object(key)) return *found;
  auto *symbol = new TSymbol(EncodeNow(symbology, text));
  cache.insert(key, symbol);
  // The cache owns the symbol and deletes it on eviction, so the reference holds only until later
  // calls with other keys push it out.
  return *cache.object(key);
}

const std::vector<TSymbologyName> &Symbologies() {
  static const std::vector<TSymbologyName> names{
      {BARCODE_CODE128, "Code 128"},   {BARCODE_CODE39, "Code 39"},         {BARCODE_EANX, "EAN-13"},
      {BARCODE_C25INTER, "Interleaved 2 of 5"}, {BARCODE_QRCODE, "QR Code"},
      {BARCODE_DATAMATRIX, "Data Matrix"}, {BARCODE_PDF417, "PDF417"}};
  return names;
}

bool IsValidSymbology(int symbology) { return ZBarcode_ValidID(symbology) != 0; }

void Paint(QPainter &painter, const QRectF &rect, int symbology, const QString &text, bool showText,
           const QFont &font) {
  if (text.isEmpty() || rect.isEmpty()) return;
  const TSymbol &symbol = Encode(symbology, text);
  painter.save();
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const double textHeight = showText || !symbol.Error.isEmpty() ? metrics.height() : 0;
  if (!symbol.Error.isEmpty()) {
    painter.setPen(Qt::red);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, symbol.Error);
    painter.restore();
    return;
  }
  QRectF bars(rect.left(), rect.top(), rect.width(), std::max(0.0, rect.height() - textHeight));
  double sx = bars.width() / symbol.Size.width();
  double sy = bars.height() / symbol.Size.height();
  QPointF origin = bars.topLeft();
  // One scale for both axes: a 50 by 50 symbol in a 100 by 28 area gets 0.56, not 2, and starts 36
  // from the left edge.
  if (symbol.TwoDimensional) {
    sx = sy = std::min(sx, sy);
    origin.rx() += (bars.width() - symbol.Size.width() * sx) / 2;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (const QRectF &bar : symbol.Bars)
    painter.drawRect(QRectF(origin.x() + bar.x() * sx, origin.y() + bar.y() * sy, bar.width() * sx, bar.height() * sy));
  if (showText) {
    painter.setPen(Qt::black);
    painter.drawText(QRectF(rect.left(), bars.bottom(), rect.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                     text);
  }
  painter.restore();
}

}  // namespace TfrBarcode
