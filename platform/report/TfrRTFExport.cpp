/*
 * Builds the whole RTF document in memory and passes it to WriteFile at the end. A first pass over
 * the objects gathers fonts and colours, because their tables stand ahead of the text, which
 * refers to entries by number. A second pass writes a section for each page and places its objects
 * at absolute positions in twips. A font, or a valid text, frame or fill colour, that the second
 * pass uses must therefore be gathered in the first.
 */
#include "platform/report/TfrRTFExport.h"

#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPreparedReport.h"
#include "platform/report/TfrTextLayout.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

// There are 1440 twips to an inch: 210 mm gives 11905.5, rounded to 11906.
int Twips(double mm) { return qRound(mm * 1440.0 / 25.4); }

// The result is pure ASCII. Backslash and braces are RTF syntax and get a backslash; a carriage
// return is dropped, so CR LF makes one line break and not two.
QByteArray Escaped(const QString &text) {
  QByteArray out;
  for (QChar c : text) {
    const ushort u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += char(u);
    } else if (u == '\n') {
      out += "\\line ";
    } else if (u == '\r') {
    } else if (u < 0x80) {
      out += char(u);
    } else {
      out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
  }
  return out;
}

// Bar codes and pictures go in as PNG pictures drawn at 300 dots an inch.
QByteArray PictureOf(const TfrObject &o) {
  const double dotsPerMm = 300 / 25.4;
  // At least one pixel each way, since an image with a zero side is null and cannot be painted on.
  // A width of 25.4 mm gives 300 pixels.
  QImage image(QSize(std::max(1, qRound(o.Rect.width() * dotsPerMm)), std::max(1, qRound(o.Rect.height() * dotsPerMm))),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  TfrObject placed = o;
  // Moved to the origin so that it is drawn into the image and not at its place on the page.
  placed.Rect.moveTopLeft(QPointF());
  TfrPagePainter::PaintObject(painter, placed, dotsPerMm);
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // \picw and \pich give the pixels, the goal values the size in twips; the latter keep the
  // picture at the object's size whatever the resolution.
  return "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height()) +
         "\\picwgoal" + QByteArray::number(Twips(o.Rect.width())) + "\\pichgoal" +
         QByteArray::number(Twips(o.Rect.height())) + ' ' + png.toHex() + '}';
}

// Position is measured from the page's edges. The minus sign makes the height exact rather than a
// minimum, and the lower bound of 1 avoids 0, which would mean an automatic height.
QByteArray Frame(const TfrObject &o) {
  return "\\pvpg\\phpg\\posx" + QByteArray::number(Twips(o.Rect.left())) + "\\posy" +
         QByteArray::number(Twips(o.Rect.top())) + "\\absw" + QByteArray::number(std::max(1, Twips(o.Rect.width()))) +
         "\\absh-" + QByteArray::number(std::max(1, Twips(o.Rect.height())));
}

}  // namespace

