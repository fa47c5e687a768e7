/*
 * Turns report objects into painter calls. PaintPage lays down the white sheet and passes the
 * objects in list order to PaintObject, so later ones cover earlier ones. PaintObject scales the
 * rectangle to pixels once and branches on the type; the helpers work in those pixels but still
 * need `dotsPerMm` for pens, fonts and padding. All share one painter, so memos, lines and
 * rectangles set their own pen before drawing.
 */
#include "platform/report/TfrPagePainter.h"

#include "platform/report/TfrBarcode.h"
#include "platform/report/TfrPreparedReport.h"
#include "platform/report/TfrTextLayout.h"

#include <QPainter>

namespace TfrPagePainter {

namespace {

QRectF Scaled(const QRectF &mm, double dotsPerMm, QPointF origin) {
  return QRectF(origin.x() + mm.x() * dotsPerMm, origin.y() + mm.y() * dotsPerMm, mm.width() * dotsPerMm,
                mm.height() * dotsPerMm);
}

// At least one pixel wide, so thin lines stay visible: 0.2 mm at 3 dots per mm would be 0.6. Flat
// caps end a line exactly at its end points.
QPen Pen(const QColor &color, double widthMm, double dotsPerMm) {
  QPen pen(color, std::max(1.0, widthMm * dotsPerMm));
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

int Alignment(const TfrObject &o) {
  int flags = 0;
  switch (o.HAlign) {
    case TfrHAlign::Left: flags |= Qt::AlignLeft; break;
    case TfrHAlign::Center: flags |= Qt::AlignHCenter; break;
    case TfrHAlign::Right: flags |= Qt::AlignRight; break;
  }
  switch (o.VAlign) {
    case TfrVAlign::Top: flags |= Qt::AlignTop; break;
    case TfrVAlign::Center: flags |= Qt::AlignVCenter; break;
    case TfrVAlign::Bottom: flags |= Qt::AlignBottom; break;
  }
  if (o.WordWrap) flags |= Qt::TextWordWrap;
  return flags;
}

// Text of several lines, each drawn in the height it was measured to take when the report
// was prepared: a device's own line heights are rounded to its pixels and, stacked, come out
// taller than the memo grown to hold them, which would cut its last line.
void PaintLines(QPainter &painter, const TfrObject &o, const QRectF &box, double dotsPerMm) {
  const TfrTextLayout::TLines lines = TfrTextLayout::Break(o);
  double top = box.top();
  // With a box 100 pixels high and lines taking 60, centred text starts 20 down and bottom text
  // 40.
  if (o.VAlign != TfrVAlign::Top) {
    const double free = box.height() - lines.Height() * dotsPerMm;
    top += o.VAlign == TfrVAlign::Center ? free / 2 : free;
  }
  // Word wrap is left out because Break has already split the text. A glyph may reach beyond its
  // own line, and the clip set below cuts only at the box.
  const int flags = (Alignment(o) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextDontClip;
  painter.save();
  painter.setClipRect(box, Qt::IntersectClip);
  double above = 0;
  for (size_t i = 0; i < lines.Bottoms.size(); ++i) {
    // Bottoms are running totals in millimetres: with 4 and 8, the second line fills 4 to 8.
    const QRectF line(box.left(), top + above * dotsPerMm, box.width(), (lines.Bottoms[i] - above) * dotsPerMm);
    painter.drawText(line, flags, lines.Lines[qsizetype(i)]);
    above = lines.Bottoms[i];
  }
  painter.restore();
}

void PaintMemo(QPainter &painter, const TfrObject &o, const QRectF &r, double dotsPerMm) {
  // Fill, then text, then frame, so that the frame stays on top.
  if (o.Fill.isValid()) painter.fillRect(r, o.Fill);
  if (!o.Text.isEmpty()) {
    painter.setFont(DeviceFont(o.Font, dotsPerMm));
    painter.setPen(o.Font.Color);
    // A little inner space, as the text of a framed cell needs.
    const double pad = TfrTextLayout::Padding * dotsPerMm;
    const QRectF box = r.adjusted(pad, 0, -pad, 0);
    if (o.Text.contains(QLatin1Char('\n'))) PaintLines(painter, o, box, dotsPerMm);
    else painter.drawText(box, Alignment(o), o.Text);
  }
  if (o.Frame.Drawn()) {
    painter.setPen(Pen(o.Frame.Color, o.Frame.Width, dotsPerMm));
    if (o.Frame.Left) painter.drawLine(r.topLeft(), r.bottomLeft());
    if (o.Frame.Top) painter.drawLine(r.topLeft(), r.topRight());
    if (o.Frame.Right) painter.drawLine(r.topRight(), r.bottomRight());
    if (o.Frame.Bottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
  }
}

}  // namespace

QFont DeviceFont(const TfrFont &f, double dotsPerMm) {
  QFont font(f.Name);
  // Sized in pixels, so the device's own resolution plays no part: 10 points are 3.53 mm, at 6
  // dots per mm 21 pixels. Qt does not accept a pixel size of 0, hence the minimum.
  font.setPixelSize(std::max(1, qRound(f.Size * 25.4 / 72.0 * dotsPerMm)));
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  return font;
}

void PaintObject(QPainter &painter, const TfrObject &o, double dotsPerMm, QPointF origin) {
  const QRectF r = Scaled(o.Rect, dotsPerMm, origin);
  switch (o.Type) {
    case TfrObjectType::Memo: PaintMemo(painter, o, r, dotsPerMm); break;
    case TfrObjectType::Line:
      painter.setPen(Pen(o.LineColor, o.LineWidth, dotsPerMm));
      painter.drawLine(r.topLeft(), r.bottomRight());
      break;
    case TfrObjectType::Rectangle:
      painter.setPen(Pen(o.LineColor, o.LineWidth, dotsPerMm));
      painter.setBrush(o.Fill.isValid() ? QBrush(o.Fill) : QBrush(Qt::NoBrush));
      painter.drawRect(r);
      // Cleared so that the fill does not carry over into shapes drawn later.
      painter.setBrush(Qt::NoBrush);
      break;
    case TfrObjectType::Picture:
      if (!o.Picture.isNull()) {
        QRectF target = r;
        if (o.KeepAspect) {
          // A 200 by 100 picture in a 50 by 50 box becomes 50 by 25 and is centred, with 12.5 free
          // above and below.
          const QSizeF size = QSizeF(o.Picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
          target = QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size);
        }
        painter.drawImage(target, o.Picture);
      }
      break;
    case TfrObjectType::Barcode:
      TfrBarcode::Paint(painter, r, o.Symbology, o.Text, o.ShowText, DeviceFont(o.Font, dotsPerMm));
      break;
  }
}

void PaintPage(QPainter &painter, const TfrPreparedPage &page, double dotsPerMm, QPointF origin) {
  painter.fillRect(Scaled(QRectF(QPointF(), page.Size), dotsPerMm, origin), Qt::white);
  for (const TfrObject &o : page.Objects) PaintObject(painter, o, dotsPerMm, origin);
}

}  // namespace TfrPagePainter
