// The exporters, each checked by reading back what it wrote: text and CSV as text, the
// workbook through openpyxl, JPEG pages through zbarimg, HTML and RTF by their markup.

#include "ReportTestSupport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrCSVExport.h"
#include "platform/report/TfrHTMLTableExport.h"
#include "platform/report/TfrJPEGExport.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrRTFExport.h"
#include "platform/report/TfrTextExport.h"
#include "platform/report/TfrXLSXExport.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Opens without QIODevice::Text, so line ends arrive exactly as the exporter wrote them. If the
// file does not open, the failure is recorded and an empty string comes back.
QString ReadText(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

// As each test gets its own fixture, the exporters write into a fresh directory and the same file
// names can be used again.
class ExporterTest : public ::testing::Test {
protected:
  ExporterTest() { TestApp(); }

  // The listing over the sample trucks, one page.
  TfrPreparedReport Listing(std::vector<TTruck> trucks = SampleTrucks()) {
    // The pages are laid out before this returns, so a test may call it with its own trucks; the
    // default three give one page.
    FillTrucks(Trucks, trucks);
    TfrTemplate t = ListingTemplate();
    // The HTML test expects this bold, centred title in the markup, while the workbook test
    // expects both settings to be dropped.
    t.Bands[0].Objects[0].Font.Bold = true;
    t.Bands[0].Objects[0].HAlign = TfrHAlign::Center;
    return PrepareReport(t, &Trucks);
  }

  QTemporaryDir Dir;
  TClientDataSet Trucks;
};

TEST_F(ExporterTest, TextPutsEachMemoAtItsPlaceOnTheCharacterGrid) {
  TfrPreparedReport report;
  TfrPreparedPage page{QSizeF(100, 30), {}};
  page.Objects.push_back(Memo(QStringLiteral("A"), {0, 0, 20, 4}, QStringLiteral("车号")));
  // 25.4 mm is column 10. 车号 fills columns 0 to 3, so six blanks follow it.
  page.Objects.push_back(Memo(QStringLiteral("B"), {25.4, 0, 20, 4}, QStringLiteral("B1")));
  page.Objects.push_back(Memo(QStringLiteral("C"), {5.08, 8.47, 90, 4}, QStringLiteral("第二\n行")));
  // Too close to fit after the first: one blank between them all the same.
  page.Objects.push_back(Memo(QStringLiteral("D"), {2.54, 12.7, 20, 4}, QStringLiteral("甲乙丙")));
  // Column 2 is already covered: 甲乙丙 starts at column 1 and takes six, so this text moves on to
  // column 8.
  page.Objects.push_back(Memo(QStringLiteral("E"), {5.08, 12.7, 20, 4}, QStringLiteral("丁")));
  // A line has no text and must leave no trace in the output.
  page.Objects.push_back(Obj(TfrObjectType::Line, QStringLiteral("L"), {0, 20, 100, 0}));
  // The same page twice shows that each page is filled up to its full height and closed by its own
  // form feed.
  report.Pages = {page, page};
  TfrTextExport text;
  const QString path = Dir.filePath(QStringLiteral("out.txt"));
  text.Export(report, path);
  // 30 mm at six lines an inch: 7 lines, then the form feed.
  const QString one = QStringLiteral("车号      B1\n\n  第二 行\n 甲乙丙 丁\n\n\n\n\f");
  EXPECT_EQ(ReadText(path), one + one);
  // Scale 2 × 2: twice as many columns and lines.
  text.ScaleX = text.ScaleY = 2;
  text.Export(report, path);
  EXPECT_TRUE(ReadText(path).startsWith(QStringLiteral("车号") + QString(16, QLatin1Char(' ')) +
                                        QStringLiteral("B1\n\n\n\n")));
}

TEST_F(ExporterTest, CsvWritesRowsOfTheReportColumnsWithSemicolons) {
  std::vector<TTruck> trucks = SampleTrucks();
  // Holds the separator and the quote character: the field must come out in quotes with each inner
  // quote doubled.
  trucks[1].Name = QStringLiteral("白云;\"二号\"");
  const TfrPreparedReport report = Listing(trucks);
  TfrCSVExport csv;
  const QString path = Dir.filePath(QStringLiteral("out.csv"));
  csv.Export(report, path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The UTF-8 byte order mark is checked on the raw bytes, then cut off with mid(3) before the
  // text is compared.
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  // Every row has the same number of fields, so the title, the summary and the page footer are
  // padded with two empty ones. Rows end in CR LF, the last one too.
  EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
            QStringLiteral("班车清单;;\r\n"
                           "班车牌号;班车名称;班车重量\r\n"
                           "粤B12345;天河一号;6000\r\n"
                           "粤A88;\"白云;\"\"二号\"\"\";5400.5\r\n"
                           "湘C1234567;长沙专线;7250\r\n"
                           "合计;;\r\n"
                           "第1页/共1页;;\r\n"));
}

TEST_F(ExporterTest, TheWorkbookReadsBackWithoutTheReportsFormatting) {
  const TfrPreparedReport report = Listing(ManyTrucks(60));
  // The line numbers below depend on the break after 41 rows, which leaves 19 for page 2.
  ASSERT_EQ(report.Count(), 2);
  const QString path = Dir.filePath(QStringLiteral("out.xlsx"));
  TfrXLSXExport().Export(report, path);
  // Each value is printed with its Python type, so a number stored as text can be told from a real
  // one. The last line reports the title cell's formatting and the number of rows.
  const QString script = QStringLiteral(
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows():\n"
      "    print('\\t'.join('' if c.value is None else type(c.value).__name__ + ':' + str(c.value) for c in row))\n"
      "t = ws['A1']\n"
      "print('format', t.font.b, t.alignment.horizontal, t.fill.fill_type, ws.max_row)\n");
  const TToolRun run = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  // Skipping empty parts drops only the end of the output: a sheet row always prints its two tabs,
  // even if its cells are empty.
  const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Title, then page 1: header, 41 rows, footer; page 2: header, 19 rows, summary, footer.
  ASSERT_EQ(lines.size(), 1 + 1 + 41 + 1 + 1 + 19 + 1 + 1 + 1);
  EXPECT_EQ(lines[0], QStringLiteral("str:班车清单\t\t"));
  EXPECT_EQ(lines[1], QStringLiteral("str:班车牌号\tstr:班车名称\tstr:班车重量"));
  EXPECT_EQ(lines[2], QStringLiteral("str:粤B10000\tstr:班车1\tint:5000"));
  // Title 0, header 1 and rows 2 to 42 put the first footer at index 43. Page 2 then runs from its
  // header at 44 through rows 45 to 63 and the summary to the footer at 65.
  EXPECT_EQ(lines[43], QStringLiteral("str:第1页/共2页\t\t"));
  EXPECT_EQ(lines[44], QStringLiteral("str:班车牌号\tstr:班车名称\tstr:班车重量"));
  EXPECT_EQ(lines[63], QStringLiteral("str:粤B10059\tstr:班车60\tint:5059"));
  EXPECT_EQ(lines[65], QStringLiteral("str:第2页/共2页\t\t"));
  // The title is bold and centred in the report, plain in the sheet.
  EXPECT_EQ(lines.last(), QStringLiteral("format False None None 66"));
}

// Texts of digits stay texts as shown: a bar code with a leading zero, an 18-digit weighing
// key, telephone numbers, a constant and a number with its unit. Only a memo that shows a
// number field alone is a number, with the field's display format; a NULL there is the text
// the report shows.
TEST_F(ExporterTest, TheWorkbookKeepsDigitTextsAsTextsAndNumberFieldsAsNumbers) {
  // A dataset of its own, since the test needs number fields with NULLs and a display format.
  TClientDataSet weighings;
  weighings.CreateDataSet({Def("GUID", TFieldType::ftString), Def("TRUCK_BARCODE", TFieldType::ftString),
                           Def("TRUCK_PHONE", TFieldType::ftString), Def("WEIGHT", TFieldType::ftFloat),
                           Def("WEIGHT_FEE", TFieldType::ftFloat), Def("COUNT", TFieldType::ftInteger)});
  // Set before the report is prepared, because the format has to travel with the prepared memo
  // into the cell.
  weighings.FieldByName(QStringLiteral("WEIGHT_FEE"))->SetDisplayFormat(QStringLiteral("#,##0.00"));
  // The second row pairs a fee of zero with a NULL weight and a NULL count: zero must stay a
  // number, NULL must not become one.
  const struct {
    const char *Guid, *Barcode, *Phone;
    QVariant Weight, Fee, Count;
  } rows[] = {
      {"202603100800001234", "012340", "02087654321", 10000.5, 1234.5, 3},
      {"202603100800019998", "123450", "13800138000", QVariant(), 0.0, QVariant()},
  };
  for (const auto &r : rows) {
    weighings.Append();
    weighings.FieldByName(QStringLiteral("GUID"))->SetAsString(QLatin1String(r.Guid));
    weighings.FieldByName(QStringLiteral("TRUCK_BARCODE"))->SetAsString(QLatin1String(r.Barcode));
    weighings.FieldByName(QStringLiteral("TRUCK_PHONE"))->SetAsString(QLatin1String(r.Phone));
    weighings.FieldByName(QStringLiteral("WEIGHT"))->SetValue(r.Weight);
    weighings.FieldByName(QStringLiteral("WEIGHT_FEE"))->SetValue(r.Fee);
    weighings.FieldByName(QStringLiteral("COUNT"))->SetValue(r.Count);
    weighings.Post();
  }
  weighings.First();
  TfrTemplate t;
  // Blanks around [WEIGHT] still leave it a field shown alone, so it becomes a number; the unit
  // after it in a later memo makes that one a text.
  const char *texts[] = {"[GUID]", "[TRUCK_BARCODE]", "[TRUCK_PHONE]", " [WEIGHT] ", "[WEIGHT_FEE]",
                         "[COUNT]", "[WEIGHT] kg", "007"};
  TfrBand data{TfrBandType::MasterData, QStringLiteral("MasterData1"), 6, false, {}};
  // Memos 39 mm wide at steps of 40 mm do not overlap, so each gets a column of its own.
  for (int i = 0; i < int(std::size(texts)); ++i)
    data.Objects.push_back(Memo(QStringLiteral("M%1").arg(i), {i * 40.0, 0, 39, 6}, QString::fromLatin1(texts[i])));
  t.Bands = {data};
  const TfrPreparedReport report = PrepareReport(t, &weighings);
  const QString path = Dir.filePath(QStringLiteral("weighings.xlsx"));
  TfrXLSXExport().Export(report, path);
  // A prepared report saved and opened again in the preview exports the same cells.
  const QString saved = Dir.filePath(QStringLiteral("weighings.frp"));
  // The saved file must keep the number and its format beside the shown text, or the second
  // workbook would hold texts only.
  report.SaveToFile(saved);
  const QString again = Dir.filePath(QStringLiteral("again.xlsx"));
  TfrXLSXExport().Export(TfrPreparedReport::LoadFromFile(saved), again);
  // Prints type, value and number format for each cell, going through both workbooks in one run.
  const QString script = QStringLiteral(
      "import sys, openpyxl\n"
      "for path in sys.argv[1:]:\n"
      "    ws = openpyxl.load_workbook(path).active\n"
      "    for row in ws.iter_rows():\n"
      "        print('\\t'.join('' if c.value is None else '%s:%s:%s' % (type(c.value).__name__, c.value, c.number_format) for c in row))\n");
  const TToolRun run = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, again});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  // In the second row the NULL weight leaves the two blanks around the field as a text, the NULL
  // count leaves an empty cell, and the fee of 0 is a number with its format.
  const QStringList expected = {
      QStringLiteral("str:202603100800001234:General\tstr:012340:General\tstr:02087654321:General\t"
                     "float:10000.5:General\tfloat:1234.5:#,##0.00\tint:3:General\tstr:10000.5 kg:General\t"
                     "str:007:General"),
      QStringLiteral("str:202603100800019998:General\tstr:123450:General\tstr:13800138000:General\t"
                     "str:  :General\tint:0:#,##0.00\t\tstr: kg:General\tstr:007:General"),
  };
  // Both workbooks must give the same two rows, so the list is expected twice in succession.
  EXPECT_EQ(run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected + expected) << run.Out.toStdString();
}

