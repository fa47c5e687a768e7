#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

// What a report object is. Positions and sizes are in millimetres: relative to the band's
// top-left corner in a template, to the page's top-left corner in a prepared page.
enum class TfrObjectType { Memo, Line, Rectangle, Picture, Barcode };

enum class TfrHAlign { Left, Center, Right };
enum class TfrVAlign { Top, Center, Bottom };

struct TfrFont {
  QString Name = QStringLiteral("WenQuanYi Micro Hei");  // its PDF text reads back as the characters written
  double Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  QColor Color = Qt::black;

  bool operator==(const TfrFont &) const = default;
};

// The sides of a memo's frame; a width of 0 draws no frame.
struct TfrFrame {
  bool Left = false, Top = false, Right = false, Bottom = false;
  double Width = 0.2;  // mm
  QColor Color = Qt::black;

  bool Any() const { return Left || Top || Right || Bottom; }
  // What every exporter draws: the sides chosen, unless the width is 0.
  bool Drawn() const { return Any() && Width > 0; }
  bool operator==(const TfrFrame &) const = default;
};

struct TfrObject {
  TfrObjectType Type = TfrObjectType::Memo;
  QString Name;
  QRectF Rect;  // mm

  // Memo: text with [FIELD], [PAGE#] and [TOTALPAGES]; Barcode: the expression whose value
  // is encoded; Picture: empty, or the expression giving the file its picture is read from
  // when the report is prepared (a file that is missing or no picture leaves it empty). In a
  // prepared page, the resolved text.
  QString Text;
  // In a prepared page, a memo that shows one number field alone also carries its value and
  // the field's display format (FieldFormat notation), so that a workbook gets a number; any
  // other text, digits or not, stays a text.
  std::optional<double> Number;
  QString NumberFormat;
  TfrFont Font;
  TfrHAlign HAlign = TfrHAlign::Left;
  TfrVAlign VAlign = TfrVAlign::Top;
  bool WordWrap = true;
  TfrFrame Frame;
  QColor Fill;  // invalid: transparent

  // Line and rectangle: the pen. A line runs from the rectangle's top-left corner to its
  // bottom-right one (height 0: horizontal, width 0: vertical).
  double LineWidth = 0.3;  // mm
  QColor LineColor = Qt::black;

  QImage Picture;
  bool KeepAspect = true;

  int Symbology = 20;  // zint's number; 20 is Code 128
  bool ShowText = true;  // human-readable text under the bars

  // Memo: the format its numbers and date-times are shown in (FieldFormat notation, e.g.
  // "#,##0.00"); empty: each field's own.
  QString DisplayFormat = QString();
  // Memo: grows downwards to hold all its text (its band grows with it); otherwise the text
  // is cut at the memo's edges, and only what shows is kept.
  bool AutoHeight = false;

  bool operator==(const TfrObject &) const = default;
};
