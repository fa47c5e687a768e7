#include "platform/report/TfrPrepare.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/report/TfrExpression.h"
#include "platform/report/TfrTextLayout.h"

#include <QFileInfo>
#include <QImage>

#include <optional>

namespace {

struct TRange {
  int From = 0, To = 0;
};

class TLayout {
public:
  TLayout(const TfrTemplate &report, const TClientDataSet *dataSet)
      : FReport(report), FDataSet(dataSet && dataSet->Active() ? dataSet : nullptr) {
    for (const TfrBand &band : report.Bands) {
      std::vector<std::optional<TfrExpression>> texts;
      for (const TfrObject &o : band.Objects) {
        if (o.Type != TfrObjectType::Memo && o.Type != TfrObjectType::Barcode &&
            (o.Type != TfrObjectType::Picture || o.Text.isEmpty())) {
          texts.emplace_back();
          continue;
        }
        try {
          texts.emplace_back(std::in_place, o.Text, FDataSet, o.DisplayFormat);
        } catch (const Exception &e) {
          throw Exception(QStringLiteral("对象\"%1\"：%2").arg(o.Name, e.Message()));
        }
      }
      FTexts.push_back(std::move(texts));
      bool grows = false;
      for (const TfrObject &o : band.Objects) grows = grows || (o.Type == TfrObjectType::Memo && o.AutoHeight);
      FGrows.push_back(grows);
      if (IsPageBand(band)) FPageBandsGrow = FPageBandsGrow || grows;
    }
    FRows = FDataSet ? FDataSet->RowCount() : 1;
    MakeGroups();
    const QSizeF size = report.Page.Size();
    FTop = report.Page.Margins.top();
    FBottom = size.height() - report.Page.Margins.bottom();
  }

  // One pass; with `out` nullptr it only counts the pages.
  int Run(TfrPreparedReport *out, int totalPages) {
    FOut = out;
    FTotal = totalPages;
    FPage = 0;
    FRow = 0;
    FNextRow = 0;
    FOpen = 0;
    FLine = 0;
    StartPage();
    const int levels = int(FGroups.size());
    bool first = true;
    for (int row = 0; row < FRows; ++row) {
      const int change = row == 0 || levels == 0 ? 0 : FChange[size_t(row)];
      if (row > 0 && change < levels) CloseGroups(change);
      FRow = row;
      if (change < levels) OpenGroups(change);
      FLine = levels == 0 ? row + 1 : change < levels ? 1 : FLine + 1;
      const int from = levels == 0 ? 0 : FGroups.back().Start;
      ForBands(TfrBandType::MasterData, [this, &first, from, row](size_t b) {
        const TfrBand &band = FReport.Bands[b];
        if (band.StartNewPage && !first) NewPage();
        // A total in the record's own band runs from its group's first record to itself.
        Flow(b, {from, row + 1});
        first = false;
      });
      FNextRow = row + 1;
    }
    if (FRows > 0) CloseGroups(0);
    ForBands(TfrBandType::ReportSummary, [this](size_t b) {
      Flow(b, {0, FRows});
    });
    EndPage();
    return FPage;
  }

private:
  struct TGroup {
    size_t Header = 0;
    std::optional<size_t> Footer;
    int Start = 0, End = 0;  // the records of the group being printed
  };

  template <typename F> void ForBands(TfrBandType type, F &&f) {
    for (size_t b = 0; b < FReport.Bands.size(); ++b)
      if (FReport.Bands[b].Type == type) f(b);
  }

