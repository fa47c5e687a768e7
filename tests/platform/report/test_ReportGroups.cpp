// Group bands and totals: a listing of weighings grouped by day, its totals read back from
// the PDF (pdftotext) and the workbook (openpyxl) against SQLite's own sum() over the same
// rows; nested groups with a new page per group and a header repeated on a new page; page
// totals; expressions refused with what is wrong.

#include "ReportTestSupport.h"
#include "WeighingRows.h"

#include "platform/base/Exception.h"
#include "platform/db/FieldFormat.h"
#include "platform/report/TfrCSVExport.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrTextExport.h"
#include "platform/report/TfrXLSXExport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <map>

namespace {

// Builds report templates in code, fills a dataset with weighings or trucks, and checks what
// PrepareReport makes of them, either on the prepared pages or after an export. Each test fills
// Set first, since PrepareReport reads the rows and field names from it, then passes the prepared
// report to an exporter where a file is wanted. PDF and workbook go through outside tools and come
// back as text; CSV and plain text are read directly. Expected totals are worked out apart from
// the report engine, by SQLite, by adding up the rows, or as literals. DailyListing is shared by
// several tests, which change its bands by index.
TfrObject Shown(const QString &name, QRectF rect, const QString &text, const QString &format = QString()) {
  TfrObject o = Memo(name, rect, text);
  o.DisplayFormat = format;
  o.WordWrap = false;
  return o;
}

// Sets only what every band needs. Condition, Group and the page options keep their defaults until
// the caller sets them on the returned band.
TfrBand Band(TfrBandType type, const QString &name, double height, std::vector<TfrObject> objects) {
  TfrBand band;
  band.Type = type;
  band.Name = name;
  band.Height = height;
  band.Objects = std::move(objects);
  return band;
}

// Has no outer brackets, so users wrap it as "[%1]". The same expression serves as group condition
// and printed text, so a group breaks exactly where the printed day changes.
const QString Day = QStringLiteral("FORMATDATETIME('yyyy-mm-dd', [OPTTIME])");

// The weighings by day: a header with the day, a row per weighing, a footer with the day's
// count, net weight and inbound net weight, the page's net weight in the page footer and
// the period's totals in the summary.
TfrTemplate DailyListing() {
  // The order of Bands matters to the tests: index 1 is the day header and index 3 the day footer,
  // and both are altered by number further down.
  TfrTemplate t;
  const QString money = QStringLiteral("#,##0.00");
  TfrBand header = Band(TfrBandType::GroupHeader, QStringLiteral("DayHeader"), 7,
                        {Shown(QStringLiteral("DayTitle"), {0, 0, 120, 7}, QStringLiteral("日期：[%1]").arg(Day))});
  // A new group starts when this value differs from the previous row's, so the rows of one day
  // must be adjacent in the dataset; a day in two runs would get two headers and two footers.
  header.Condition = QStringLiteral("[%1]").arg(Day);
  // Three memos side by side, which a text extraction puts on one line. COUNT() without an
  // argument counts rows; the second argument of SUM is a condition, and rows that fail it add
  // nothing.
  TfrBand footer = Band(TfrBandType::GroupFooter, QStringLiteral("DayFooter"), 7,
                        {Shown(QStringLiteral("DayCount"), {0, 0, 70, 7}, QStringLiteral("[%1] 小计 [COUNT()] 笔").arg(Day)),
                         Shown(QStringLiteral("DayNet"), {75, 0, 45, 7}, QStringLiteral("[SUM([WEIGHT])]"), money),
                         Shown(QStringLiteral("DayInbound"), {125, 0, 65, 7},
                               QStringLiteral("进港 [SUM([WEIGHT], [CENTER_SITE]='进港')]"), money)});
  // SUM([WEIGHT]) stands in the day footer, the page footer and the summary alike: the band it is
  // in decides whether it covers the day, the page or the whole period. The footer names no Group,
  // which is enough while there is a single header to pair with.
  t.Bands = {Band(TfrBandType::PageHeader, QStringLiteral("PageHeader1"), 7,
                  {Shown(QStringLiteral("H1"), {0, 0, 60, 7}, QStringLiteral("单号")),
                   Shown(QStringLiteral("H2"), {75, 0, 45, 7}, QStringLiteral("净重"))}),
             header,
             Band(TfrBandType::MasterData, QStringLiteral("MasterData1"), 6,
                  {Shown(QStringLiteral("Guid"), {0, 0, 60, 6}, QStringLiteral("[GUID]")),
                   Shown(QStringLiteral("Net"), {75, 0, 45, 6}, QStringLiteral("[WEIGHT]")),
                   Shown(QStringLiteral("Direction"), {125, 0, 20, 6}, QStringLiteral("[CENTER_SITE]"))}),
             footer,
             Band(TfrBandType::PageFooter, QStringLiteral("PageFooter1"), 7,
                  {Shown(QStringLiteral("PageNet"), {0, 0, 120, 7}, QStringLiteral("本页净重 [SUM([WEIGHT])]"), money)}),
             Band(TfrBandType::ReportSummary, QStringLiteral("Summary1"), 7,
                  {Shown(QStringLiteral("TotalCount"), {0, 0, 70, 7}, QStringLiteral("合计 [COUNT()] 笔")),
                   Shown(QStringLiteral("TotalNet"), {75, 0, 45, 7}, QStringLiteral("[SUM([WEIGHT])]"), money)})};
  return t;
}

// GoogleTest builds a new fixture for each test, so no test sees another's rows or files.
class ReportGroupsTest : public ::testing::Test {
protected:
  ReportGroupsTest() { TestApp(); }

