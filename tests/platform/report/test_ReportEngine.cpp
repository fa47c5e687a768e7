// The report engine: template files, the two-pass layout, the pass rendered offscreen
// against control renderings, bar codes and the PDF a station gets.

#include "ReportTestSupport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrBarcode.h"
#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// GoogleTest builds a new fixture for every test, so each one starts with an empty temporary
// directory and a dataset that no other test has filled. QTemporaryDir deletes its files when the
// fixture goes.
class ReportEngineTest : public ::testing::Test {
protected:
  ReportEngineTest() { TestApp(); }

  // WriteOnly truncates, so writing the same name twice leaves only the later bytes. The QFile
  // closes when the function returns, which flushes the bytes before the caller opens the path.
  // EXPECT is used because ASSERT cannot return from a function that has a value to give back.
  QString Write(const QString &name, const QByteArray &bytes) {
    const QString path = Dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QTemporaryDir Dir;
  // Stays closed until FillTrucks is called; BandsWithoutDataAndPagesOfTheirOwn relies on that to
  // pass a closed dataset.
  TClientDataSet Trucks;
};

// Builds the template for the round trip through a file: one object of each of five types, with
// values chosen so that a lost or swapped property shows up in the comparison.
TfrTemplate EveryKindTemplate() {
  TfrTemplate t;
  t.Page.Width = 148;
  t.Page.Height = 210;
  t.Page.Landscape = true;
  // Four different margins, so two sides exchanged on the way through the file cannot compare
  // equal.
  t.Page.Margins = QMarginsF(3, 4, 5, 6);
  TfrObject memo = Memo(QStringLiteral("Memo1"), {1.5, 2, 30, 8}, QStringLiteral("车牌：[TRUCK_NUMBER]"));
  memo.Font = TfrFont{QStringLiteral("Noto Sans Mono CJK SC"), 12.5, true, true, true, QColor(Qt::blue)};
  memo.HAlign = TfrHAlign::Right;
  memo.VAlign = TfrVAlign::Bottom;
  memo.WordWrap = false;
  memo.Frame = TfrFrame{true, false, true, true, 0.4, QColor(Qt::red)};
  memo.Fill = QColor(Qt::yellow);
  TfrObject line = Obj(TfrObjectType::Line, QStringLiteral("Line1"), {0, 10, 100, 0});
  line.LineWidth = 0.8;
  TfrObject rect = Obj(TfrObjectType::Rectangle, QStringLiteral("Rect1"), {0, 0, 50, 20});
  rect.Fill = QColor(Qt::gray);
  TfrObject picture = Obj(TfrObjectType::Picture, QStringLiteral("Picture1"), {60, 0, 20, 20});
  // A new QImage holds uninitialised pixels; the fill below gives it a defined content that can be
  // compared after reading.
  picture.Picture = QImage(8, 4, QImage::Format_ARGB32);
  picture.Picture.fill(QColor(10, 200, 30));
  picture.KeepAspect = false;
  TfrObject barcode = Obj(TfrObjectType::Barcode, QStringLiteral("Barcode1"), {80, 0, 40, 15});
  barcode.Text = QStringLiteral("[TRUCK_BARCODE]");
  barcode.Symbology = 58;
  barcode.ShowText = false;
  // Three of the bands hold no objects, so empty object lists have to survive the file too, and
  // the flag is true on the data band alone.
  t.Bands = {TfrBand{TfrBandType::ReportTitle, QStringLiteral("Title"), 20, false, {memo, line}},
             TfrBand{TfrBandType::PageHeader, QStringLiteral("Header"), 5, false, {}},
             TfrBand{TfrBandType::MasterData, QStringLiteral("Data"), 22, true, {rect, picture, barcode}},
             TfrBand{TfrBandType::PageFooter, QStringLiteral("Footer"), 5, false, {}},
             TfrBand{TfrBandType::ReportSummary, QStringLiteral("Summary"), 5, false, {}}};
  return t;
}

TEST_F(ReportEngineTest, ATemplateWithEveryKindOfObjectSurvivesItsFile) {
  const TfrTemplate original = EveryKindTemplate();
  // Nothing here creates the Report folder inside the fresh directory, so SaveToFile has to make
  // it before it can write.
  const QString path = Dir.filePath(QStringLiteral("Report/every.frf"));
  original.SaveToFile(path);
  const TfrTemplate read = TfrTemplate::LoadFromFile(path);
  EXPECT_TRUE(read == original);
  // Readable: a person can find the objects and their texts in the file.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("\"version\": 1")));
  EXPECT_TRUE(text.contains(QStringLiteral("车牌：[TRUCK_NUMBER]")));
  EXPECT_TRUE(text.contains(QStringLiteral("\"type\": \"MasterData\"")));
}

TEST_F(ReportEngineTest, TheShippedPassTemplateReadsAndHoldsTheHeaderObjects) {
  const TfrTemplate pass = TfrTemplate::LoadFromFile(PassTemplatePath());
  for (const char *name : {"ReportTitle", "PrintMan", "PrintSite", "PrintDateTime", "PrintPage", "TruckBarcode"})
    EXPECT_NE(pass.FindObject(QLatin1String(name)), nullptr) << name;
  // Symbology 20 is what the rendering and PDF tests read back as CODE-128, so a change in the
  // template would break those as well.
  EXPECT_EQ(pass.FindObject(QStringLiteral("TruckBarcode"))->Symbology, 20);
}

// Every case loads the good template first and a broken one over it. The load must throw, name the
// path and the reason, and leave the report as it was, so parsing has to finish before anything
// held is replaced.
TEST_F(ReportEngineTest, ABrokenTemplateIsRefusedWithItsPathAndWhatIsWrong) {
  QFile pass(PassTemplatePath());
  ASSERT_TRUE(pass.open(QIODevice::ReadOnly));
  const QByteArray whole = pass.readAll();
  // Says is a fragment that the message must contain, not the whole message. Most cases are valid
  // JSON with one fault each; in the last, margins of 30 + 30 = 60 mm exceed the paper's 50 mm.
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    QString Says;
  } cases[] = {
      {"truncated", whole.left(whole.size() / 2), QStringLiteral("内容不完整")},
      {"empty", QByteArray(), QStringLiteral("不是有效的 JSON")},
      {"not json", "<report/>", QStringLiteral("第 1 行")},
      {"another format", R"({"format":"other","version":1})", QStringLiteral("不是报表文件")},
      {"no version", R"({"format":"velmora-report","bands":[]})", QStringLiteral("缺少版本号")},
      {"newer version", R"({"format":"velmora-report","version":9,"bands":[]})", QStringLiteral("版本 9")},
      {"no bands", R"({"format":"velmora-report","version":1,"page":{}})", QStringLiteral("bands")},
      {"unknown band", R"({"format":"velmora-report","version":1,"bands":[{"type":"Chart","name":"B1"}]})",
       QStringLiteral("未知的区段类型\"Chart\"")},
      {"unknown object",
       R"({"format":"velmora-report","version":1,"bands":[{"type":"MasterData","objects":[{"type":"Gauge","name":"G"}]}]})",
       QStringLiteral("未知的对象类型\"Gauge\"")},
      {"negative width",
       R"({"format":"velmora-report","version":1,"bands":[{"type":"MasterData","objects":[{"type":"Memo","name":"M1","width":-3}]}]})",
       QStringLiteral("对象\"M1\"：\"width\"不能为负数")},
      {"bad colour",
       R"({"format":"velmora-report","version":1,"bands":[{"type":"MasterData","objects":[{"type":"Line","name":"L1","color":"purple-ish"}]}]})",
       QStringLiteral("不是颜色")},
      {"margins wider than the paper",
       R"({"format":"velmora-report","version":1,"page":{"width":50,"margins":{"left":30,"right":30}},"bands":[]})",
       QStringLiteral("页边距超出纸张")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases share one file name; each write replaces the bytes of the case before.
    const QString path = Write(QStringLiteral("broken.frf"), c.Bytes);
    TfrReport report;
    // A new report per case, filled with the pass, gives the checks after the catch something to
    // lose.
    report.LoadFromFile(PassTemplatePath());
    try {
      report.LoadFromFile(path);
      // ADD_FAILURE does not leave the test as FAIL would, so the remaining cases still run when
      // one file is wrongly accepted.
      ADD_FAILURE() << "loaded";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("报表文件\"%1\"格式错误：").arg(path))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(c.Says)) << e.Message().toStdString();
    }
    // The report keeps what it held.
    EXPECT_NE(report.FindObject(QStringLiteral("TruckBarcode")), nullptr);
    EXPECT_EQ(report.FileName(), PassTemplatePath());
  }
}