  // The group headers nest in the order they stand; each footer closes the header it names
  // or else the innermost one still without a footer.
  void MakeGroups() {
    for (size_t b = 0; b < FReport.Bands.size(); ++b)
      if (FReport.Bands[b].Type == TfrBandType::GroupHeader) FGroups.push_back(TGroup{b, std::nullopt, 0, 0});
    for (size_t b = 0; b < FReport.Bands.size(); ++b) {
      const TfrBand &band = FReport.Bands[b];
      if (band.Type != TfrBandType::GroupFooter) continue;
      TGroup *pair = nullptr;
      if (!band.Group.isEmpty()) {
        for (TGroup &g : FGroups)
          if (FReport.Bands[g.Header].Name.compare(band.Group, Qt::CaseInsensitive) == 0) pair = &g;
        if (!pair) throw Exception(QStringLiteral("区段\"%1\"：没有名为\"%2\"的分组页眉").arg(band.Name, band.Group));
      } else {
        for (auto g = FGroups.rbegin(); g != FGroups.rend() && !pair; ++g)
          if (!g->Footer) pair = &*g;
        if (!pair) throw Exception(QStringLiteral("区段\"%1\"：没有与之配对的分组页眉").arg(band.Name));
      }
      if (pair->Footer)
        throw Exception(QStringLiteral("区段\"%1\"：分组页眉\"%2\"已有分组页脚").arg(band.Name, FReport.Bands[pair->Header].Name));
      pair->Footer = b;
    }
    if (FGroups.empty()) return;
    // For each record, the outermost group it starts (the number of groups: none).
    std::vector<TfrExpression> conditions;
    for (const TGroup &g : FGroups) {
      const TfrBand &band = FReport.Bands[g.Header];
      try {
        conditions.emplace_back(band.Condition, FDataSet);
      } catch (const Exception &e) {
        throw Exception(QStringLiteral("区段\"%1\"：%2").arg(band.Name, e.Message()));
      }
    }
    FChange.assign(size_t(FRows), int(FGroups.size()));
    std::vector<QString> previous(FGroups.size());
    for (int row = 0; row < FRows; ++row) {
      TfrEvalContext context;
      context.Row = row;
      for (size_t level = 0; level < conditions.size(); ++level) {
        QString key = conditions[level].Evaluate(context);
        if (row > 0 && key != previous[level] && FChange[size_t(row)] == int(FGroups.size())) FChange[size_t(row)] = int(level);
        previous[level] = std::move(key);
      }
      if (row == 0) FChange[0] = 0;
    }
  }

  void OpenGroups(int level) {
    for (int i = level; i < int(FGroups.size()); ++i) {
      TGroup &g = FGroups[size_t(i)];
      g.Start = FRow;
      g.End = FRow + 1;
      while (g.End < FRows && FChange[size_t(g.End)] > i) ++g.End;
      const TfrBand &band = FReport.Bands[g.Header];
      FOpen = i;  // a page begun for this header repeats only the outer ones
      if (band.StartNewPage && FRow > 0 && FBody) NewPage();
      Flow(g.Header, {g.Start, g.End});
      FOpen = i + 1;
    }
  }

  void CloseGroups(int level) {
    for (int i = int(FGroups.size()) - 1; i >= level; --i) {
      const TGroup &g = FGroups[size_t(i)];
      if (g.Footer) {
        Flow(*g.Footer, {g.Start, g.End});
      }
      FOpen = i;
    }
  }

  // A band taller than the page still goes on a page of its own rather than nowhere.
  bool Fits(double height) const { return !FBody || FY + height <= FBottom - FFooterHeight + 1e-6; }

  void StartPage() {
    ++FPage;
    FY = FTop;
    FBody = false;
    FPageFirst = FNextRow;
    if (FOut) {
      FOut->Pages.push_back(TfrPreparedPage{FReport.Page.Size(), {}});
      // The first pass counted them: no growth slack stays in the pages kept.
      if (size_t(FPage) <= FCounts.size()) FOut->Pages.back().Objects.reserve(FCounts[size_t(FPage) - 1]);
    } else {
      FCounts.push_back(0);
    }
    // The report title stands above the first page's header.
    if (FPage == 1) ForBands(TfrBandType::ReportTitle, [this](size_t b) { Place(b, true, {0, FRows}); });
    // A page header's totals are those of its page, known from the first pass.
    const TRange page = size_t(FPage) <= FPageRows.size() ? FPageRows[size_t(FPage) - 1] : TRange{FPageFirst, FPageFirst};
    MeasurePageBands(page);
    ForBands(TfrBandType::PageHeader, [this, page](size_t b) { PlacePageBand(b, page); });
    for (int i = 0; i < FOpen; ++i) {
      const TGroup &g = FGroups[size_t(i)];
      if (FReport.Bands[g.Header].RepeatOnNewPage) Place(g.Header, false, {g.Start, g.End});
    }
  }