  // SQLite's own count() and sum() per day and over the period, as the listing words them:
  // "2026-03-01 小计 125 笔 612,345.67 进港 400,123.45" and "合计 1000 笔 4,567,890.12".
  QStringList DatabaseTotals(const std::vector<TWeighing> &rows) {
    QStringList totals;
    // A day with no inbound weighing has a null sum, which coalesce turns into zero. It is written
    // 0.0 so that the column stays a real number like the other sums. "group by 1 order by 1"
    // refers to the first column, the day.
    for (const QString &line : SqliteSelect(rows, Dir.path(),
                                            QStringLiteral("select substr(opttime, 1, 10), count(*), sum(weight), "
                                                           "coalesce(sum(case when center_site = '进港' then weight end), 0.0) "
                                                           "from w group by 1 order by 1"))) {
      // value() gives an empty string for a column that is not there, so a short result line shows
      // up as a mismatch and does not stop the run.
      const QStringList v = line.split(QLatin1Char('\t'));
      totals << QStringLiteral("%1 小计 %2 笔 %3 进港 %4").arg(v.value(0), v.value(1), v.value(2), v.value(3));
    }
    // The period's line goes last, after the days, so the list has one entry more than there are
    // days.
    for (const QString &line : SqliteSelect(rows, Dir.path(), QStringLiteral("select count(*), sum(weight) from w"))) {
      const QStringList v = line.split(QLatin1Char('\t'));
      totals << QStringLiteral("合计 %1 笔 %2").arg(v.value(0), v.value(1));
    }
    return totals;
  }

