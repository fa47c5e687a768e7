// The weighing statistics window in the real plug-in, on SQLite and PostgreSQL.

#include "tests/records/TRecordsTestHost.h"

#include "platform/db/TField.h"
#include "platform/report/TfrPreviewForm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QTabWidget>

#include <map>

namespace {

// Two sites other than the station's own, kSite. Rows set against them show which side of a
// weighing counts: the site that owns it or the site where it was entered.
const QString kBaiyun = QStringLiteral("广州白云站");
const QString kNanshan = QStringLiteral("深圳南山站");

// The sums of one summary row. The expected values below are brace lists in this member order, so
// moving a member would silently change their meaning.
struct TSums {
  double Real = 0, Orig = 0, Weight = 0, Fee = 0;
  bool operator==(const TSums &o) const {
    return Real == o.Real && Orig == o.Orig && Weight == o.Weight && Fee == o.Fee;
  }
};
std::ostream &operator<<(std::ostream &os, const TSums &s) {
  return os << '{' << s.Real << ',' << s.Orig << ',' << s.Weight << ',' << s.Fee << '}';
}
using TSummary = std::map<QString, TSums>;  // by owning site; "<null>" for none

// SetUp lays down a small fixed set of weighings; Query fills the filter boxes and presses the
// query button; DrillInto opens the detail page; SummaryOf and DetailRows turn the two datasets
// into plain values to compare. Window is null until a test opens it, mostly through Query, so the
// accessors that look inside it may be used only after that.
class WeighingStatisticsTest : public RecordsTest {
protected:
  // In each row the third value is the site of entry and the fifth the owning site. In March that
  // leaves 广州天河站 with s1 and s3 (15000 + 10000 = 25000 real weight) and 广州白云站 with s2 and s5
  // (12000 + 8000 = 20000).
  void SetUp() override {
    RecordsTest::SetUp();
    Insert({QStringLiteral("s1"), QStringLiteral("2026-03-05 08:30:00"), kSite, QStringLiteral("进港"), kSite, 15000,
            6000, 9000, 180, 0.02});
    Insert({QStringLiteral("s2"), QStringLiteral("2026-03-06 10:00:00"), kSite, QStringLiteral("出港"), kBaiyun, 12000,
            5000, 7000, 140, 0.02});
    // Weighed elsewhere for the user's site: it belongs here.
    Insert({QStringLiteral("s3"), QStringLiteral("2026-03-07 14:15:16"), kBaiyun, QStringLiteral("出港"), kSite, 10000,
            4000, 6000, 120, 0.02});
    // Neither owned nor entered here.
    Insert({QStringLiteral("s4"), QStringLiteral("2026-03-07 15:00:00"), kNanshan, QStringLiteral("进港"), kNanshan,
            11000, 4000, 7000, 140, 0.02});
    // No net weight and no fee: they count 0.
    Insert({QStringLiteral("s5"), QStringLiteral("2026-03-08 09:00:00"), kSite, QStringLiteral("进港"), kBaiyun, 8000,
            3000, -1, -1, -1});
    // Outside the period.
    Insert({QStringLiteral("s6"), QStringLiteral("2026-04-01 00:00:01"), kSite, QStringLiteral("进港"), kSite, 9000,
            3000, 6000, 120, 0.02});
  }

  // Opens the window on the first call and reuses it afterwards, so pages, cursor and loaded
  // detail carry over between queries. Every filter box is written on each call, which keeps a
  // filter of an earlier query from lingering.
  TForm *Query(const QString &start, const QString &end, const QString &owner = {}, const QString &direction = {},
               const QString &center = {}) {
    if (!Window) Window = Open("frm_WeigthRPT");
    SetText(Window, "DBDateTimeEditEh1", start);
    SetText(Window, "DBDateTimeEditEh2", end);
    SetText(Window, "DBLookupComboboxEh1", owner);
    SetText(Window, "DBLookupComboboxEh2", center);
    auto *cbb1 = Child<QComboBox>(Window, "cbb1");
    cbb1->setCurrentIndex(cbb1->findText(direction));
    Click(Window, "btn1");
    return Window;
  }
  TForm *QueryMarch(const QString &owner = {}, const QString &direction = {}, const QString &center = {}) {
    return Query(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-03-31 23:59:59"), owner, direction,
                 center);
  }