void TfrRTFExport::Export(const TfrPreparedReport &report, const QString &fileName) {
  QStringList fonts;
  QList<QColor> colors{Qt::black};
  for (const TfrPreparedPage &page : report.Pages)
    for (const TfrObject &o : page.Objects) {
      if (!fonts.contains(o.Font.Name)) fonts << o.Font.Name;
      // An invalid colour is left out, so indexOf gives -1 for it later and the reference becomes
      // 0, the automatic colour.
      for (const QColor &c : {o.Font.Color, o.Frame.Color, o.Fill})
        if (c.isValid() && !colors.contains(c)) colors << c;
    }
  // \deff0 names font 0, so the table needs an entry even when the report has no objects.
  if (fonts.isEmpty()) fonts << TfrFont().Name;
  QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n{\\fonttbl";
  for (int f = 0; f < fonts.size(); ++f)
    out += "{\\f" + QByteArray::number(f) + "\\fnil\\fcharset134 " + Escaped(fonts[f]) + ";}";
  // The empty first entry is the automatic colour, number 0. That is why references add 1 to
  // indexOf: black, first in the list, is \cf1.
  out += "}\n{\\colortbl;";
  for (const QColor &c : colors)
    out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
           QByteArray::number(c.blue()) + ';';
  out += "}\n";
  for (int p = 0; p < report.Count(); ++p) {
    const TfrPreparedPage &page = report.Pages[size_t(p)];
    const QByteArray w = QByteArray::number(Twips(page.Size.width()));
    const QByteArray h = QByteArray::number(Twips(page.Size.height()));
    // The first page also sets the paper of the document. \sect goes only between pages, so no
    // empty section follows the last.
    if (p == 0) out += "\\paperw" + w + "\\paperh" + h + "\\margl0\\margr0\\margt0\\margb0\n";
    else out += "\\sect";
    out += "\\sectd\\sbkpage\\pgwsxn" + w + "\\pghsxn" + h + "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0";
    if (page.Size.width() > page.Size.height()) out += "\\lndscpsxn";
    out += '\n';
    for (const TfrObject &o : page.Objects) {
      switch (o.Type) {
        case TfrObjectType::Memo: {
          out += "{\\pard\\plain" + Frame(o);
          out += o.HAlign == TfrHAlign::Center ? "\\qc" : o.HAlign == TfrHAlign::Right ? "\\qr" : "\\ql";
          // A positioned paragraph has no vertical alignment of its own: space above its
          // lines puts them where the memo's alignment has them; under a top border, between
          // the border and the text, so the border stays at the memo's top.
          int offset = 0;
          if (o.VAlign != TfrVAlign::Top && !o.Text.isEmpty()) {
            // A memo 10 mm high with 4 mm of text has 6 mm free: 170 twips above when centred, 340
            // at the bottom. Text higher than its memo gives 0 and starts at the top.
            const double free = std::max(0.0, o.Rect.height() - TfrTextLayout::Break(o).Height());
            offset = Twips(o.VAlign == TfrVAlign::Center ? free / 2 : free);
          }
          const bool framed = o.Frame.Drawn();
          if (offset > 0 && !(framed && o.Frame.Top)) out += "\\sb" + QByteArray::number(offset);
          if (o.Fill.isValid()) out += "\\cbpat" + QByteArray::number(colors.indexOf(o.Fill) + 1);
          const QByteArray border = "\\brdrs\\brdrw" + QByteArray::number(std::max(1, Twips(o.Frame.Width))) +
                                    "\\brdrcf" + QByteArray::number(colors.indexOf(o.Frame.Color) + 1);
          if (framed && o.Frame.Left) out += "\\brdrl" + border;
          if (framed && o.Frame.Top) out += "\\brdrt" + border + (offset > 0 ? "\\brsp" + QByteArray::number(offset) : QByteArray());
          if (framed && o.Frame.Right) out += "\\brdrr" + border;
          if (framed && o.Frame.Bottom) out += "\\brdrb" + border;
          // \fs counts half points, so a size of 10.5 is written as 21.
          out += "\\f" + QByteArray::number(fonts.indexOf(o.Font.Name)) + "\\fs" +
                 QByteArray::number(qRound(o.Font.Size * 2)) + "\\cf" + QByteArray::number(colors.indexOf(o.Font.Color) + 1);
          if (o.Font.Bold) out += "\\b";
          if (o.Font.Italic) out += "\\i";
          if (o.Font.Underline) out += "\\ul";
          // The space ends the last control word and is not part of the text.
          out += ' ' + Escaped(o.Text) + "\\par}\n";
          break;
        }
        case TfrObjectType::Line:
        case TfrObjectType::Rectangle: {
          const QByteArray x = QByteArray::number(Twips(o.Rect.left())), y = QByteArray::number(Twips(o.Rect.top()));
          const QByteArray dx = QByteArray::number(Twips(o.Rect.width())), dy = QByteArray::number(Twips(o.Rect.height()));
          out += "{\\*\\do\\dobxpage\\dobypage\\dodhgt0";
          // A line runs from the top-left to the bottom-right corner of its rectangle; a width of
          // 0 makes it vertical. Its colour is written out in full, so the colour table does not
          // hold it.
          if (o.Type == TfrObjectType::Line) out += "\\dpline\\dpptx0\\dppty0\\dpptx" + dx + "\\dppty" + dy;
          else out += "\\dprect\\dpfillpat0";
          out += "\\dpx" + x + "\\dpy" + y + "\\dpxsize" + dx + "\\dpysize" + dy + "\\dplinew" +
                 QByteArray::number(Twips(o.LineWidth)) + "\\dplinecor" + QByteArray::number(o.LineColor.red()) +
                 "\\dplinecog" + QByteArray::number(o.LineColor.green()) + "\\dplinecob" +
                 QByteArray::number(o.LineColor.blue()) + "}\n";
          break;
        }
        case TfrObjectType::Picture:
        case TfrObjectType::Barcode:
          if (o.Type == TfrObjectType::Barcode && o.Text.isEmpty()) break;
          if (o.Type == TfrObjectType::Picture && o.Picture.isNull()) break;
          out += "{\\pard\\plain" + Frame(o) + ' ' + PictureOf(o) + "\\par}\n";
          break;
      }
    }
  }
  out += "}\n";
  WriteFile(fileName, out);
}
