// Pages drawn as a station prints them, offscreen at 150 dots an inch through the JPEG
// exporter's drawing, against control pictures in tests/platform/report/control: the query
// window's listing of 1,000 weighings grouped by day, a memo that grows across a page
// break, a band that moves whole to the next page, and the weighing ticket.
//
// The controls are this engine's own renderings, each looked at when it was made. After a
// change meant to alter the drawing, make them anew from the build folder with
//   VELMORA_UPDATE_CONTROLS=1 ctest --preset default -R test_report_pages
// and look at every changed picture before committing it. On a mismatch the test writes the
// page it drew and a picture of the differences to build/default/tests/platform/report/rendered/
// and names both in the failure.

#include "ReportTestSupport.h"
#include "WeighingRows.h"

#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPrepare.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>

namespace {

constexpr double DotsPerMm = 150 / 25.4;

// The families of the font packages scripts/install-deps installs: a clean machine draws
// with these alone.
const QStringList &InstalledFamilies() {
  static const QStringList families = [] {
    QFile script(SourcePath(QStringLiteral("scripts/install-deps")));
    EXPECT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    QStringList found;
    QRegularExpressionMatchIterator packages = QRegularExpression(QStringLiteral("\\bfonts-[a-z0-9-]+")).globalMatch(text);
    while (packages.hasNext()) {
      const TToolRun files = RunTool(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), packages.next().captured()});
      for (const QString &file : files.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (file.endsWith(QLatin1String(".ttf")) || file.endsWith(QLatin1String(".ttc")) || file.endsWith(QLatin1String(".otf")))
          found << QRawFont(file, 12).familyName();
    }
    found.removeDuplicates();
    found.removeAll(QString());
    return found;
  }();
  return families;
}

// Every text of the page is drawn in the font it names, that font comes from a package the
// install script installs, and it holds each character (so no other font fills in).
void ExpectInstalledFonts(const TfrPreparedPage &page) {
  ASSERT_FALSE(InstalledFamilies().isEmpty());
  std::set<QString> checked;
  for (const TfrObject &o : page.Objects) {
    if ((o.Type != TfrObjectType::Memo && o.Type != TfrObjectType::Barcode) || o.Text.isEmpty()) continue;
    const QFont font = TfrPagePainter::DeviceFont(o.Font, DotsPerMm);
    const QString family = QFontInfo(font).family();
    if (checked.insert(o.Font.Name).second) {
      EXPECT_EQ(family, o.Font.Name) << o.Name.toStdString();
      EXPECT_TRUE(InstalledFamilies().contains(family))
          << family.toStdString() << " is not in " << InstalledFamilies().join(QStringLiteral(", ")).toStdString();
    }
    const QFontMetricsF metrics(font);
    for (const uint c : o.Text.toUcs4()) {
      if (c == '\n') continue;
      EXPECT_TRUE(metrics.inFontUcs4(c)) << o.Name.toStdString() << ": U+" << std::hex << c;
    }
  }
}

class ReportPagesTest : public ::testing::Test {
protected:
  ReportPagesTest() { TestApp(); }

  // The page drawn, in the installed fonts, against its control.
  void ExpectLooksLike(const TfrPreparedPage &page, const QString &control) {
    SCOPED_TRACE(control.toStdString());
    ExpectInstalledFonts(page);
    EXPECT_TRUE(LooksLikeControl(RenderPage(page, DotsPerMm), control));
  }

  QTemporaryDir Dir;
  TClientDataSet Set;
};

// The totals of the days' footers ("Day") or the summary ("Total"), a line each: the count
// memo, then the sums of gross, tare, net and fee ("2026-03-01 小计：125 笔\t1,234.00\t…").
QStringList TotalLines(const TfrPreparedReport &report, const QString &prefix) {
  const QStringList sums = {prefix + QStringLiteral("REAL_WEIGHT"), prefix + QStringLiteral("ORIG_WEIGHT"),
                            prefix + QStringLiteral("WEIGHT"), prefix + QStringLiteral("WEIGHT_FEE")};
  QStringList lines;
  for (const TfrPreparedPage &page : report.Pages)
    for (const TfrObject &o : page.Objects) {
      if (o.Name == prefix + QStringLiteral("Count")) lines << o.Text;
      else if (sums.contains(o.Name) && !lines.isEmpty()) lines.back() += QLatin1Char('\t') + o.Text;
    }
  return lines;
}

// The shipped listing with the texts the query window fills in.
TfrTemplate DailyListing() {
  TfrTemplate listing = TfrTemplate::LoadFromFile(SourcePath(QStringLiteral("data/Report/VelmoraQuery.frf")));
  listing.FindObject(QStringLiteral("PrintMan"))->Text = QStringLiteral("打印人：张三(0001)");
  listing.FindObject(QStringLiteral("PrintDateTime"))->Text = QStringLiteral("打印时间：2026-03-09 08:00:00");
  listing.FindObject(QStringLiteral("PrintPage"))->Text = QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页");
  return listing;
}