TEST_F(ExporterTest, JpegWritesOnePictureAPageWhoseBarsRead) {
  FillTrucks(Trucks, SampleTrucks());
  const TfrPreparedReport report = PrepareReport(TfrTemplate::LoadFromFile(PassTemplatePath()), &Trucks);
  const QString path = Dir.filePath(QStringLiteral("pass.jpg"));
  TfrJPEGExport jpeg;
  jpeg.Export(report, path);
  const QStringList files = TfrJPEGExport::FileNames(path, 3);
  // Several pages get _1, _2 and so on before the extension, while a single page keeps the given
  // path, as the last check shows. The brackets round the list keep the macro from splitting it at
  // its commas.
  ASSERT_EQ(files, (QStringList{Dir.filePath(QStringLiteral("pass_1.jpg")), Dir.filePath(QStringLiteral("pass_2.jpg")),
                                Dir.filePath(QStringLiteral("pass_3.jpg"))}));
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    // Opening the names from FileNames also proves that Export wrote to those very files.
    const QImage image(files[p]);
    EXPECT_EQ(image.size(), QSize(886, 591));  // 150 × 100 mm at 150 dpi
    EXPECT_EQ(DecodeBarcodes(files[p]), QStringList{QStringLiteral("CODE-128:") + SampleTrucks()[size_t(p)].Barcode});
  }
  EXPECT_EQ(TfrJPEGExport::FileNames(path, 1), QStringList{path});
}