  TClientDataSetEx *Data() { return Child<TClientDataSetEx>(Window, "cdsData"); }
  TClientDataSetEx *Detail() { return Child<TClientDataSetEx>(Window, "cdsDetail"); }
  // Both pages hold a grid with the same object name, so the search has to start from the page's
  // own view, dtvw1 for the summary and dtvw2 for the detail.
  TDBGridEh *GridOf(const char *view) { return Child<TDBGridEh>(Child<QWidget>(Window, view), "DataViewGrid"); }
  QTabWidget *Pages() { return Child<QTabWidget>(Window, "pgc1"); }
  bool OnDetailPage() { return Pages()->currentWidget() == Child<QWidget>(Window, "ts2"); }

  static TSummary SummaryOf(TClientDataSet *ds) {
    TSummary summary;
    if (!ds->Active()) return summary;
    const auto value = [ds](int row, const char *field) {
      return ds->ValueAt(row, ds->FieldByName(QLatin1String(field))->Index());
    };
    for (int row = 0; row < ds->RowCount(); ++row) {
      const QVariant owner = value(row, "OWNER_SITE");
      summary[owner.isNull() ? QStringLiteral("<null>") : owner.toString()] = {
          value(row, "REAL_WEIGHT").toDouble(), value(row, "ORIG_WEIGHT").toDouble(), value(row, "WEIGHT").toDouble(),
          value(row, "weight_fee").toDouble()};
      EXPECT_EQ(value(row, "ElecWeight").toDouble(), 0);
    }
    return summary;
  }

  // Double-clicks the summary row of `owner` as a user would; with no owner, the empty grid.
  void DrillInto(const QString &owner = {}) {
    TDBGridEh *grid = GridOf("dtvw1");
    QPoint at = grid->viewport()->rect().center();
    if (!owner.isEmpty()) {
      // Locate makes the owner's row current, so CurrentRow() is the grid row to aim at. A failed
      // ASSERT leaves only this helper, and the test goes on without the click.
      ASSERT_TRUE(Data()->Locate(QStringLiteral("OWNER_SITE"), owner));
      at = grid->visualRect(grid->model()->index(Data()->CurrentRow(), 0)).center();
    }
    // Qt delivers a double-click as press, release, double-click, release. A release carries no
    // held button, hence NoButton in the buttons argument.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(grid->viewport()->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(grid->viewport(), &event);
    }
    TApplication::ProcessMessages();
  }

  // One line per weighing, the fields joined by '|'. Null fields leave nothing between the bars,
  // and the direction arrives in CenterName. Sorting frees the checks from the order of the query;
  // 出港 sorts before 进港 by code unit.
  QStringList DetailRows() {
    QStringList rows;
    TClientDataSet *ds = Detail();
    if (!ds->Active()) return rows;
    for (int row = 0; row < ds->RowCount(); ++row) {
      QStringList values;
      for (const char *field : {"SiteName", "CenterName", "bill_code", "opttime", "real_weight", "orig_weight",
                                "weight", "weight_fee"})
        values << ds->ValueAt(row, ds->FieldByName(QLatin1String(field))->Index()).toString();
      rows << values.join(QLatin1Char('|'));
    }
    rows.sort();
    return rows;
  }

  TForm *Window = nullptr;
};

}  // namespace

