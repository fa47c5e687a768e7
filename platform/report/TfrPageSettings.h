#pragma once

#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <cmath>

// A paper by name, as the page setup offers it: its size held upright, in millimetres.
struct TfrPaper {
  const char *Name;
  double Width;
  double Height;
};
// B5 is the ISO sheet (176 × 250), the B series the national standard follows.
inline constexpr TfrPaper Papers[] = {{"A4", 210, 297}, {"A5", 148, 210}, {"B5", 176, 250}, {"Letter", 215.9, 279.4}};

// The paper of a report, in millimetres. Width and height are those of the sheet held
// upright; landscape turns it.
struct TfrPageSettings {
  double Width = 210;
  double Height = 297;
  bool Landscape = false;
  QMarginsF Margins{10, 10, 10, 10};

  QSizeF Size() const { return Landscape ? QSizeF(Height, Width) : QSizeF(Width, Height); }
  // The name of the paper of this size ("A4"), or empty for a size of its own. A template
  // keeps only the size, so the name is found again from it.
  QString PaperName() const { return PaperOf(QSizeF(Width, Height)); }
  // The same for a sheet either way up (a prepared page's size).
  static QString PaperOf(QSizeF mm) {
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.05; };
    for (const TfrPaper &paper : Papers)
      if ((near(paper.Width, mm.width()) && near(paper.Height, mm.height())) ||
          (near(paper.Width, mm.height()) && near(paper.Height, mm.width())))
        return QString::fromLatin1(paper.Name);
    return QString();
  }
  // Some paper is left inside the margins.
  bool MarginsFit() const {
    const QSizeF size = Size();
    return Margins.left() + Margins.right() < size.width() && Margins.top() + Margins.bottom() < size.height();
  }
  bool operator==(const TfrPageSettings &) const = default;
};