TEST_F(ExporterTest, HtmlHasATablePerPageWithEscapedTexts) {
  std::vector<TTruck> trucks = ManyTrucks(50);
  // Markup characters in the data must arrive escaped, so that the name shows as typed and does
  // not turn bold.
  trucks[0].Name = QStringLiteral("<b>天河&一号</b>");
  const TfrPreparedReport report = Listing(trucks);
  const QString path = Dir.filePath(QStringLiteral("out.html"));
  TfrHTMLTableExport().Export(report, path);
  const QString html = ReadText(path);
  EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
  // Fifty trucks need two pages, 41 rows and then 9, and each page becomes one table.
  EXPECT_EQ(html.count(QStringLiteral("<table")), 2);
  // The title's alignment and weight become an inline style, and two empty cells fill the row to
  // three columns.
  EXPECT_TRUE(html.contains(QStringLiteral("<tr><td style=\"text-align:center;font-weight:bold;\">班车清单</td><td></td><td></td></tr>")));
  EXPECT_TRUE(html.contains(QStringLiteral(
      "<tr><td>粤B10000</td><td>&lt;b&gt;天河&amp;一号&lt;/b&gt;</td><td style=\"text-align:right;\">5000</td></tr>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>第2页/共2页</td><td></td><td></td></tr>")));
}

