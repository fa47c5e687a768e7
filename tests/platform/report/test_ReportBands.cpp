// Bands that fit their text: a memo that grows with its text (CJK broken anywhere, Latin at
// spaces), its band split across a page break or moved whole, page headers and footers that
// grow and leave the records less room, and a fixed memo that cuts its text the same in the
// PDF as in the cell exporters.

#include "ReportTestSupport.h"

#include "platform/report/TfrCSVExport.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrPreviewView.h"
#include "platform/report/TfrTextLayout.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class ReportBandsTest : public ::testing::Test {
protected:
  ReportBandsTest() { TestApp(); }

  QString PdfText(const TfrPreparedReport &report) {
    const QString pdf = Dir.filePath(QStringLiteral("out.pdf"));
    TfrPDFExport().Export(report, pdf);
    const TToolRun run = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    return run.Out;
  }

  QTemporaryDir Dir;
  TClientDataSet Trucks;
};

QString Folded(QString text) {
  text.remove(QLatin1Char('\n'));
  text.remove(QLatin1Char('\f'));
  text.remove(QLatin1Char(' '));
  return text;
}

const QString LongName = QStringLiteral("长沙至广州夜间干线特快专车 Velmora shuttle express 第二车队 overnight line to Guangzhou");

// A5 page: a title band of the given height, then a data band per truck whose name memo grows.
TfrTemplate Growing(bool split, double titleHeight) {
  TfrTemplate t;
  t.Page.Width = 148;
  t.Page.Height = 210;
  TfrObject name = Memo(QStringLiteral("Name"), {20, 0, 40, 6}, QStringLiteral("[TRUCK_NAME]"));
  name.AutoHeight = true;
  TfrObject number = Memo(QStringLiteral("Number"), {0, 0, 20, 6}, QStringLiteral("[TRUCK_NUMBER]"));
  TfrBand data{TfrBandType::MasterData, QStringLiteral("Data"), 6, false, {number, name}};
  data.AllowSplit = split;
  TfrBand title{TfrBandType::ReportTitle, QStringLiteral("Title"), titleHeight, false,
                {Memo(QStringLiteral("Title"), {0, 0, 100, 8}, QStringLiteral("班车清单"))}};
  t.Bands = {title, data};
  return t;
}

std::vector<TTruck> LongNamed(int n, int repeat) {
  std::vector<TTruck> trucks = ManyTrucks(n);
  QString name;
  for (int i = 0; i < repeat; ++i) name += LongName;
  for (TTruck &t : trucks) t.Name = name;
  return trucks;
}

// The lines of a grown memo are its text broken at a space (the space dropped), between
// two CJK characters, or inside a word only when a Latin word is wider than the memo.
void ExpectBreaksBetweenWords(const QString &lines, const QString &original) {
  qsizetype at = 0;
  const QStringList parts = lines.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    ASSERT_EQ(original.mid(at, parts[i].size()), parts[i]) << "line " << i;
    at += parts[i].size();
    if (i + 1 == parts.size()) break;
    if (at < original.size() && original[at] == QLatin1Char(' ')) {
      while (at < original.size() && original[at] == QLatin1Char(' ')) ++at;
      continue;
    }
    const QChar before = original[at - 1], after = original[at];
    EXPECT_FALSE(before.unicode() < 0x80 && before.isLetter() && after.unicode() < 0x80 && after.isLetter())
        << "a Latin word broken: " << parts[i].toStdString() << " | " << parts[i + 1].toStdString();
  }
  EXPECT_EQ(at, original.size());
}