// A missing file has a message of its own, compared in full, and is not reported as a format
// error.
TEST_F(ReportEngineTest, AMissingTemplateNamesItsFullPath) {
  TfrReport report;
  const QString path = Dir.filePath(QStringLiteral("Report/none.frf"));
  try {
    report.LoadFromFile(path);
    ADD_FAILURE() << "loaded";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("报表文件\"%1\"不存在！").arg(path));
  }
}

TEST_F(ReportEngineTest, MoreRowsThanAPageHoldsBreakPagesAndCountThem) {
  FillTrucks(Trucks, ManyTrucks(100));
  const TfrTemplate listing = ListingTemplate();
  const TfrPreparedReport prepared = PrepareReport(listing, &Trucks);
  // A4: 297 - 20 margins - 8 footer = 269 mm; page 1: title 12 + header 8 leaves 249 mm for
  // 41 rows; later pages 261 mm for 43 rows: 41 + 43 + 16, and the summary fits on page 3.
  ASSERT_EQ(prepared.Count(), 3);
  // The counts agree with rows 6 mm high: 41 × 6 = 246 fits in 249 mm while a 42nd row would need
  // 252, and 43 × 6 = 258 fits in 261 mm while a 44th would need 264.
  const int rowsOn[] = {41, 43, 16};
  // Runs on across the pages, whereas rows starts again on each. A record lost or printed twice at
  // a page break therefore shifts every number after it.
  int row = 0;
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const TfrPreparedPage &page = prepared.Pages[size_t(p)];
    const QStringList texts = PageTexts(page);
    // The column header repeats on each page, the title stands on the first alone and the summary
    // on the last alone.
    EXPECT_EQ(texts.count(QStringLiteral("班车牌号")), 1);
    EXPECT_EQ(texts.contains(QStringLiteral("班车清单")), p == 0);
    EXPECT_EQ(texts.contains(QStringLiteral("合计")), p == 2);
    // Page 1 already shows the total of 3, which is known only once all rows are laid out; this is
    // what the second pass is for.
    EXPECT_EQ(Named(page, QStringLiteral("PrintPage"))->Text, QStringLiteral("第%1页/共3页").arg(p + 1));
    // The footer keeps its place at 279 mm from the top even on page 3, where 16 rows leave most
    // of the page empty.
    EXPECT_DOUBLE_EQ(Named(page, QStringLiteral("PrintPage"))->Rect.top(), 297 - 10 - 8);
    int rows = 0;
    double lastBottom = 0;
    for (const TfrObject &o : page.Objects)
      if (o.Name == QLatin1String("Number")) {
        EXPECT_EQ(o.Text, QStringLiteral("粤B%1").arg(10000 + row));
        // The 1e-9 allows for rounding in the summed millimetres; a row may touch the footer or
        // the row above but not overlap either.
        EXPECT_LE(o.Rect.bottom(), 297 - 10 - 8 + 1e-9);
        EXPECT_GE(o.Rect.top(), lastBottom - 1e-9);
        lastBottom = o.Rect.bottom();
        ++rows;
        ++row;
      }
    EXPECT_EQ(rows, rowsOn[p]);
  }
}

