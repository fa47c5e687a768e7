#include "platform/report/TfrPrepare.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/report/TfrExpression.h"

#include <optional>

namespace {

class TLayout {
public:
  TLayout(const TfrTemplate &report, const TClientDataSet *dataSet)
      : FReport(report), FDataSet(dataSet && dataSet->Active() ? dataSet : nullptr) {
    for (const TfrBand &band : report.Bands) {
      std::vector<std::optional<TfrExpression>> texts;
      for (const TfrObject &o : band.Objects) {
        if (o.Type != TfrObjectType::Memo && o.Type != TfrObjectType::Barcode) {
          texts.emplace_back();
          continue;
        }
        try {
          texts.emplace_back(std::in_place, o.Text, FDataSet);
        } catch (const Exception &e) {
          throw Exception(QStringLiteral("对象\"%1\"：%2").arg(o.Name, e.Message()));
        }
      }
      FTexts.push_back(std::move(texts));
      if (band.Type == TfrBandType::PageFooter) FFooterHeight += band.Height;
    }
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
    StartPage();
    const int rows = FDataSet ? FDataSet->RowCount() : 1;
    bool first = true;
    for (int row = 0; row < rows; ++row) {
      FRow = row;
      ForBands(TfrBandType::MasterData, [this, &first](size_t b) {
        const TfrBand &band = FReport.Bands[b];
        if ((band.StartNewPage && !first) || !Fits(band.Height)) NewPage();
        Place(b);
        first = false;
      });
    }
    ForBands(TfrBandType::ReportSummary, [this](size_t b) {
      if (!Fits(FReport.Bands[b].Height)) NewPage();
      Place(b);
    });
    EndPage();
    return FPage;
  }

private:
  template <typename F> void ForBands(TfrBandType type, F &&f) {
    for (size_t b = 0; b < FReport.Bands.size(); ++b)
      if (FReport.Bands[b].Type == type) f(b);
  }

  // A band taller than the page still goes on a page of its own rather than nowhere.
  bool Fits(double height) const { return !FBody || FY + height <= FBottom - FFooterHeight + 1e-6; }

  void StartPage() {
    ++FPage;
    FY = FTop;
    FBody = false;
    if (FOut) {
      FOut->Pages.push_back(TfrPreparedPage{FReport.Page.Size(), {}});
      // The first pass counted them: no growth slack stays in the pages kept.
      if (size_t(FPage) <= FCounts.size()) FOut->Pages.back().Objects.reserve(FCounts[size_t(FPage) - 1]);
    } else {
      FCounts.push_back(0);
    }
    // The report title stands above the first page's header.
    if (FPage == 1) ForBands(TfrBandType::ReportTitle, [this](size_t b) { Place(b); });
    ForBands(TfrBandType::PageHeader, [this](size_t b) { Place(b, false); });
  }

  void EndPage() {
    FY = FBottom - FFooterHeight;
    ForBands(TfrBandType::PageFooter, [this](size_t b) { Place(b, false); });
  }

  void NewPage() {
    EndPage();
    StartPage();
  }

  void Place(size_t b, bool body = true) {
    const TfrBand &band = FReport.Bands[b];
    if (FOut) {
      std::vector<TfrObject> &objects = FOut->Pages.back().Objects;
      const QPointF at(FReport.Page.Margins.left(), FY);
      for (size_t i = 0; i < band.Objects.size(); ++i) {
        TfrObject o = band.Objects[i];
        o.Rect.translate(at);
        if (const auto &text = FTexts[b][i]) {
          o.Text = text->Evaluate(FRow, FPage, FTotal);
          if (o.Type == TfrObjectType::Memo && (o.Number = text->NumberAt(FRow))) o.NumberFormat = text->NumberFormat();
        }
        objects.push_back(std::move(o));
      }
    } else {
      FCounts.back() += band.Objects.size();
    }
    FY += band.Height;
    FBody = FBody || body;
  }

  const TfrTemplate &FReport;
  const TClientDataSet *FDataSet;
  std::vector<std::vector<std::optional<TfrExpression>>> FTexts;  // by band, by object
  std::vector<size_t> FCounts;  // objects on each page, from the first pass
  double FFooterHeight = 0, FTop = 0, FBottom = 0, FY = 0;
  TfrPreparedReport *FOut = nullptr;
  int FTotal = 0, FPage = 0, FRow = 0;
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