// The query window's listing over 1,000 weighings of eight days: each day's count and sums
// of gross, tare, net and fee equal SQLite's own count() and sum() over the same rows, and so
// do the period's; the first page, the page where the first day ends and the next begins, and
// the last page with the period's totals look like their controls.
TEST_F(ReportPagesTest, TheDailyListingOfAThousandWeighings) {
  const std::vector<TWeighing> rows = Weighings(1000);
  FillWeighings(Set, rows);
  const TfrPreparedReport prepared = PrepareReport(DailyListing(), &Set);

  const QString sums = QStringLiteral("sum(real_weight), sum(orig_weight), sum(weight), sum(weight_fee)");
  const QStringList days = SqliteSelect(
      rows, Dir.path(),
      QStringLiteral("select substr(opttime, 1, 10) || ' 小计：' || count(*) || ' 笔', %1 from w group by substr(opttime, 1, 10) "
                     "order by 1")
          .arg(sums));
  ASSERT_EQ(days.size(), 8);
  EXPECT_EQ(TotalLines(prepared, QStringLiteral("Day")), days);
  EXPECT_EQ(TotalLines(prepared, QStringLiteral("Total")),
            SqliteSelect(rows, Dir.path(), QStringLiteral("select '合计：' || count(*) || ' 笔', %1 from w").arg(sums)));

  size_t dayEnd = 0;
  while (dayEnd < prepared.Pages.size() && !Named(prepared.Pages[dayEnd], QStringLiteral("DayCount"))) ++dayEnd;
  ASSERT_LT(dayEnd, prepared.Pages.size());
  ASSERT_GT(dayEnd, 0u);
  ASSERT_LT(dayEnd + 1, prepared.Pages.size());
  ExpectLooksLike(prepared.Pages.front(), QStringLiteral("query-first"));
  ExpectLooksLike(prepared.Pages[dayEnd], QStringLiteral("query-day-end"));
  ExpectLooksLike(prepared.Pages.back(), QStringLiteral("query-last"));
}

// No memo of the listing cuts its text, headers, values and totals alike: the same listing
// with every memo three times as wide prints the same texts on the same pages.
TEST_F(ReportPagesTest, TheDailyListingShowsEveryHeaderAndValueWhole) {
  FillWeighings(Set, Weighings(1000));
  const TfrPreparedReport prepared = PrepareReport(DailyListing(), &Set);
  TfrTemplate wide = DailyListing();
  for (TfrBand &band : wide.Bands)
    for (TfrObject &o : band.Objects) o.Rect.setWidth(o.Rect.width() * 3);
  const TfrPreparedReport whole = PrepareReport(wide, &Set);
  ASSERT_EQ(prepared.Count(), whole.Count());
  std::set<QString> cut;
  for (size_t p = 0; p < prepared.Pages.size(); ++p) {
    const std::vector<TfrObject> &shown = prepared.Pages[p].Objects, &all = whole.Pages[p].Objects;
    ASSERT_EQ(shown.size(), all.size()) << "page " << p + 1;
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i].Text != all[i].Text) cut.insert(shown[i].Name + QStringLiteral(" \"") + all[i].Text + QStringLiteral("\""));
  }
  EXPECT_TRUE(cut.empty()) << QStringList(cut.begin(), cut.end()).join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(Named(prepared.Pages.back(), QStringLiteral("HCENTER_SITE"))->Text, QStringLiteral("登记类型"));
}

const QString LongName = QStringLiteral("长沙至广州夜间干线特快专车 Velmora shuttle express 第二车队 overnight line to Guangzhou");

// An A5 page: a title band 150 mm high, then a band a truck, a rule on its top, whose name
// memo grows with a name three times the long one.
TfrTemplate Growing(bool split) {
  TfrTemplate t;
  t.Page.Width = 148;
  t.Page.Height = 210;
  TfrObject name = Memo(QStringLiteral("Name"), {20, 0, 40, 6}, QStringLiteral("[TRUCK_NAME]"));
  name.AutoHeight = true;
  TfrObject rule = Obj(TfrObjectType::Line, QStringLiteral("Rule"), {0, 0, 128, 0});
  TfrBand data{TfrBandType::MasterData, QStringLiteral("Data"), 6, false,
               {rule, Memo(QStringLiteral("Number"), {0, 0, 20, 6}, QStringLiteral("[TRUCK_NUMBER]")), name}};
  data.AllowSplit = split;
  TfrBand title{TfrBandType::ReportTitle, QStringLiteral("Title"), 150, false,
                {Memo(QStringLiteral("Title"), {0, 0, 100, 8}, QStringLiteral("班车清单"))}};
  t.Bands = {title, data};
  return t;
}