  void EndPage() {
    FY = FBottom - FFooterHeight;
    ForBands(TfrBandType::PageFooter, [this](size_t b) { PlacePageBand(b, {FPageFirst, FNextRow}); });
    if (!FOut) FPageRows.push_back({FPageFirst, FNextRow});
  }

  void NewPage() {
    EndPage();
    StartPage();
  }

  static bool IsPageBand(const TfrBand &band) {
    return band.Type == TfrBandType::PageHeader || band.Type == TfrBandType::PageFooter;
  }

  // The heights of this page's headers and footers, and the room the footers leave the body.
  // A header or footer that grows is measured when the first pass begins its page (its
  // totals then over no records, [TOTALPAGES] 0) and keeps that height in the second, so the
  // pages break where they were counted; it grows to a quarter of the page at most.
  void MeasurePageBands(TRange page) {
    const size_t p = size_t(FPage) - 1;
    if (!FPageBandsGrow) {
      FPageHeights.clear();
      for (const TfrBand &band : FReport.Bands) FPageHeights.push_back(band.Height);
    } else if (FOut && p < FMeasured.size()) {
      FPageHeights = FMeasured[p];
    } else {
      FPageHeights.assign(FReport.Bands.size(), 0);
      const double most = (FBottom - FTop) / 4;
      for (size_t b = 0; b < FReport.Bands.size(); ++b) {
        const TfrBand &band = FReport.Bands[b];
        FPageHeights[b] = band.Height;
        if (IsPageBand(band) && FGrows[b])
          FPageHeights[b] = std::max(band.Height, std::min(Height(band.Height, Build(b, page)), most));
      }
      if (!FOut) FMeasured.push_back(FPageHeights);
    }
    FFooterHeight = 0;
    ForBands(TfrBandType::PageFooter, [this](size_t b) { FFooterHeight += FPageHeights[b]; });
  }

  // A page header or footer in the height measured for its page; what a text grown longer
  // since needs beyond it is left out, as a fixed memo cuts its text.
  void PlacePageBand(size_t b, TRange totals) {
    if (!FGrows[b]) {
      Place(b, false, totals);
      return;
    }
    std::vector<TPiece> pieces = Build(b, totals);
    if (Height(0, pieces) > FPageHeights[b] + 1e-6) Split(pieces, FPageHeights[b]);
    Emit(pieces);
    FY += FPageHeights[b];
  }

  // A band of the body: on this page if it fits, else moved to the next page whole or split.
  void Flow(size_t b, TRange totals) {
    const TfrBand &band = FReport.Bands[b];
    if (!FGrows[b]) {
      if (!Fits(band.Height)) NewPage();
      Place(b, true, totals);
      return;
    }
    std::vector<TPiece> pieces = Build(b, totals);
    double height = Height(band.Height, pieces);
    for (;;) {
      const double room = FBottom - FFooterHeight - FY;
      if (!FBody || height <= room + 1e-6) {
        // Taller than a whole page: it cannot move, so it splits.
        if (height <= room + 1e-6) break;
      } else if (!band.AllowSplit && height <= FBottom - FFooterHeight - FTop + 1e-6) {
        NewPage();
        continue;
      }
      std::vector<TPiece> rest = Split(pieces, room);
      Emit(pieces);
      FY += room;
      FBody = true;
      NewPage();
      pieces = std::move(rest);
      height = Height(0, pieces);
    }
    Emit(pieces);
    FY += height;
    FBody = true;
  }