TEST_F(ReportBandsTest, AMemoGrowsWithItsTextAndItsBandWithIt) {
  FillTrucks(Trucks, LongNamed(2, 1));
  const TfrPreparedReport report = PrepareReport(Growing(false, 20), &Trucks);
  ASSERT_EQ(report.Count(), 1);
  std::vector<const TfrObject *> names, numbers;
  for (const TfrObject &o : report.Pages[0].Objects) {
    if (o.Name == QLatin1String("Name")) names.push_back(&o);
    if (o.Name == QLatin1String("Number")) numbers.push_back(&o);
  }
  ASSERT_EQ(names.size(), 2u);
  const TfrObject &first = *names[0];
  EXPECT_GT(first.Text.count(QLatin1Char('\n')), 2) << first.Text.toStdString();
  EXPECT_GT(first.Rect.height(), 6 * 3);
  // All of the text, in its lines; the next record starts below the grown memo.
  EXPECT_EQ(Folded(first.Text), Folded(LongName));
  ExpectBreaksBetweenWords(first.Text, LongName);
  EXPECT_GT(first.Text.count(QStringLiteral("\n")), 0);
  EXPECT_NEAR(numbers[1]->Rect.top(), first.Rect.bottom(), 1e-6);
  QString pdf = Folded(PdfText(report));
  // pdftotext may read the number column in between the lines of a name.
  EXPECT_EQ(pdf.count(QStringLiteral("粤B10001")), 1);
  pdf.remove(QStringLiteral("粤B10001"));
  EXPECT_EQ(pdf.count(Folded(LongName)), 2) << pdf.toStdString();
  EXPECT_EQ(pdf.size(), Folded(QStringLiteral("班车清单粤B10000") + LongName + LongName).size());
}

TEST_F(ReportBandsTest, ABandThatDoesNotFitSplitsOrMovesWhole) {
  FillTrucks(Trucks, LongNamed(2, 3));
  for (bool split : {true, false}) {
    SCOPED_TRACE(split ? "split" : "move");
    const TfrPreparedReport report = PrepareReport(Growing(split, 150), &Trucks);
    ASSERT_GE(report.Count(), 2);
    QStringList onPage1, onPage2;
    for (const TfrObject &o : report.Pages[0].Objects)
      if (o.Name == QLatin1String("Name") || o.Name == QLatin1String("Number")) onPage1 << o.Text;
    for (const TfrObject &o : report.Pages[1].Objects)
      if (o.Name == QLatin1String("Name") || o.Name == QLatin1String("Number")) onPage2 << o.Text;
    if (split) {
      // The first record begins under the title and goes on at the top of page 2.
      ASSERT_EQ(onPage1.size(), 2);
      EXPECT_EQ(onPage1[0], QStringLiteral("粤B10000"));
      EXPECT_EQ(Folded(onPage1[1] + onPage2[0]), Folded(LongName + LongName + LongName));
      double bottom = 0;
      for (const TfrObject &o : report.Pages[0].Objects) bottom = std::max(bottom, o.Rect.bottom());
      EXPECT_LE(bottom, 210 - 10 + 1e-6);
      EXPECT_NEAR(report.Pages[1].Objects.front().Rect.top(), 10, 1e-6);
    } else {
      // Page 1 holds only the title; the record starts page 2 whole.
      EXPECT_TRUE(onPage1.isEmpty()) << onPage1.join(QLatin1Char('|')).toStdString();
      ASSERT_GE(onPage2.size(), 2);
      EXPECT_EQ(onPage2[0], QStringLiteral("粤B10000"));
      EXPECT_EQ(Folded(onPage2[1]), Folded(LongName + LongName + LongName));
    }
    // Every word once, in order, in the PDF.
    // pdftotext may read the number column in between the lines of a name.
    QString pdf = Folded(PdfText(report));
    EXPECT_EQ(pdf.count(QStringLiteral("粤B10001")), 1);
    pdf.remove(QStringLiteral("粤B10001"));
    EXPECT_EQ(pdf.count(Folded(LongName)), 6) << pdf.toStdString();
    EXPECT_EQ(pdf.size(), Folded(QStringLiteral("班车清单粤B10000") + LongName.repeated(6)).size());
  }
}

