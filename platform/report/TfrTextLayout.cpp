#include "platform/report/TfrTextLayout.h"

#include "platform/report/TfrPagePainter.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

namespace TfrTextLayout {

namespace {
// Measured finer than any exporter draws, so no device's rounding of glyph widths makes a
// line that fitted here much wider there.
constexpr double DotsPerMm = 20;
// A line wider than the memo by less than this still fits: fonts hinted for a screen are a
// little wider than their outlines.
constexpr double Slack = 0.98;
}  // namespace

TLines Break(const TfrObject &memo) {
  TLines out;
  const QFont font = TfrPagePainter::DeviceFont(memo.Font, DotsPerMm);
  const double width = std::max(0.0, (memo.Rect.width() - 2 * Padding) * DotsPerMm * Slack);
  double y = 0;
  const QStringList paragraphs = memo.Text.split(QLatin1Char('\n'));
  for (const QString &paragraph : paragraphs) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(memo.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      QString text = paragraph.mid(line.textStart(), line.textLength());
      if (!memo.WordWrap && line.naturalTextWidth() > width) {
        // Cut where the memo's right edge is.
        const int end = line.xToCursor(width, QTextLine::CursorOnCharacter);
        text = paragraph.left(std::max(0, end));
        while (!text.isEmpty() && QFontMetricsF(font).horizontalAdvance(text) > width) text.chop(1);
        out.CutAtRight = true;
      }
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
      y += line.height() / DotsPerMm;
      out.Lines << text;
      out.Bottoms.push_back(y);
    }
    layout.endLayout();
  }
  return out;
}

namespace {
bool Shows(const TLines &lines, size_t i, double height) {
  const double top = i ? lines.Bottoms[i - 1] : 0;
  return top + 0.65 * (lines.Bottoms[i] - top) <= height + 1e-6;
}
}  // namespace

QString Fitting(const TLines &lines, double height) {
  QStringList kept;
  for (size_t i = 0; i < lines.Bottoms.size() && Shows(lines, i, height); ++i) kept << lines.Lines[qsizetype(i)];
  return kept.join(QLatin1Char('\n'));
}

namespace {

// A font's metrics at the measuring resolution, with the advances of the characters met so far.
struct TMetrics {
  TfrFont Font;
  QFontMetricsF Metrics;
  QHash<char16_t, double> Advances = {};

  // The sum of the characters' own advances; nothing for a text that shaping may lay out
  // otherwise than side by side (marks, surrogates, controls, right-to-left).
  std::optional<double> Estimate(const QString &text) {
    double width = 0;
    for (const QChar c : text) {
      if (c.isMark() || c.isSurrogate() || c.category() == QChar::Other_Control || c.direction() == QChar::DirR ||
          c.direction() == QChar::DirAL)
        return std::nullopt;
      auto advance = Advances.constFind(c.unicode());
      if (advance == Advances.cend()) advance = Advances.insert(c.unicode(), Metrics.horizontalAdvance(c));
      width += *advance;
    }
    return width;
  }
};

// Shaping may bring characters closer (kerning) or, rarely, push them apart a little: a text
// whose advances add up to this much less than the width fits without being shaped.
constexpr double EstimateMargin = 0.97;

}  // namespace

std::optional<QString> CutText(const TfrObject &memo) {
  if (memo.Text.isEmpty()) return std::nullopt;
  // Most memos hold one short line: that much is known from the font's metrics alone.
  static thread_local std::vector<TMetrics> cache;
  TMetrics *metrics = nullptr;
  for (TMetrics &m : cache)
    if (m.Font == memo.Font) metrics = &m;
  if (!metrics) {
    if (cache.size() > 32) cache.clear();
    cache.push_back(TMetrics{memo.Font, QFontMetricsF(TfrPagePainter::DeviceFont(memo.Font, DotsPerMm))});
    metrics = &cache.back();
  }
  const double width = std::max(0.0, (memo.Rect.width() - 2 * Padding) * DotsPerMm * Slack);
  if (!memo.Text.contains(QLatin1Char('\n')) && 0.65 * metrics->Metrics.height() / DotsPerMm <= memo.Rect.height() + 1e-6) {
    const std::optional<double> estimate = metrics->Estimate(memo.Text);
    if ((estimate && *estimate <= width * EstimateMargin) || metrics->Metrics.horizontalAdvance(memo.Text) <= width)
      return std::nullopt;
  }
  const TLines lines = Break(memo);
  if (!lines.CutAtRight && (lines.Bottoms.empty() || Shows(lines, lines.Bottoms.size() - 1, memo.Rect.height())))
    return std::nullopt;
  return Fitting(lines, memo.Rect.height());
}

}  // namespace TfrTextLayout