  void Place(size_t b, bool body, TRange totals) {
    const TfrBand &band = FReport.Bands[b];
    if (FGrows[b]) {
      // Title and repeated headers grow but do not move.
      std::vector<TPiece> pieces = Build(b, totals);
      Emit(pieces);
      FY += Height(band.Height, pieces);
      FBody = FBody || body;
      return;
    }
    if (FOut) {
      std::vector<TfrObject> &objects = FOut->Pages.back().Objects;
      const QPointF at(FReport.Page.Margins.left(), FY);
      TfrEvalContext context{FRow, FPage, FTotal, FLine, totals.From, totals.To};
      for (size_t i = 0; i < band.Objects.size(); ++i) {
        TfrObject o = band.Objects[i];
        o.Rect.translate(at);
        if (const auto &text = FTexts[b][i]) {
          o.Text = text->Evaluate(context);
          if (o.Type == TfrObjectType::Memo) {
            if ((o.Number = text->NumberAt(context))) o.NumberFormat = text->NumberFormat();
            Cut(o);
          }
          if (o.Type == TfrObjectType::Picture) LoadPicture(o);
        }
        objects.push_back(std::move(o));
      }
    } else {
      FCounts.back() += band.Objects.size();
    }
    FY += band.Height;
    FBody = FBody || body;
  }

  // An object of a growing band, relative to the band's top; a memo with its lines.
  struct TPiece {
    TfrObject Object;
    std::optional<TfrTextLayout::TLines> Lines;
    size_t Band = 0, Index = 0;  // where it comes from in the template
  };

  std::vector<TPiece> Build(size_t b, TRange totals) {
    const TfrBand &band = FReport.Bands[b];
    std::vector<TPiece> pieces;
    TfrEvalContext context{FRow, FPage, FTotal, FLine, totals.From, totals.To};
    for (size_t i = 0; i < band.Objects.size(); ++i) {
      TPiece piece{band.Objects[i], std::nullopt, b, i};
      TfrObject &o = piece.Object;
      // The first pass needs only what sizes the band.
      const bool sizes = o.Type == TfrObjectType::Memo && o.AutoHeight;
      if (const auto &text = FTexts[b][i]; text && (FOut || sizes)) {
        o.Text = text->Evaluate(context);
        if (o.Type == TfrObjectType::Memo && (o.Number = text->NumberAt(context))) o.NumberFormat = text->NumberFormat();
      }
      if (sizes) {
        piece.Lines = TfrTextLayout::Break(o);
        o.Rect.setHeight(std::max(o.Rect.height(), piece.Lines->Height()));
      }
      pieces.push_back(std::move(piece));
    }
    return pieces;
  }

  static double Height(double least, const std::vector<TPiece> &pieces) {
    double height = least;
    for (const TPiece &p : pieces) height = std::max(height, p.Object.Rect.bottom());
    return height;
  }

  // Cuts the pieces at `room` mm: what lies above stays in `pieces`, the rest is returned
  // moved up by `room`. A memo keeps the lines that fit; a frame is drawn on both parts.
  static std::vector<TPiece> Split(std::vector<TPiece> &pieces, double room) {
    std::vector<TPiece> above, rest;
    for (TPiece &p : pieces) {
      QRectF &r = p.Object.Rect;
      if (r.bottom() <= room + 1e-6) {
        above.push_back(std::move(p));
        continue;
      }
      if (r.top() >= room - 1e-6) {
        r.translate(0, -room);
        rest.push_back(std::move(p));
        continue;
      }
      TPiece lower = p;
      if (p.Lines) {
        // The lines that fit stay; the others start at the top of the next page.
        const TfrTextLayout::TLines &lines = *p.Lines;
        size_t kept = 0;
        while (kept < lines.Bottoms.size() && r.top() + lines.Bottoms[kept] <= room + 1e-6) ++kept;
        const double used = kept ? lines.Bottoms[kept - 1] : 0;
        TfrTextLayout::TLines upper, remaining;
        for (size_t i = 0; i < lines.Bottoms.size(); ++i) {
          TfrTextLayout::TLines &to = i < kept ? upper : remaining;
          to.Lines << lines.Lines[qsizetype(i)];
          to.Bottoms.push_back(i < kept ? lines.Bottoms[i] : lines.Bottoms[i] - used);
        }
        p.Lines = std::move(upper);
        lower.Lines = std::move(remaining);
        lower.Object.Rect = QRectF(r.left(), 0, r.width(), std::max(r.bottom() - room, lower.Lines->Height()));
        r.setBottom(room);
        p.Object.Number.reset();  // a number cut in two is a text on each page
        lower.Object.Number.reset();
        if (!p.Lines->Lines.isEmpty()) above.push_back(std::move(p));
        rest.push_back(std::move(lower));
      } else if (p.Object.Type == TfrObjectType::Rectangle || p.Object.Type == TfrObjectType::Line) {
        lower.Object.Rect = QRectF(r.left(), 0, r.width(), r.bottom() - room);
        r.setBottom(room);
        above.push_back(std::move(p));
        rest.push_back(std::move(lower));
      } else {
        // A picture or a bar code is not cut: it goes on whole at the top of the next page.
        lower.Object.Rect.moveTop(0);
        rest.push_back(std::move(lower));
      }
    }
    pieces = std::move(above);
    return rest;
  }