TEST_F(ReportEngineTest, BandsWithoutDataAndPagesOfTheirOwn) {
  TfrTemplate listing = ListingTemplate();
  // Bands[2] is the master data band. Its only memo now names no field, so it can print without a
  // dataset, and [PAGE#] makes it show the page it landed on.
  listing.Bands[2].Objects = {Memo(QStringLiteral("Fixed"), {0, 0, 50, 6}, QStringLiteral("[PAGE#]"))};
  // No dataset: the master data band prints once.
  TfrPreparedReport once = PrepareReport(listing, nullptr);
  ASSERT_EQ(once.Count(), 1);
  // QStringList::count matches whole strings, so a footer text that merely contains a 1 is not
  // counted.
  EXPECT_EQ(PageTexts(once.Pages[0]).count(QStringLiteral("1")), 1);
  // A closed dataset counts as none; an open empty one prints no record.
  EXPECT_EQ(PageTexts(PrepareReport(listing, &Trucks).Pages[0]).count(QStringLiteral("1")), 1);
  // FillTrucks with an empty list opens the dataset without records, which differs from the closed
  // dataset just tried: the band now prints zero times, not once.
  FillTrucks(Trucks, {});
  EXPECT_EQ(PageTexts(PrepareReport(listing, &Trucks).Pages[0]).count(QStringLiteral("1")), 0);
  // A record per page.
  FillTrucks(Trucks, SampleTrucks());
  // Three records must give exactly three pages, so the first record stays on page 1 and does not
  // leave a page with the title alone before it.
  listing.Bands[2].StartNewPage = true;
  const TfrPreparedReport paged = PrepareReport(listing, &Trucks);
  ASSERT_EQ(paged.Count(), 3);
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(PageTexts(paged.Pages[size_t(p)]).contains(QString::number(p + 1)));
}