// Dark pixels of the page in the columns of `rect` (mm), from its bottom edge down `below` mm.
int InkBelow(const QImage &page, const QRectF &rect, double below, double dotsPerMm, QPointF origin = {}) {
  const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
  int ink = 0;
  const int top = qCeil(origin.y() + rect.bottom() * dotsPerMm), bottom = qFloor(origin.y() + (rect.bottom() + below) * dotsPerMm);
  for (int y = top; y < std::min(bottom, grey.height()); ++y)
    for (int x = qFloor(origin.x() + rect.left() * dotsPerMm); x < qCeil(origin.x() + rect.right() * dotsPerMm); ++x)
      ink += grey.valid(x, y) && qGray(grey.pixel(x, y)) < 128;
  return ink;
}

// A grown memo is as tall as its lines were measured; drawn at any resolution, in the JPEG
// exporter, the PDF and the preview, its lines stand within that height, so the descenders of
// its last line ("Guangzhou") are not cut by its bottom. Shown: the same page with the memo
// 10 mm taller draws nothing below the grown memo's bottom, and the page itself draws every
// pixel of it.
TEST_F(ReportBandsTest, AGrownMemoShowsItsLastLineWholeInEveryExporter) {
  FillTrucks(Trucks, LongNamed(1, 3));
  for (const double size : {9.0, 10.0, 12.0}) {
    TfrTemplate t = Growing(false, 20);
    t.FindObject(QStringLiteral("Name"))->Font.Size = size;
    const TfrPreparedReport report = PrepareReport(t, &Trucks);
    ASSERT_EQ(report.Count(), 1);
    TfrPreparedReport taller = report;
    TfrObject *name = nullptr;
    for (TfrObject &o : taller.Pages[0].Objects)
      if (o.Name == QLatin1String("Name")) name = &o;
    ASSERT_NE(name, nullptr);
    ASSERT_GT(name->Text.count(QLatin1Char('\n')), 8);
    ASSERT_TRUE(name->Text.endsWith(QStringLiteral("Guangzhou"))) << name->Text.toStdString();
    const QRectF grown = name->Rect;
    name->Rect.setHeight(grown.height() + 10);
    for (const double dpi : {96.0, 150.0, 300.0}) {
      SCOPED_TRACE(std::to_string(size) + " pt at " + std::to_string(int(dpi)) + " dpi");
      const double dpm = dpi / 25.4;
      // JPEG
      EXPECT_EQ(InkBelow(RenderPage(taller.Pages[0], dpm), grown, 10, dpm), 0) << "JPEG";
      EXPECT_EQ(DifferingPixels(RenderPage(report.Pages[0], dpm), RenderPage(taller.Pages[0], dpm)), 0) << "JPEG";
      // PDF, read back as pixels
      const auto pdfPage = [&](const TfrPreparedReport &r, const QString &base) {
        TfrPDFExport().Export(r, Dir.filePath(base + QStringLiteral(".pdf")));
        const TToolRun run = RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                                  QStringLiteral("-singlefile"), Dir.filePath(base + QStringLiteral(".pdf")),
                                                                  Dir.filePath(base)});
        EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
        return QImage(Dir.filePath(base + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
      };
      const QImage pdfTaller = pdfPage(taller, QStringLiteral("taller"));
      EXPECT_EQ(InkBelow(pdfTaller, grown, 10, dpm), 0) << "PDF";
      EXPECT_EQ(DifferingPixels(pdfPage(report, QStringLiteral("grown")), pdfTaller), 0) << "PDF";
      // The preview's page at the zoom that shows it at this resolution
      TfrPreviewView view;
      view.SetZoom(dpm / view.ScreenDotsPerMm());
      const auto previewPage = [&](const TfrPreparedPage &page) {
        view.SetPage(&page);
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
      };
      const QImage previewTaller = previewPage(taller.Pages[0]);
      const double border = (view.sizeHint().width() - int(taller.Pages[0].Size.width() * dpm)) / 2.0;
      EXPECT_EQ(InkBelow(previewTaller, grown, 10, dpm, QPointF(border, border)), 0) << "preview";
      EXPECT_EQ(DifferingPixels(previewPage(report.Pages[0]), previewTaller), 0) << "preview";
    }
  }
}