TEST_P(WeighingStatisticsTest, SumsTheWeighingsOwnedOrEnteredHereBySiteUnderTheFilters) {
  StartStation();
  struct TCase {
    const char *Name;
    QString Owner, Direction, Center;
    TSummary Expected;
  };
  // 广州白云站 as owning site gives s2 and s5, but as entry site only s3, which belongs to 广州天河站: the
  // two filters look at different columns. The quoted text must match no site; were it pasted into
  // the statement, its or-clause could let rows through.
  const TCase cases[] = {
      {"no filter", {}, {}, {}, {{kSite, {25000, 10000, 15000, 300}}, {kBaiyun, {20000, 8000, 7000, 140}}}},
      {"owning site", kBaiyun, {}, {}, {{kBaiyun, {20000, 8000, 7000, 140}}}},
      {"direction", {}, QStringLiteral("出港"), {}, {{kSite, {10000, 4000, 6000, 120}}, {kBaiyun, {12000, 5000, 7000, 140}}}},
      {"entry site", {}, {}, kBaiyun, {{kSite, {10000, 4000, 6000, 120}}}},
      {"another site's own", kNanshan, {}, {}, {}},
      {"quote in a filter", QStringLiteral("x' or '1'='1"), {}, {}, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QueryMarch(c.Owner, c.Direction, c.Center);
    ASSERT_TRUE(Data()->Active());
    EXPECT_EQ(SummaryOf(Data()), c.Expected);
    EXPECT_FALSE(OnDetailPage());
  }
  // More than 31 days is accepted here.
  Query(QStringLiteral("2026-01-01 00:00:00"), QStringLiteral("2026-04-30 23:59:59"));
  // The wider period takes in s6 as well: 25000 + 9000 = 34000 real weight, and 300 + 120 = 420 in
  // fees.
  EXPECT_EQ(SummaryOf(Data())[kSite], (TSums{34000, 13000, 21000, 420}));
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_P(WeighingStatisticsTest, FootersEqualTheServersOwnSums) {
  StartStation();
  QueryMarch();
  TDBGridEh *grid = GridOf("dtvw1");
  // Asks the database directly, with the same period and the same owned-or-entered rule written
  // out by hand. coalesce matches the window's treatment of s5, whose missing weight and fee count
  // 0.
  const QList<QStringList> server = Rows(QStringLiteral(
      "select sum(REAL_WEIGHT), sum(ORIG_WEIGHT), sum(coalesce(WEIGHT, 0)), sum(coalesce(WEIGHT_FEE, 0)) from "
      "TAB_VELMORA_MANAGER where OPTTIME between to_date('2026-03-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and "
      "to_date('2026-03-31 23:59:59','yyyy-mm-dd hh24:mi:ss') and (OWNER_SITE = '广州天河站' or OPTSITE = '广州天河站')"));
  ASSERT_EQ(server.size(), 1);
  const char *fields[] = {"REAL_WEIGHT", "ORIG_WEIGHT", "WEIGHT", "weight_fee"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(fields[i]);
    TColumnEh *column = grid->ColumnByField(QLatin1String(fields[i]));
    EXPECT_DOUBLE_EQ(grid->FooterSum(column), server[0][i].toDouble());
    EXPECT_EQ(grid->FooterText(column, 0), QStringLiteral("合计"));
  }
  EXPECT_DOUBLE_EQ(grid->FooterSum(grid->ColumnByField(QStringLiteral("WEIGHT"))), 22000);
  EXPECT_FALSE(grid->ColumnByField(QStringLiteral("weight_fee"))->Visible());
}

TEST_P(WeighingStatisticsTest, ADoubleClickDrillsIntoTheSitesWeighingsWithTimesAsText) {
  StartStation();
  QueryMarch();
  DrillInto(kSite);
  EXPECT_TRUE(OnDetailPage());
  EXPECT_EQ(DetailRows(), (QStringList{QStringLiteral("广州天河站|出港||2026-03-07 14:15:16|10000|4000|6000|120"),
                                       QStringLiteral("广州天河站|进港||2026-03-05 08:30:00|15000|6000|9000|180")}));
  TDBGridEh *detail = GridOf("dtvw2");
  EXPECT_DOUBLE_EQ(detail->FooterSum(detail->ColumnByField(QStringLiteral("weight"))), 15000);
  EXPECT_DOUBLE_EQ(detail->FooterSum(detail->ColumnByField(QStringLiteral("weight_fee"))), 300);

  // The same filters hold in the detail.
  Pages()->setCurrentIndex(0);
  // Of the March rows only s1 and s5 are inbound. s2 also belongs to 广州白云站 but is outbound, so the
  // drill shows s5 alone, its missing weight and fee as two empty fields at the end.
  QueryMarch({}, QStringLiteral("进港"));
  DrillInto(kBaiyun);
  EXPECT_EQ(DetailRows(), QStringList{QStringLiteral("广州白云站|进港||2026-03-08 09:00:00|8000|3000||")});
}

TEST_P(WeighingStatisticsTest, TheDetailIsLoadedOncePerSiteAndQuery) {
  StartStation();
  QueryMarch();
  DrillInto(kSite);
  ASSERT_EQ(DetailRows().size(), 2);
  // A weighing added now shows only once the detail is read again.
  Insert({QStringLiteral("s7"), QStringLiteral("2026-03-09 07:00:00"), kSite, QStringLiteral("进港"), kSite, 9000, 3000,
          6000, 120, 0.02});
  // s7 acts as a probe: two rows mean the detail loaded earlier is still in place, three mean it
  // was read again.
  Pages()->setCurrentIndex(0);
  Pages()->setCurrentIndex(1);
  EXPECT_EQ(DetailRows().size(), 2) << "showing the page again for the same row";
  QueryMarch();
  Pages()->setCurrentIndex(1);
  EXPECT_EQ(DetailRows().size(), 2) << "the same query again";
  // Ending a day earlier leaves out none of the site's rows, so the count rises from 2 to 3 only
  // because the changed period forces a new read, which finds s7.
  Query(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-03-30 23:59:59"));
  ASSERT_TRUE(Data()->Locate(QStringLiteral("OWNER_SITE"), kSite));
  Pages()->setCurrentIndex(1);
  EXPECT_EQ(DetailRows().size(), 3) << "another period";
  Pages()->setCurrentIndex(0);
  DrillInto(kBaiyun);
  EXPECT_EQ(DetailRows().size(), 2) << "another site";
}

TEST_P(WeighingStatisticsTest, AnEmptySummaryEmptiesTheDetailUntilAQueryFindsRowsAgain) {
  StartStation();
  QueryMarch();
  DrillInto(kSite);
  ASSERT_EQ(DetailRows().size(), 2);
  Pages()->setCurrentIndex(0);
  QueryMarch(kNanshan);
  ASSERT_TRUE(Data()->IsEmpty());
  DrillInto();  // nothing to drill into
  EXPECT_FALSE(OnDetailPage());
  Pages()->setCurrentIndex(1);
  EXPECT_FALSE(Detail()->Active());
  Pages()->setCurrentIndex(0);
  // Site and period are those of the first drill, so a detail that remembered only that pair would
  // stay closed after the empty summary in between.
  QueryMarch();
  ASSERT_TRUE(Data()->Locate(QStringLiteral("OWNER_SITE"), kSite));
  Pages()->setCurrentIndex(1);
  EXPECT_EQ(DetailRows().size(), 2);
}

TEST_P(WeighingStatisticsTest, AGroupWithoutAnOwningSiteDrillsIntoItsWeighings) {
  Insert({QStringLiteral("n1"), QStringLiteral("2026-03-10 10:00:00"), kSite, QStringLiteral("进港"), QString(), 7000,
          3000, 4000, 80, 0.02});
  StartStation();
  QueryMarch();
  // operator[] adds a zero entry when the group is missing, so that case shows up as a failed
  // comparison.
  EXPECT_EQ(SummaryOf(Data())[QStringLiteral("<null>")], (TSums{7000, 3000, 4000, 80}));
  ASSERT_TRUE(Data()->Locate(QStringLiteral("OWNER_SITE"), QVariant()));
  Pages()->setCurrentIndex(1);
  EXPECT_EQ(DetailRows(), QStringList{QStringLiteral("|进港||2026-03-10 10:00:00|7000|3000|4000|80")});
}

TEST_P(WeighingStatisticsTest, ABoxStillBeingTypedIntoResolvesBeforeTheQuery) {
  StartStation();
  Window = Open("frm_WeigthRPT");
  SetText(Window, "DBDateTimeEditEh1", QStringLiteral("2026-03-01 00:00:00"));
  SetText(Window, "DBDateTimeEditEh2", QStringLiteral("2026-03-31 23:59:59"));
  auto *owner = Child<QWidget>(Window, "DBLookupComboboxEh1");
  for (const auto &[typed, resolved] : {std::pair{"510102", "广州白云站"}, std::pair{"nowhere", ""}}) {
    SCOPED_TRACE(typed);
    // A widget has keyboard focus only inside the active window, so the window is activated first;
    // the test needs the box in the middle of editing when the button is pressed.
    QApplication::setActiveWindow(Window->window());
    owner->setFocus();
    ASSERT_TRUE(owner->hasFocus());
    owner->setProperty("Text", QString::fromUtf8(typed));
    Click(Window, "btn1");
    EXPECT_EQ(owner->property("Text").toString(), QString::fromUtf8(resolved));
    // The code 510102 becomes a site name and filters to that site. Text that matches nothing is
    // cleared, so the query runs without an owner and returns both sites.
    if (*resolved)
      EXPECT_EQ(SummaryOf(Data()), (TSummary{{kBaiyun, {20000, 8000, 7000, 140}}}));
    else
      EXPECT_EQ(SummaryOf(Data()).size(), 2u);
  }
}

TEST_P(WeighingStatisticsTest, AFailedQueryLeavesTheSummaryClosedAndTheCursorRestored) {
  StartStation();
  QueryMarch();
  ASSERT_TRUE(Data()->Active());
  // The earlier successful query matters: the summary is open at this point, so finding it closed
  // later shows that the failing query closed it.
  Sql(QStringLiteral("drop table TAB_VELMORA_MANAGER"));
  EXPECT_THROW(Child<QAbstractButton>(Window, "btn1")->click(), Exception);
  EXPECT_FALSE(Data()->Active());
  EXPECT_EQ(Scr.Cursor(), crDefault);
}

// "打印" prints the page shown: the summary by owning site with the period's totals, the
// detail of a site grouped by site with its subtotal.
TEST_P(WeighingStatisticsTest, EachPagePrintsWithItsTemplateAndTotals) {
  StartStation();
  QueryMarch();
  // Reports are read from the station folder, so the templates are copied there. QFile::copy
  // refuses to overwrite, which makes these asserts fail if a template is already present.
  ASSERT_TRUE(QDir(Home.path()).mkpath(QStringLiteral("Report")));
  for (const char *name : {"VelmoraStat.frf", "VelmoraStatDetail.frf"})
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/data/Report/") + QLatin1String(name),
                            QDir(Home.path()).filePath(QStringLiteral("Report/") + QLatin1String(name))));
  // Gathers the text of the preview by object name, across its pages, so a field repeated per row
  // gets one entry for each row. The preview is a window of its own, hence the search among the
  // top-level widgets. It is deleted afterwards so that the next call cannot pick up the old one.
  const auto printed = [this]() {
    Click(Window, "btnPrint");
    QHash<QString, QStringList> shown;
    TfrPreviewForm *preview = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frPreview") && w->isVisible()) preview = qobject_cast<TfrPreviewForm *>(w);
    EXPECT_NE(preview, nullptr);
    if (!preview) return shown;
    for (const TfrPreparedPage &page : preview->Pages().Pages)
      for (const TfrObject &o : page.Objects) shown[o.Name] << o.Text;
    delete preview;
    return shown;
  };
  QHash<QString, QStringList> shown = printed();
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
  QStringList sites = shown.value(QStringLiteral("DOWNER_SITE"));
  sites.sort();
  EXPECT_EQ(sites, (QStringList{kSite, kBaiyun}));
  EXPECT_EQ(shown.value(QStringLiteral("TotalCount")), QStringList{QStringLiteral("合计（2 个站点）")});
  EXPECT_EQ(shown.value(QStringLiteral("TotalREAL_WEIGHT")), QStringList{QStringLiteral("45,000.00")});
  EXPECT_EQ(shown.value(QStringLiteral("TotalORIG_WEIGHT")), QStringList{QStringLiteral("18,000.00")});
  EXPECT_EQ(shown.value(QStringLiteral("TotalWEIGHT")), QStringList{QStringLiteral("22,000.00")});
  EXPECT_EQ(shown.value(QStringLiteral("Totalweight_fee")), QStringList{QStringLiteral("440.00")});

  DrillInto(kSite);
  ASSERT_TRUE(OnDetailPage());
  shown = printed();
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(shown.value(QStringLiteral("SiteTitle")), QStringList{QStringLiteral("所属网点：广州天河站")});
  EXPECT_EQ(shown.value(QStringLiteral("SiteCount")), QStringList{QStringLiteral("广州天河站 小计：2 笔")});
  EXPECT_EQ(shown.value(QStringLiteral("Siteweight")), QStringList{QStringLiteral("15,000.00")});
  EXPECT_EQ(shown.value(QStringLiteral("Sitereal_weight")), QStringList{QStringLiteral("25,000.00")});
  EXPECT_EQ(shown.value(QStringLiteral("Totalweight_fee")), QStringList{QStringLiteral("300.00")});
  EXPECT_EQ(shown.value(QStringLiteral("Dopttime")).size(), 2);
}


// Each test runs once per backend, and BackendName supplies the suffix that tells the two runs
// apart in the test names.
INSTANTIATE_TEST_SUITE_P(Backends, WeighingStatisticsTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