// The first truck's band does not fit under the title: split, its name goes on at the top of
// page 2 with the second truck below it; not split, the band starts page 2 whole and page 1
// holds the title alone.
TEST_F(ReportPagesTest, AMemoGrowsAcrossAPageBreakOrItsBandMovesWhole) {
  std::vector<TTruck> trucks = ManyTrucks(2);
  for (TTruck &t : trucks) t.Name = LongName.repeated(3);
  FillTrucks(Set, trucks);
  for (const bool split : {true, false}) {
    const QString name = split ? QStringLiteral("memo-split") : QStringLiteral("band-moves");
    SCOPED_TRACE(name.toStdString());
    const TfrPreparedReport prepared = PrepareReport(Growing(split), &Set);
    ASSERT_EQ(prepared.Count(), 2);
    EXPECT_EQ(Named(prepared.Pages[0], QStringLiteral("Number")) != nullptr, split);
    for (int p = 0; p < 2; ++p) ExpectLooksLike(prepared.Pages[size_t(p)], QStringLiteral("%1-%2").arg(name).arg(p + 1));
  }
}

// A picture a camera might take: sky, road and a truck's box, the same each run.
QString CameraPicture(const QString &file, QColor box) {
  QImage image(352, 288, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, y < 160 ? qRgb(120 + y / 2, 170 + y / 3, 230) : qRgb(90, 90, 96));
  QPainter painter(&image);
  painter.fillRect(QRect(60, 90, 200, 120), box);
  painter.fillRect(QRect(260, 130, 60, 80), QColor(40, 60, 120));
  painter.setBrush(Qt::black);
  for (int x : {90, 220, 290}) painter.drawEllipse(QPoint(x, 215), 18, 18);
  painter.end();
  EXPECT_TRUE(image.save(file));
  return file;
}

// The shipped ticket of one weighing with both pictures; its Code 128 reads back as the key.
TEST_F(ReportPagesTest, TheWeighingTicket) {
  const QString key = QStringLiteral("202603011205301234");
  Set.CreateDataSet({Def("GUID", TFieldType::ftString), Def("TRUCK_NUMBER", TFieldType::ftString),
                     Def("CENTER_SITE", TFieldType::ftString), Def("REAL_WEIGHT", TFieldType::ftFloat),
                     Def("ORIG_WEIGHT", TFieldType::ftFloat), Def("WEIGHT", TFieldType::ftFloat),
                     Def("WEIGHT_FEE", TFieldType::ftFloat), Def("OPTTIME", TFieldType::ftDateTime),
                     Def("OPTMAN", TFieldType::ftString), Def("OWNER_SITE", TFieldType::ftString),
                     Def("PICTURE1", TFieldType::ftString), Def("PICTURE2", TFieldType::ftString)});
  Set.Append();
  Set.FieldByName(QStringLiteral("GUID"))->SetAsString(key);
  Set.FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤B12377"));
  Set.FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(QStringLiteral("进港"));
  Set.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetValue(12000.0);
  Set.FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetValue(5600.5);
  Set.FieldByName(QStringLiteral("WEIGHT"))->SetValue(6399.5);
  Set.FieldByName(QStringLiteral("WEIGHT_FEE"))->SetValue(191.99);
  Set.FieldByName(QStringLiteral("OPTTIME"))->SetValue(QDateTime(QDate(2026, 3, 1), QTime(12, 5, 30)));
  Set.FieldByName(QStringLiteral("OPTMAN"))->SetAsString(QStringLiteral("张三"));
  Set.FieldByName(QStringLiteral("OWNER_SITE"))->SetAsString(QStringLiteral("广州天河站"));
  Set.FieldByName(QStringLiteral("PICTURE1"))->SetAsString(CameraPicture(Dir.filePath(QStringLiteral("1.png")), QColor(200, 60, 40)));
  Set.FieldByName(QStringLiteral("PICTURE2"))->SetAsString(CameraPicture(Dir.filePath(QStringLiteral("2.png")), QColor(230, 200, 40)));
  Set.Post();
  const TfrPreparedReport prepared =
      PrepareReport(TfrTemplate::LoadFromFile(SourcePath(QStringLiteral("data/Report/VelmoraTicket.frf"))), &Set);
  ASSERT_EQ(prepared.Count(), 1);
  ExpectLooksLike(prepared.Pages[0], QStringLiteral("ticket"));
  const QString png = Dir.filePath(QStringLiteral("ticket.png"));
  ASSERT_TRUE(RenderPage(prepared.Pages[0], DotsPerMm).save(png));
  EXPECT_EQ(DecodeBarcodes(png), QStringList{QStringLiteral("CODE-128:") + key});
}

}  // namespace