TEST_F(ReportEngineTest, AnUnknownFieldNamesTheObjectAndTheField) {
  FillTrucks(Trucks, SampleTrucks());
  TfrTemplate listing = ListingTemplate();
  // The misspelt field stands beside plain text, yet the message quotes only the bracketed part,
  // together with the name of the object.
  listing.Bands[2].Objects[1].Text = QStringLiteral("名称 [TRUCK_NAM]");
  try {
    PrepareReport(listing, &Trucks);
    ADD_FAILURE() << "prepared";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("对象\"Name\"：未知的字段或变量\"[TRUCK_NAM]\""));
  }
}

TEST_F(ReportEngineTest, PreparingDoesNotMoveTheDataset) {
  FillTrucks(Trucks, SampleTrucks());
  // The middle of three records, so a cursor left at either end after preparing would be noticed.
  // Three pages also show that printing starts from the first record, not from the current one.
  Trucks.SetRecNo(2);
  TfrReport report;
  TfrDBDataSet link;
  link.SetDataSet(&Trucks);
  report.SetDataset(&link);
  // Loading after SetDataset must keep the dataset; without one the data band would print once and
  // not give three pages.
  report.LoadFromFile(PassTemplatePath());
  report.PrepareReport();
  EXPECT_EQ(report.PreparedPages().Count(), 3);
  EXPECT_EQ(Trucks.RecNo(), 2);
}

// Each page of the pass over three trucks, drawn offscreen, against the control renderings
// kept beside this test (see LooksLikeControl: VELMORA_UPDATE_CONTROLS=1 writes them anew).
TEST_F(ReportEngineTest, ThePassRendersAsItsControlRenderings) {
  FillTrucks(Trucks, SampleTrucks());
  TfrTemplate pass = TfrTemplate::LoadFromFile(PassTemplatePath());
  pass.FindObject(QStringLiteral("ReportTitle"))->Text = QStringLiteral("华南转运中心");
  pass.FindObject(QStringLiteral("PrintMan"))->Text = QStringLiteral("打印人：张三(0001)");
  // The two variables are filled in by PrepareReport, so the text has to be set before it; page 1
  // then reads 第1页/共3页.
  pass.FindObject(QStringLiteral("PrintPage"))->Text = QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页");
  const TfrPreparedReport prepared = PrepareReport(pass, &Trucks);
  ASSERT_EQ(prepared.Count(), 3);
  for (int p = 0; p < prepared.Count(); ++p) {
    SCOPED_TRACE(p + 1);
    // The control comparison test renders with the same 6, because an image must match its control
    // in size before pixels can be compared.
    const QImage image = RenderPage(prepared.Pages[size_t(p)], 6);
    EXPECT_TRUE(LooksLikeControl(image, QStringLiteral("pass-%1").arg(p + 1)));
    // The bars read back as the truck's barcode.
    const QString png = Dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(image.save(png));
    // Comparing the whole list requires exactly one code on the page, of the right kind and
    // belonging to that page's truck.
    EXPECT_EQ(DecodeBarcodes(png), QStringList{QStringLiteral("CODE-128:") + SampleTrucks()[size_t(p)].Barcode});
  }
}