// Page headers and footers grow with their memos as the other bands do: each page's records
// start under its grown header and fill the page down to its grown footer, so a page whose
// footer grows more holds fewer records; neither text is cut.
TEST_F(ReportBandsTest, PageHeadersAndFootersGrowAndLeaveTheBodyLessRoom) {
  FillTrucks(Trucks, ManyTrucks(120));
  TfrTemplate t;
  t.Page.Width = 148;
  t.Page.Height = 210;
  TfrObject heading = Memo(QStringLiteral("Heading"), {0, 0, 60, 8}, LongName);
  heading.AutoHeight = true;
  // The second page's footer says more than the others'.
  TfrObject foot = Memo(QStringLiteral("Foot"), {0, 0, 60, 8},
                        QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页[IIF([PAGE#] = 2, '%1', '')]").arg(LongName));
  foot.AutoHeight = true;
  t.Bands = {TfrBand{TfrBandType::PageHeader, QStringLiteral("Header"), 8, false, {heading}},
             TfrBand{TfrBandType::MasterData, QStringLiteral("Data"), 6, false,
                     {Memo(QStringLiteral("Number"), {0, 0, 40, 6}, QStringLiteral("[TRUCK_NUMBER]"))}},
             TfrBand{TfrBandType::PageFooter, QStringLiteral("Footer"), 8, false, {foot}}};
  const TfrPreparedReport report = PrepareReport(t, &Trucks);
  ASSERT_GE(report.Count(), 3);
  std::vector<int> records;
  for (int p = 0; p < report.Count(); ++p) {
    SCOPED_TRACE(p + 1);
    const TfrPreparedPage &page = report.Pages[size_t(p)];
    const TfrObject *head = Named(page, QStringLiteral("Heading"));
    const TfrObject *footer = Named(page, QStringLiteral("Foot"));
    ASSERT_TRUE(head && footer);
    EXPECT_EQ(Folded(head->Text), Folded(LongName));
    EXPECT_GT(head->Rect.height(), 3 * 4.0);
    EXPECT_NEAR(head->Rect.top(), 10, 1e-6);
    const QString says = QStringLiteral("第%1页/共%2页").arg(p + 1).arg(report.Count()) + (p == 1 ? LongName : QString());
    EXPECT_EQ(Folded(footer->Text), Folded(says));
    EXPECT_NEAR(footer->Rect.bottom(), 200, 1e-6);
    std::vector<const TfrObject *> numbers;
    for (const TfrObject &o : page.Objects)
      if (o.Name == QLatin1String("Number")) numbers.push_back(&o);
    ASSERT_FALSE(numbers.empty());
    records.push_back(int(numbers.size()));
    EXPECT_NEAR(numbers.front()->Rect.top(), head->Rect.bottom(), 1e-6);
    EXPECT_LE(numbers.back()->Rect.bottom(), footer->Rect.top() + 1e-6);
    // Full: one more record would have run into the footer.
    if (p + 1 < report.Count()) {
      EXPECT_GT(numbers.back()->Rect.bottom() + 6, footer->Rect.top() + 1e-6);
    }
  }
  EXPECT_LT(records[1], records[0]);
  EXPECT_EQ(records[2], records[0]);
}

// A page header that would fill the page grows to a quarter of it and shows the lines that
// fit there; the records still go on below it, page after page.
TEST_F(ReportBandsTest, APageHeaderGrowsToAQuarterOfThePageAtMost) {
  FillTrucks(Trucks, ManyTrucks(60));
  TfrTemplate t;
  t.Page.Width = 148;
  t.Page.Height = 210;
  TfrObject heading = Memo(QStringLiteral("Heading"), {0, 0, 60, 8}, LongName.repeated(20));
  heading.AutoHeight = true;
  t.Bands = {TfrBand{TfrBandType::PageHeader, QStringLiteral("Header"), 8, false, {heading}},
             TfrBand{TfrBandType::MasterData, QStringLiteral("Data"), 6, false,
                     {Memo(QStringLiteral("Number"), {0, 0, 40, 6}, QStringLiteral("[TRUCK_NUMBER]"))}}};
  const TfrPreparedReport report = PrepareReport(t, &Trucks);
  int numbers = 0;
  for (const TfrPreparedPage &page : report.Pages) {
    const TfrObject *head = Named(page, QStringLiteral("Heading"));
    ASSERT_NE(head, nullptr);
    EXPECT_LE(head->Rect.bottom(), 10 + 190 / 4.0 + 1e-6);
    EXPECT_TRUE(Folded(LongName.repeated(20)).startsWith(Folded(head->Text)));
    EXPECT_LT(head->Text.size(), LongName.size() * 10);
    for (const TfrObject &o : page.Objects) {
      if (o.Name != QLatin1String("Number")) continue;
      ++numbers;
      EXPECT_GE(o.Rect.top(), head->Rect.bottom() - 1e-6);
    }
  }
  EXPECT_EQ(numbers, 60);
}

// A fixed memo too narrow for its text shows what fits; the PDF holds no more than that
// (nothing hidden under a clip) and the CSV the same text. The same memo wide enough shows
// it all.
TEST_F(ReportBandsTest, AFixedMemoCutsItsTextTheSameInEveryExporter) {
  std::vector<TTruck> trucks = SampleTrucks();
  trucks[0].Name = LongName;
  FillTrucks(Trucks, trucks);
  for (double width : {40.0, 190.0}) {
    SCOPED_TRACE(width);
    TfrTemplate t;
    TfrObject name = Memo(QStringLiteral("Name"), {0, 0, width, 6}, QStringLiteral("班车名称：[TRUCK_NAME]"));
    name.WordWrap = false;
    TfrObject wrapped = Memo(QStringLiteral("Wrapped"), {0, 7, width, 5}, QStringLiteral("[TRUCK_NAME]"));
    t.Bands = {TfrBand{TfrBandType::MasterData, QStringLiteral("Data"), 12, false, {name, wrapped}}};
    const TfrPreparedReport report = PrepareReport(t, &Trucks);
    const TfrObject *shown = Named(report.Pages[0], QStringLiteral("Name"));
    const TfrObject *shownWrapped = Named(report.Pages[0], QStringLiteral("Wrapped"));
    const QString pdf = PdfText(report);
    const QString csvPath = Dir.filePath(QStringLiteral("out.csv"));
    TfrCSVExport().Export(report, csvPath);
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString cells = QString::fromUtf8(csv.readAll());
    if (width < 100) {
      EXPECT_TRUE(LongName.startsWith(shown->Text.mid(5))) << shown->Text.toStdString();
      EXPECT_LT(shown->Text.size(), 20);
      EXPECT_FALSE(shownWrapped->Text.contains(QLatin1Char('\n')));  // one line shows in 5 mm
      EXPECT_FALSE(Folded(pdf).contains(QStringLiteral("Guangzhou"))) << pdf.toStdString();
      EXPECT_FALSE(cells.contains(QStringLiteral("Guangzhou")));
    } else {
      EXPECT_EQ(shown->Text, QStringLiteral("班车名称：") + LongName);
      EXPECT_TRUE(Folded(pdf).contains(Folded(LongName)));
    }
    EXPECT_TRUE(Folded(pdf).contains(Folded(shown->Text))) << pdf.toStdString();
    EXPECT_TRUE(cells.contains(shown->Text));
  }
}

// A one-line memo keeps its text whole exactly where laying the text out says it fits, at
// every width around the edge, whatever its characters (digits, CJK, kerned Latin pairs,
// full-width marks, a combining accent) and its font.
TEST_F(ReportBandsTest, AMemoKeepsItsTextWholeExactlyWhereItFits) {
  const QString texts[] = {QStringLiteral("1,351,897.05"), QStringLiteral("长沙至广州夜间干线"),
                           QStringLiteral("AVAVAV WAWA To. Ty"), QStringLiteral("计重费：（191.99）"),
                           QStringLiteral("Cafe\u0301 Zu\u0308rich"), QStringLiteral("粤B12345 iiiilll")};
  for (const double size : {9.0, 14.0}) {
    for (const QString &text : texts) {
      SCOPED_TRACE(text.toStdString() + " " + std::to_string(size));
      TfrObject memo = Memo(QStringLiteral("M"), {0, 0, 2, 8}, text);
      memo.WordWrap = false;
      memo.Font.Size = size;
      memo.Font.Bold = size > 10;
      int whole = 0;
      for (double width = 2; width < 80; width += 0.05) {
        memo.Rect.setWidth(width);
        const bool fits = !TfrTextLayout::Break(memo).CutAtRight;
        whole += fits;
        ASSERT_EQ(!TfrTextLayout::CutText(memo).has_value(), fits) << width << " mm";
      }
      EXPECT_GT(whole, 0);
    }
  }
}

TEST_F(ReportBandsTest, GrowAndSplitSurviveTheTemplateFile) {
  const TfrTemplate t = Growing(true, 20);
  const QString path = Dir.filePath(QStringLiteral("grow.frf"));
  t.SaveToFile(path);
  const TfrTemplate read = TfrTemplate::LoadFromFile(path);
  EXPECT_TRUE(read == t);
  EXPECT_TRUE(read.Bands[1].AllowSplit);
  EXPECT_TRUE(read.FindObject(QStringLiteral("Name"))->AutoHeight);
}

// A picture whose text names a file shows that file's picture for each record; a missing
// file shows none, and the file's name does not stay in the prepared page.
TEST_F(ReportBandsTest, APictureBoundToAFileShowsThatFile) {
  QImage green(40, 30, QImage::Format_RGB32);
  green.fill(Qt::green);
  const QString file = Dir.filePath(QStringLiteral("green.png"));
  ASSERT_TRUE(green.save(file));
  TClientDataSet set;
  set.CreateDataSet({Def("PICTURE", TFieldType::ftString)});
  for (const QString &path : {file, Dir.filePath(QStringLiteral("none.jpg"))}) {
    set.Append();
    set.FieldByName(QStringLiteral("PICTURE"))->SetAsString(path);
    set.Post();
  }
  TfrObject picture = Obj(TfrObjectType::Picture, QStringLiteral("Picture1"), {0, 0, 40, 30});
  picture.Text = QStringLiteral("[PICTURE]");
  TfrTemplate t;
  t.Bands = {TfrBand{TfrBandType::MasterData, QStringLiteral("Data"), 32, false, {picture}}};
  const QString path = Dir.filePath(QStringLiteral("picture.frf"));
  t.SaveToFile(path);
  ASSERT_TRUE(TfrTemplate::LoadFromFile(path) == t);
  const TfrPreparedReport report = PrepareReport(t, &set);
  std::vector<const TfrObject *> shown;
  for (const TfrObject &o : report.Pages[0].Objects) shown.push_back(&o);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->Picture.size(), QSize(40, 30));
  EXPECT_EQ(shown[0]->Picture.pixelColor(5, 5), QColor(Qt::green));
  EXPECT_TRUE(shown[1]->Picture.isNull());
  EXPECT_TRUE(shown[0]->Text.isEmpty());
  const QImage page = RenderPage(report.Pages[0], 4);
  EXPECT_EQ(page.pixelColor(qRound(15 * 4.0), qRound(15 * 4.0)), QColor(Qt::green));
}

}  // namespace