  void Emit(std::vector<TPiece> &pieces) {
    if (!FOut) {
      FCounts.back() += pieces.size();
      return;
    }
    std::vector<TfrObject> &objects = FOut->Pages.back().Objects;
    const QPointF at(FReport.Page.Margins.left(), FY);
    for (TPiece &p : pieces) {
      TfrObject o = p.Object;
      o.Rect.translate(at);
      if (p.Lines) o.Text = p.Lines->Lines.join(QLatin1Char('\n'));
      else if (o.Type == TfrObjectType::Memo) Cut(o);
      else if (o.Type == TfrObjectType::Picture && FTexts[p.Band][p.Index]) LoadPicture(o);
      objects.push_back(std::move(o));
    }
  }

  // A fixed memo keeps the part of its text that shows, so that no exporter writes text the
  // page does not show.
  // A picture whose text names a file: that file's picture, or none. The text is the file's
  // name only while preparing.
  static void LoadPicture(TfrObject &o) {
    QImage image;
    if (!o.Text.isEmpty() && QFileInfo(o.Text).isFile() && QFileInfo(o.Text).size() <= TfrTemplate::SizeLimit * 8)
      image.load(o.Text);
    o.Picture = image;
    o.Text.clear();
  }

  static void Cut(TfrObject &o) {
    if (std::optional<QString> shown = TfrTextLayout::CutText(o)) {
      o.Text = *shown;
      o.Number.reset();
    }
  }

  const TfrTemplate &FReport;
  const TClientDataSet *FDataSet;
  std::vector<std::vector<std::optional<TfrExpression>>> FTexts;  // by band, by object
  std::vector<bool> FGrows;  // by band: holds a memo that grows
  bool FPageBandsGrow = false;  // a page header or footer holds a memo that grows
  std::vector<double> FPageHeights;  // by band: the page headers' and footers' on this page
  std::vector<std::vector<double>> FMeasured;  // the same for each page, from the first pass
  std::vector<size_t> FCounts;  // objects on each page, from the first pass
  std::vector<TRange> FPageRows;  // the records that begin on each page, from the first pass
  std::vector<TGroup> FGroups;  // outermost first
  std::vector<int> FChange;  // by record: the outermost group it begins
  double FFooterHeight = 0, FTop = 0, FBottom = 0, FY = 0;
  TfrPreparedReport *FOut = nullptr;
  int FRows = 0, FTotal = 0, FPage = 0, FRow = 0, FNextRow = 0, FPageFirst = 0, FOpen = 0, FLine = 0;
  bool FBody = false;
};

}  // namespace

TfrPreparedReport PrepareReport(const TfrTemplate &report, const TClientDataSet *dataSet) {
  TLayout layout(report, dataSet);
  const int total = layout.Run(nullptr, 0);
  TfrPreparedReport prepared;
  prepared.Pages.reserve(size_t(total));
  layout.Run(&prepared, total);
  return prepared;
}

void CheckReport(const TfrTemplate &report, const TClientDataSet *dataSet) { TLayout layout(report, dataSet); }