TEST_F(ExporterTest, RtfHasASectionAPageWithFramedTextsAndPictures) {
  FillTrucks(Trucks, SampleTrucks());
  const TfrPreparedReport report = PrepareReport(TfrTemplate::LoadFromFile(PassTemplatePath()), &Trucks);
  const QString path = Dir.filePath(QStringLiteral("pass.rtf"));
  TfrRTFExport().Export(report, path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray rtf = file.readAll();
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
  EXPECT_TRUE(rtf.trimmed().endsWith('}'));
  // Every RTF group must be closed; a brace too many or too few would spoil the rest of the
  // document.
  EXPECT_EQ(rtf.count('{'), rtf.count('}'));
  // Section breaks stand between pages, so three pages have two.
  EXPECT_EQ(rtf.count("\\sect\\sectd"), 2);
  EXPECT_EQ(rtf.count("\\pngblip"), 3);  // one bar code a page
  EXPECT_EQ(rtf.count("\\dprect"), 3);
  // A twip is 1/1440 inch: 150 / 25.4 × 1440 = 8503.9 and 100 / 25.4 × 1440 = 5669.3, both
  // rounded.
  EXPECT_TRUE(rtf.contains("\\paperw8504\\paperh5669"));  // 150 × 100 mm in twips
  // Characters above U+7FFF go as negative numbers (车 U+8F66 is -28826); bold, 14 points.
  EXPECT_TRUE(rtf.contains("\\b \\u-28826?\\u29260?\\u21495?\\u30721?\\u-230?\\u31908?B12345\\par}"))
      << rtf.left(2000).toStdString();
}

// Runs every exporter through the common base class, so all must report a missing folder with the
// same message. The listing has one page, so the JPEG exporter too uses the path as given.
TEST_F(ExporterTest, AFileThatCannotBeWrittenSaysWhere) {
  const TfrPreparedReport report = Listing();
  std::vector<std::unique_ptr<TfrExportFilter>> filters;
  filters.emplace_back(new TfrPDFExport);
  filters.emplace_back(new TfrTextExport);
  filters.emplace_back(new TfrCSVExport);
  filters.emplace_back(new TfrXLSXExport);
  filters.emplace_back(new TfrRTFExport);
  filters.emplace_back(new TfrJPEGExport);
  filters.emplace_back(new TfrHTMLTableExport);
  for (const auto &filter : filters) {
    SCOPED_TRACE(filter->Caption().toStdString());
    const QString path = Dir.filePath(QStringLiteral("missing/out.") + filter->Extension());
    try {
      filter->Export(report, path);
      // Recorded without leaving the loop, so the other exporters are still tried.
      ADD_FAILURE() << "written";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("文件\"%1\"无法写入").arg(path))) << e.Message().toStdString();
    }
  }
}