TEST_F(ReportEngineTest, TheControlComparisonSeesAChangedText) {
  // The same comparison must fail when one truck number differs.
  FillTrucks(Trucks, SampleTrucks());
  // The texts are set as in the rendering test, so the truck number changed below is the only
  // intended difference from the control.
  TfrTemplate pass = TfrTemplate::LoadFromFile(PassTemplatePath());
  pass.FindObject(QStringLiteral("ReportTitle"))->Text = QStringLiteral("华南转运中心");
  pass.FindObject(QStringLiteral("PrintMan"))->Text = QStringLiteral("打印人：张三(0001)");
  pass.FindObject(QStringLiteral("PrintPage"))->Text = QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页");
  TfrPreparedReport prepared = PrepareReport(pass, &Trucks);
  // The change is made to the prepared page, after layout, so nothing else moves. Only the last
  // digit differs, 粤B12345 becoming 粤B12346.
  for (TfrObject &o : prepared.Pages[0].Objects)
    if (o.Name == QLatin1String("TruckNumber")) o.Text = QStringLiteral("车牌号码：粤B12346");
  const QImage image = RenderPage(prepared.Pages[0], 6);
  // A PNG may load in another pixel format; RGB32 puts the control in a known one before the
  // pixels are compared.
  const QImage expected =
      QImage(SourcePath(QStringLiteral("tests/platform/report/control/pass-1.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), expected.size());
  // A single digit must reach the limit; if it did not, the control test would let a wrong truck
  // number pass.
  EXPECT_GE(DifferingPixels(image, expected), DifferingLimit(image));
}

TEST_F(ReportEngineTest, BarCodesFollowTheirSymbology) {
  TfrPreparedPage page{QSizeF(80, 60), {}};
  TfrObject qr = Obj(TfrObjectType::Barcode, QStringLiteral("QR"), {5, 5, 40, 40});
  // The Chinese character checks the text encoding as well as the bars: the reader must return the
  // same string.
  qr.Text = QStringLiteral("粤B12345");
  qr.Symbology = 58;
  page.Objects.push_back(qr);
  const QString png = Dir.filePath(QStringLiteral("qr.png"));
  ASSERT_TRUE(RenderPage(page, 6).save(png));
  EXPECT_EQ(DecodeBarcodes(png), QStringList{QStringLiteral("QR-Code:粤B12345")});
  // Data the symbology cannot carry shows zint's complaint instead of bars, and no throw.
  EXPECT_FALSE(TfrBarcode::Encode(13, QStringLiteral("ABC")).Error.isEmpty());
  // The first truck's barcode encodes without a complaint, while an empty value on the next line
  // gives no bars at all.
  EXPECT_TRUE(TfrBarcode::Encode(20, QStringLiteral("123450")).Error.isEmpty());
  EXPECT_TRUE(TfrBarcode::Encode(20, QString()).Bars.empty());
  EXPECT_TRUE(TfrBarcode::IsValidSymbology(20));
  EXPECT_FALSE(TfrBarcode::IsValidSymbology(1000));
}

TEST_F(ReportEngineTest, ThePdfHoldsTheTextsAndABarCodeThatReads) {
  FillTrucks(Trucks, SampleTrucks());
  TfrReport report;
  TfrDBDataSet link;
  link.SetDataSet(&Trucks);
  report.SetDataset(&link);
  report.LoadFromFile(PassTemplatePath());
  // Must stand between the load, which replaces the template's objects, and PrepareReport, which
  // copies their texts into the pages.
  report.FindObject(QStringLiteral("PrintPage"))->Text = QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页");
  report.PrepareReport();
  const QString pdf = Dir.filePath(QStringLiteral("pass.pdf"));
  TfrPDFExport().Export(report.PreparedPages(), pdf);
  // The final "-" sends the text to standard output, where RunTool collects it. Finding the
  // strings there proves that the PDF holds real text and not pictures of it.
  const TToolRun text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  // pdftotext ends each page with a form feed, so the split leaves an empty last part that must be
  // skipped to count three pages.
  const QStringList pages = text.Out.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_EQ(pages.size(), 3);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const TTruck truck = SampleTrucks()[size_t(p)];
    EXPECT_TRUE(pages[p].contains(truck.Number)) << pages[p].toStdString();
    EXPECT_TRUE(pages[p].contains(QStringLiteral("第%1页/共3页").arg(p + 1)));
    EXPECT_TRUE(pages[p].contains(QStringLiteral("2026-01-01")));
  }
  // Only page 1 is drawn, at 150 dpi, to read its bars from the PDF itself.
  const TToolRun ppm = RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"),
                                                            QStringLiteral("-f"), QStringLiteral("1"),
                                                            QStringLiteral("-l"), QStringLiteral("1"),
                                                            QStringLiteral("-png"), pdf, Dir.filePath(QStringLiteral("pdfpage"))});
  ASSERT_EQ(ppm.Status, 0) << ppm.Err.toStdString();
  // pdftoppm appends the page number to the given prefix, so the file is found by pattern.
  const QStringList pngs = QDir(Dir.path()).entryList({QStringLiteral("pdfpage*.png")});
  ASSERT_EQ(pngs.size(), 1);
  EXPECT_EQ(DecodeBarcodes(Dir.filePath(pngs[0])), QStringList{QStringLiteral("CODE-128:123450")});
}