  // Takes the exported files and SqliteSelect's work; the directory is removed when the fixture
  // goes.
  QTemporaryDir Dir;
  TClientDataSet Set;
};

// The lines of `expected` that are not a line of `text` (blanks between words folded).
QStringList Missing(const QString &text, const QStringList &expected) {
  // Each line is split at whitespace and joined with single blanks, so the column gaps of a layout
  // vanish: "合计 4 笔      12.00" becomes "合计 4 笔 12.00". Skipping empty parts also drops leading
  // blanks and the form feed pdftotext puts between pages.
  QStringList lines;
  for (const QString &line : text.split(QLatin1Char('\n')))
    lines << line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
  // Whole lines are compared, not parts of them, so a total with a stray word or digit beside it
  // counts as missing.
  QStringList missing;
  for (const QString &line : expected)
    if (!lines.contains(line)) missing << line;
  return missing;
}

TEST_F(ReportGroupsTest, DailyTotalsInThePdfEqualTheDatabasesSums) {
  const std::vector<TWeighing> rows = Weighings(1000);
  FillWeighings(Set, rows);
  const TfrPreparedReport prepared = PrepareReport(DailyListing(), &Set);
  const QString pdf = Dir.filePath(QStringLiteral("daily.pdf"));
  TfrPDFExport().Export(prepared, pdf);
  // -layout keeps memos printed side by side on one text line, without which a footer would not
  // match as a whole; "-" sends the text to standard output.
  const TToolRun text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  const QStringList totals = DatabaseTotals(rows);
  // Guards the next check: with an empty list of expected totals, nothing could be missing and the
  // test would pass without comparing anything.
  ASSERT_EQ(totals.size(), 8 + 1);
  EXPECT_EQ(Missing(text.Out, totals), QStringList()) << text.Out.left(3000).toStdString();
  // Each day is headed once, and again on no page of its own unless asked.
  for (int d = 1; d <= 8; ++d)
    EXPECT_EQ(text.Out.count(QStringLiteral("日期：2026-03-0%1").arg(d)), 1) << d;
  // The same check sees a database whose one weighing differs by a kilogram.
  std::vector<TWeighing> other = rows;
  other[500].Net += 1;
  EXPECT_EQ(Missing(text.Out, DatabaseTotals(other)).size(), 2);  // its day and the period
}

// Adds up the row memos of each page and compares them with that page's footer, then adds the
// pages together and compares them with the summary. More than three pages are required so that
// the page total has to start again several times.
TEST_F(ReportGroupsTest, PageTotalsAddUpTheRecordsOnTheirPage) {
  FillWeighings(Set, Weighings(300));
  const TfrPreparedReport prepared = PrepareReport(DailyListing(), &Set);
  ASSERT_GT(prepared.Count(), 3);
  double all = 0;
  for (const TfrPreparedPage &page : prepared.Pages) {
    double sum = 0;
    for (const TfrObject &o : page.Objects)
      if (o.Name == QLatin1String("Net")) sum += *o.Number;
    all += sum;
    const TfrObject *total = Named(page, QStringLiteral("PageNet"));
    ASSERT_NE(total, nullptr);
    // The page footer mixes words with its sum, so its text is compared, formatted by
    // FormatFloatText with the memo's own format.
    EXPECT_EQ(total->Text, QStringLiteral("本页净重 ") + FormatFloatText(QStringLiteral("#,##0.00"), sum));
  }
  const TfrObject *total = Named(prepared.Pages.back(), QStringLiteral("TotalNet"));
  ASSERT_NE(total, nullptr);
  // The summary memo is a lone expression, so its Number can be compared directly. The tolerance
  // is needed because adding page subtotals rounds differently from adding all rows in one go.
  EXPECT_NEAR(*total->Number, all, 1e-6);
}

// Totals stay numbers in the workbook with their display format; keys stay texts.
TEST_F(ReportGroupsTest, TheWorkbookHoldsGroupTotalsAsNumbersAndKeysAsTexts) {
  const std::vector<TWeighing> rows = Weighings(200);
  FillWeighings(Set, rows);
  const TfrPreparedReport prepared = PrepareReport(DailyListing(), &Set);
  const QString path = Dir.filePath(QStringLiteral("daily.xlsx"));
  TfrXLSXExport().Export(prepared, path);
  // Prints a row per line with tabs between cells, each cell as type:value:format, such as
  // "float:1234.5:#,##0.00", and an empty cell as nothing. The type name tells a real number from
  // a text that looks like one.
  const QString script = QStringLiteral(
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows():\n"
      "    print('\\t'.join('' if c.value is None else '%s:%s:%s' % (type(c.value).__name__, c.value, c.number_format) for c in row))\n");
  const TToolRun run = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  std::map<QString, double> byDay;
  // In Qt's format MM is the month and mm the minutes, unlike the report's own 'yyyy-mm-dd'. The
  // map's entries start at 0.
  for (const TWeighing &w : rows) byDay[w.Time.toString(QStringLiteral("yyyy-MM-dd"))] += w.Net;
  int footers = 0, keys = 0;
  for (const QString &line : lines) {
    const QStringList cells = line.split(QLatin1Char('\t'));
    // Must be tested before the key branch: a footer's first cell also begins with "str:2026",
    // because its text starts with the day.
    if (cells[0].contains(QStringLiteral("小计"))) {
      ++footers;
      // Skips the four characters of "str:" and takes the ten of the date: "str:2026-03-01 小计 …"
      // gives "2026-03-01". A wrongly cut day would find 0 in byDay and fail the comparison.
      const QString day = cells[0].mid(4, 10);
      ASSERT_GE(cells.size(), 2);
      // Splitting at colons is sound here because neither a number nor the format "#,##0.00"
      // contains one.
      const QStringList net = cells[1].split(QLatin1Char(':'));
      EXPECT_EQ(net[0], QStringLiteral("float")) << line.toStdString();
      EXPECT_NEAR(net[1].toDouble(), byDay[day], 1e-6) << day.toStdString();
      EXPECT_EQ(net[2], QStringLiteral("#,##0.00"));
    } else if (cells[0].startsWith(QStringLiteral("str:2026"))) {
      // A key stored as a number would not begin with "str:" and would go uncounted. It would also
      // lose digits, since a double is exact only up to about 9.0e15, sixteen digits.
      ++keys;
    }
  }
  EXPECT_EQ(footers, 8);
  EXPECT_EQ(keys, 200);  // the 18-digit keys are texts
}

// Trucks grouped by centre, then by site, exactly as CSV: the group bands in their places,
// the counts and tares of each group, conditional and running totals.
TEST_F(ReportGroupsTest, NestedGroupsAsCsv) {
  std::vector<TTruck> trucks = SampleTrucks();
  // Added last, then rotated into second place: order 0,1,2,3 becomes 0,3,1,2. That puts both 天河
  // trucks next to each other; apart, they would form two groups of one.
  trucks.push_back({QStringLiteral("粤B7"), QStringLiteral("天河三号"), QStringLiteral("广州天河站"),
                    QStringLiteral("华南转运中心"), 4000, QStringLiteral("7")});
  // Centre 华南: 天河, 天河, 白云; then 华中: 岳麓.
  std::rotate(trucks.begin() + 1, trucks.begin() + 3, trucks.end());
  FillTrucks(Set, trucks);
  TfrTemplate t;
  TfrBand centre = Band(TfrBandType::GroupHeader, QStringLiteral("Centre"), 6,
                        {Shown(QStringLiteral("C"), {0, 0, 50, 6}, QStringLiteral("[OWNER_CENTER]"))});
  centre.Condition = QStringLiteral("[OWNER_CENTER]");
  // The header prints its group's count ahead of the group's rows, so the total has to be known
  // before those rows are laid out.
  TfrBand site = Band(TfrBandType::GroupHeader, QStringLiteral("Site"), 6,
                      {Shown(QStringLiteral("S"), {50, 0, 50, 6}, QStringLiteral("[OWNER_SITE] [COUNT()] 辆"))});
  site.Condition = QStringLiteral("[OWNER_SITE]");
  TfrBand centreEnd = Band(TfrBandType::GroupFooter, QStringLiteral("CentreEnd"), 6,
                           {Shown(QStringLiteral("CE"), {0, 0, 50, 6}, QStringLiteral("小计 [COUNT()]")),
                            Shown(QStringLiteral("CT"), {100, 0, 50, 6}, QStringLiteral("[SUM([ORIG_WEIGHT])]"), QStringLiteral("#,##0.00"))});
  // Names its header outright. The site footer leaves Group empty and pairs with the inner header,
  // Site.
  centreEnd.Group = QStringLiteral("Centre");
  TfrBand siteEnd = Band(TfrBandType::GroupFooter, QStringLiteral("SiteEnd"), 6,
                         {Shown(QStringLiteral("SE"), {50, 0, 50, 6}, QStringLiteral("最重 [MAX([ORIG_WEIGHT])] 最轻 [MIN([ORIG_WEIGHT])]")),
                          Shown(QStringLiteral("ST"), {100, 0, 50, 6}, QStringLiteral("[AVG([ORIG_WEIGHT])]"))});
  // Headers run from outer to inner and footers from inner to outer, so a change of centre closes
  // the site first. SUM in the data band is a running total over the inner group: 6000, then 6000
  // + 4000 = 10000, then 5400.5 at the next site. [LINE#] starts again at 1 there too.
  t.Bands = {centre, site,
             Band(TfrBandType::MasterData, QStringLiteral("Data"), 6,
                  {Shown(QStringLiteral("N"), {0, 0, 50, 6}, QStringLiteral("[LINE#]. [TRUCK_NUMBER]")),
                   Shown(QStringLiteral("R"), {100, 0, 50, 6}, QStringLiteral("[SUM([ORIG_WEIGHT])]"))}),
             siteEnd, centreEnd,
             Band(TfrBandType::ReportSummary, QStringLiteral("Sum"), 6,
                  {Shown(QStringLiteral("A"), {0, 0, 50, 6}, QStringLiteral("合计 [COUNT()]，重车 [COUNT([ORIG_WEIGHT] > 5500)]")),
                   Shown(QStringLiteral("B"), {100, 0, 50, 6}, QStringLiteral("[SUM([ORIG_WEIGHT], [OWNER_SITE] <> '广州天河站')]"))})};
  const TfrPreparedReport prepared = PrepareReport(t, &Set);
  const QString path = Dir.filePath(QStringLiteral("groups.csv"));
  TfrCSVExport().Export(prepared, path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // mid(3) drops the three bytes of the UTF-8 byte order mark. Memos at x 0, 50 and 100 become
  // three columns. Only CT has a display format, hence "15,400.50" beside a plain 5400.5. In the
  // last line 重车 counts 6000 and 7250, the tares above 5500, and the sum leaves out 天河: 5400.5 +
  // 7250 = 12650.5.
  EXPECT_EQ(QString::fromUtf8(file.readAll().mid(3)),
            QStringLiteral("华南转运中心;;\r\n"
                           ";广州天河站 2 辆;\r\n"
                           "1. 粤B12345;;6000\r\n"
                           "2. 粤B7;;10000\r\n"
                           ";最重 6000 最轻 4000;5000\r\n"
                           ";广州白云站 1 辆;\r\n"
                           "1. 粤A88;;5400.5\r\n"
                           ";最重 5400.5 最轻 5400.5;5400.5\r\n"
                           "小计 3;;15,400.50\r\n"
                           "华中转运中心;;\r\n"
                           ";长沙岳麓站 1 辆;\r\n"
                           "1. 湘C1234567;;7250\r\n"
                           ";最重 7250 最轻 7250;7250\r\n"
                           "小计 1;;7,250.00\r\n"
                           "合计 4，重车 2;;12650.5\r\n"));
}

// A group on a new page each, the inner group's header repeated where its records go on to
// the next page.
TEST_F(ReportGroupsTest, GroupsStartPagesAndRepeatTheirHeader) {
  std::vector<TWeighing> rows = Weighings(240);
  // Sites in runs: the outer group.
  std::stable_sort(rows.begin(), rows.end(), [](const TWeighing &a, const TWeighing &b) { return a.Site < b.Site; });
  // The sort is stable, so within a site the weighings keep their order and each day stays in one
  // run, as the inner group needs.
  FillWeighings(Set, rows);
  TfrTemplate t;
  // 240 rows of 6 mm take 1,440 mm, at least ten pages of this height. With three sites, some must
  // run on to another page, so the repeated header is put to use.
  t.Page.Height = 150;
  TfrBand site = Band(TfrBandType::GroupHeader, QStringLiteral("Site"), 8,
                      {Shown(QStringLiteral("SiteTitle"), {0, 0, 100, 8}, QStringLiteral("站点：[OWNER_SITE]"))});
  site.Condition = QStringLiteral("[OWNER_SITE]");
  site.StartNewPage = true;
  TfrBand day = Band(TfrBandType::GroupHeader, QStringLiteral("Day"), 6,
                     {Shown(QStringLiteral("DayTitle"), {0, 0, 100, 6}, QStringLiteral("[%1]").arg(Day))});
  day.Condition = QStringLiteral("[%1]").arg(Day);
  // Only the day header repeats. That makes the first object of a page tell whether a site begins
  // there or goes on.
  day.RepeatOnNewPage = true;
  t.Bands = {site, day,
             Band(TfrBandType::MasterData, QStringLiteral("Data"), 6,
                  {Shown(QStringLiteral("Guid"), {0, 0, 60, 6}, QStringLiteral("[GUID]")),
                   Shown(QStringLiteral("Site"), {60, 0, 60, 6}, QStringLiteral("[OWNER_SITE]")),
                   Shown(QStringLiteral("Time"), {120, 0, 60, 6}, QStringLiteral("[OPTTIME]"))})};
  const TfrPreparedReport prepared = PrepareReport(t, &Set);
  // Empty at first, so the first page counts as the start of a site.
  QString lastSite;
  int sitePages = 0, repeated = 0, guids = 0;
  for (const TfrPreparedPage &page : prepared.Pages) {
    QStringList sites, days;
    QString firstDay;
    for (const TfrObject &o : page.Objects) {
      if (o.Name == QLatin1String("Site")) sites << o.Text;
      if (o.Name == QLatin1String("Guid")) ++guids;
      if (o.Name == QLatin1String("DayTitle")) days << o.Text;
    }
    // Every page must hold a record, which also shows that StartNewPage leaves no blank page
    // before the first group. The reads of sites[0] below rely on it.
    ASSERT_FALSE(sites.isEmpty());
    sites.removeDuplicates();
    EXPECT_EQ(sites.size(), 1) << "one site a page";
    // The template has no page header or title, so the first object on a page belongs to the group
    // header printed at its top.
    const TfrObject &top = page.Objects.front();
    if (sites[0] != lastSite) {
      ++sitePages;
      EXPECT_EQ(top.Name, QStringLiteral("SiteTitle"));
      EXPECT_EQ(top.Text, QStringLiteral("站点：") + sites[0]);
    } else {
      // A page that goes on with a site starts with its day's header again, no site header.
      ++repeated;
      EXPECT_EQ(top.Name, QStringLiteral("DayTitle"));
      // Takes the page's first record: its time text begins with the date, so it must start with
      // the day in the header above it. A header repeated with another group's day would fail
      // here.
      const TfrObject *first = nullptr;
      for (const TfrObject &o : page.Objects)
        if (!first && o.Name == QLatin1String("Time")) first = &o;
      ASSERT_NE(first, nullptr);
      EXPECT_TRUE(first->Text.startsWith(top.Text)) << first->Text.toStdString() << " under " << top.Text.toStdString();
    }
    lastSite = sites[0];
  }
  // A site split into two groups would raise this count.
  EXPECT_EQ(sitePages, 3);
  EXPECT_GT(repeated, 0);
  // No record is lost or printed twice at the page breaks.
  EXPECT_EQ(guids, 240);
}

// The page options and Group are set explicitly because a field left at its default would compare
// equal after loading even if the file never stored it. The check reaches as far as TfrTemplate's
// operator== does.
TEST_F(ReportGroupsTest, GroupBandsAndDisplayFormatsSurviveTheTemplateFile) {
  TfrTemplate t = DailyListing();
  t.Bands[1].RepeatOnNewPage = true;
  t.Bands[1].StartNewPage = true;
  t.Bands[3].Group = QStringLiteral("DayHeader");
  const QString path = Dir.filePath(QStringLiteral("daily.frf"));
  t.SaveToFile(path);
  EXPECT_TRUE(TfrTemplate::LoadFromFile(path) == t);
}

TEST_F(ReportGroupsTest, AFaultyExpressionOrGroupIsRefusedWithWhatIsWrong) {
  FillWeighings(Set, Weighings(10));
  // Text is UTF-8 and Says is a part of the expected message. The outer brackets mark an
  // expression and the inner ones a field, so "[[WEIGHT] +]" is a sum without its second operand.
  struct TCase {
    const char *Text;
    QString Says;
  } cases[] = {
      {"[SUM([WEIGH])]", QStringLiteral("对象\"M\"：未知的字段或变量\"[WEIGH]\"")},
      {"[SUMM([WEIGHT])]", QStringLiteral("对象\"M\"：表达式\"[SUMM([WEIGHT])]\"有误：未知的函数\"SUMM\"")},
      {"[SUM([WEIGHT]]", QStringLiteral("有误：缺少\")\"")},
      {"[SUM()]", QStringLiteral("函数\"SUM\"的参数个数不对")},
      {"[SUM(SUM([WEIGHT]))]", QStringLiteral("合计函数\"SUM\"不能用在另一个合计函数里")},
      {"[[WEIGHT] +]", QStringLiteral("表达式不完整")},
      {"[[CENTER_SITE] = '进港]", QStringLiteral("文本缺少结尾的引号")},
      {"[[WEIGHT] [WEIGHT]]", QStringLiteral("多余的\"[WEIGHT]\"")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TfrTemplate t;
    t.Bands = {Band(TfrBandType::MasterData, QStringLiteral("D"), 6, {Memo(QStringLiteral("M"), {0, 0, 50, 6}, QString::fromUtf8(c.Text))})};
    // Caught by hand because the message is checked as well as the throw. ADD_FAILURE does not
    // leave the loop, so the remaining cases still run.
    try {
      PrepareReport(t, &Set);
      ADD_FAILURE() << "prepared";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(c.Says)) << e.Message().toStdString();
    }
  }
  // A footer naming no header, a second footer for one header, a condition with an unknown field.
  TfrTemplate t = DailyListing();
  t.Bands[3].Group = QStringLiteral("NoSuch");
  EXPECT_THROW(PrepareReport(t, &Set), Exception);
  // Starts from a fresh listing, otherwise the unknown Group set above would be refused first and
  // hide the fault meant here.
  t = DailyListing();
  // Appending an element of the same vector is allowed even when it reallocates. The first footer
  // already takes DayHeader, so the copy finds no header left; its new name lets the message show
  // which of the two was refused.
  t.Bands.push_back(t.Bands[3]);
  t.Bands.back().Name = QStringLiteral("Again");
  try {
    PrepareReport(t, &Set);
    ADD_FAILURE() << "prepared";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("区段\"Again\"：没有与之配对的分组页眉"));
  }
  t = DailyListing();
  // A fault in a condition is reported against the band (区段), where a fault in a memo's text names
  // the object (对象).
  t.Bands[1].Condition = QStringLiteral("[OPT_TIME]");
  try {
    PrepareReport(t, &Set);
    ADD_FAILURE() << "prepared";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("区段\"DayHeader\"：未知的字段或变量\"[OPT_TIME]\""));
  }
}

// The listing's summary row "合计" prints the total of the tares under it, in the text export.
TEST_F(ReportGroupsTest, TheListingsSummaryPrintsItsTotal) {
  FillTrucks(Set, SampleTrucks());
  TfrTemplate listing = ListingTemplate();
  // Narrowed to 100 mm to leave room for the total, which starts at 130 mm on the same band.
  listing.Bands[4].Objects[0].Rect.setWidth(100);
  listing.Bands[4].Objects.push_back(Shown(QStringLiteral("TotalTare"), {130, 0, 60, 8}, QStringLiteral("[SUM([ORIG_WEIGHT])]"),
                                           QStringLiteral("#,##0.00")));
  const QString path = Dir.filePath(QStringLiteral("listing.txt"));
  TfrTextExport().Export(PrepareReport(listing, &Set), path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // The three tares make 6000 + 5400.5 + 7250 = 18650.5. Missing folds the gap between the two
  // memos, so they compare as one line.
  EXPECT_TRUE(Missing(text, {QStringLiteral("合计 18,650.50")}).isEmpty()) << text.toStdString();
}

}  // namespace