// A frame of width 0 is drawn by no exporter, while the same sides 0.3 mm wide are drawn by
// each: in the JPEG's pixels, the HTML cells' borders, the RTF paragraphs' and the workbook's.
TEST_F(ExporterTest, AFrameOfNoWidthIsDrawnByNoExporter) {
  TfrPreparedReport report;
  TfrPreparedPage page{QSizeF(80, 30), {}};
  for (const double width : {0.0, 0.3}) {
    // The width also sets the place: 0 puts the left edge at 5 mm and 0.3 at 45 mm, so the two
    // boxes, each 30 mm wide, stand side by side on the 80 mm page.
    TfrObject memo = Memo(QStringLiteral("W%1").arg(width), {5 + 40 * width / 0.3, 5, 30, 15}, QStringLiteral("框"));
    memo.Frame = TfrFrame{true, true, true, true, width, QColor(Qt::black)};
    page.Objects.push_back(memo);
  }
  report.Pages = {page};
  const QString jpeg = Dir.filePath(QStringLiteral("frame.jpg"));
  TfrJPEGExport().Export(report, jpeg);
  const QImage image(jpeg);
  ASSERT_FALSE(image.isNull());
  // Dots per millimetre at the 150 dpi of the JPEG export, about 5.9.
  const double dpm = 150 / 25.4;
  // Counts dark pixels down the left edge, looking one pixel to either side because rounding can
  // shift the line. The grey limit of 110 leaves room for JPEG blur.
  const auto darkAlongLeft = [&](const TfrObject &o) {
    int dark = 0;
    for (int y = qRound(o.Rect.top() * dpm); y < qRound(o.Rect.bottom() * dpm); ++y)
      for (int dx = -1; dx <= 1; ++dx)
        if (qGray(image.pixel(qRound(o.Rect.left() * dpm) + dx, y)) < 110) ++dark;
    return dark;
  };
  EXPECT_EQ(darkAlongLeft(page.Objects[0]), 0);
  // The 15 mm side is about 88 pixels high; more than 70 dark ones, 80 percent, count as a drawn
  // line.
  EXPECT_GT(darkAlongLeft(page.Objects[1]), int(15 * dpm * 0.8));
  const QString html = Dir.filePath(QStringLiteral("frame.html"));
  TfrHTMLTableExport().Export(report, html);
  // Four sides for the two boxes together, so only the framed one has borders; the next check ties
  // all four to its width and colour.
  EXPECT_EQ(ReadText(html).count(QStringLiteral("mm solid")), 4);
  EXPECT_EQ(ReadText(html).count(QStringLiteral(":0.3mm solid #000000;")), 4);
  const QString rtf = Dir.filePath(QStringLiteral("frame.rtf"));
  TfrRTFExport().Export(report, rtf);
  // One left border in the whole file: the paragraph of width 0 has none.
  EXPECT_EQ(ReadText(rtf).count(QStringLiteral("\\brdrl")), 1);
  const QString xlsx = Dir.filePath(QStringLiteral("frame.xlsx"));
  TfrXLSXExport().Export(report, xlsx);
  // Both memos have the same top and share the sheet's first row, so reading that row gives one
  // line per box, the unframed one first.
  const TToolRun run = RunTool(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral("-c"),
                                QStringLiteral("import sys, openpyxl\n"
                                               "for c in next(openpyxl.load_workbook(sys.argv[1]).active.iter_rows()):\n"
                                               "    print(c.border.left.style, c.border.bottom.style)\n"),
                                xlsx});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out, QStringLiteral("None None\nthin thin\n"));
}

}  // namespace