// The exporter does not create missing folders, unlike SaveToFile of a template. Only the start of
// the message is compared, leaving the reason after it free.
TEST_F(ReportEngineTest, APdfThatCannotBeWrittenSaysWhere) {
  TfrPreparedReport prepared;
  prepared.Pages.push_back(TfrPreparedPage{QSizeF(100, 100), {}});
  const QString path = Dir.filePath(QStringLiteral("no/such/folder/x.pdf"));
  try {
    TfrPDFExport().Export(prepared, path);
    ADD_FAILURE() << "written";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("文件\"%1\"无法写入").arg(path))) << e.Message().toStdString();
  }
}

TEST_F(ReportEngineTest, PreparedPagesSurviveTheirFileAndFindText) {
  FillTrucks(Trucks, ManyTrucks(100));
  const TfrPreparedReport prepared = PrepareReport(ListingTemplate(), &Trucks);
  const QString path = Dir.filePath(QStringLiteral("listing.vrp"));
  prepared.SaveToFile(path);
  const TfrPreparedReport read = TfrPreparedReport::LoadFromFile(path);
  ASSERT_EQ(read.Count(), prepared.Count());
  for (int p = 0; p < read.Count(); ++p) EXPECT_TRUE(read.Pages[size_t(p)].Objects == prepared.Pages[size_t(p)].Objects);
  // The lower-case b must match 粤B10050. Page 1 holds numbers 10000 to 10040, so this row is on
  // the second page, which has index 1.
  EXPECT_EQ(read.FindText(QStringLiteral("粤b10050"), 0), 1);
  EXPECT_EQ(read.FindText(QStringLiteral("粤B10000"), 1), 0);  // wraps past the last page
  EXPECT_EQ(read.FindText(QStringLiteral("无此车"), 0), -1);
  // The format and version are right and only the end is missing, so it is the cut that must cause
  // the exception.
  Write(QStringLiteral("cut.vrp"), QByteArray("{\"format\":\"velmora-prepared-report\",\"version\":1,\"pages\":["));
  EXPECT_THROW(TfrPreparedReport::LoadFromFile(Dir.filePath(QStringLiteral("cut.vrp"))), Exception);
}

}  // namespace
