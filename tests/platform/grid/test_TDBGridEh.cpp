/*
 * Binds a grid to an in-memory dataset of seven weighing rows and checks each end against what is
 * done at the other. Changes to the dataset have to show in footers and row order, while clicks,
 * keys and script commands on the grid have to reach index fields, field values and the current
 * row. Expected results are mostly worked out afresh from the same rows, not copied from the grid.
 * The fixture builds dataset, data source and grid anew for each test, so no test depends on
 * another. Tests that use mouse or keys show the grid first, because their events need a laid-out
 * window.
 */
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridDataModel.h"
#include "platform/grid/TGridDropDownEditor.h"
#include "platform/grid/TGridFindDialog.h"
#include "platform/grid/TGridScript.h"
#include "platform/grid/TPrintDBGridEh.h"
#include "platform/ui/TMessageBoxService.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

}  // namespace

// gtest finds PrintTo by argument-dependent lookup, so the overloads must stand in the namespace
// of the Qt types. Without them a failed comparison would fall back on gtest's generic printing
// and the Chinese text would be unreadable.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// The separator keeps the items of a list apart in a failure message, for example 粤B1001 | 粤B1002.
inline void PrintTo(const QStringList &list, std::ostream *os) { *os << list.join(QStringLiteral(" | ")).toStdString(); }
QT_END_NAMESPACE

namespace {

// One source row, with members in the order of the dataset fields. The texts are UTF-8 literals
// and go through QString::fromUtf8 wherever they are used.
struct TWeighing {
  const char *Truck;
  const char *Direction;
  const char *Site;
  // A QVariant, because a missing gross weight must stay distinct from 0: it adds nothing to a sum
  // and sorts after all values.
  QVariant Gross;  // double or NULL
  double Net;
};

// The values are picked for their edge cases: 15000 occurs three times and sites repeat, so sorts
// have ties; one gross is NULL; and .5 and .25 are exact in binary, so sums carry no rounding.
// Tests rely on the positions, such as index 2 being the NULL row.
const std::vector<TWeighing> kRows = {
    {"粤B1001", "进港", "南山", 15000.0, 9000},  {"粤B1002", "出港", "福田", 12000.5, 6000},
    {"粤B1003", "进港", "福田", QVariant(), 0},   {"粤B1004", "出港", "南山", 18000.0, 12000},
    {"粤B1005", "进港", "宝安", 15000.0, 8000.25}, {"粤B1006", "出港", "福田", 9000.0, 3000},
    {"粤B1007", "进港", "南山", 15000.0, 9000},
};

class GridTest : public ::testing::Test {
protected:
  // QApplication keeps a reference to argc and uses argv for as long as it lives, hence the
  // statics. Qt allows one application object per process, so an existing one is kept, and a
  // widget may only be made after it.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_grid";
    static char *argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
  }

  // The rows are loaded and the dataset attached before the grid is bound, so the grid finds its
  // data complete when SetDataSource runs.
  void SetUp() override {
    TDataPacket packet;
    // This order fixes the field numbers used by ValueAt further down: 1 is CENTER_SITE, 2 is
    // OWNER_SITE and 3 is REAL_WEIGHT.
    packet.Fields = {{QStringLiteral("TRUCK_NUMBER"), TFieldType::ftString, 20, {}, {}},
                     {QStringLiteral("CENTER_SITE"), TFieldType::ftString, 10, {}, {}},
                     {QStringLiteral("OWNER_SITE"), TFieldType::ftString, 20, {}, {}},
                     {QStringLiteral("REAL_WEIGHT"), TFieldType::ftFloat, 0, {}, {}},
                     {QStringLiteral("WEIGHT"), TFieldType::ftFloat, 0, {}, {}}};
    for (const TWeighing &w : kRows)
      packet.Rows.push_back({QString::fromUtf8(w.Truck), QString::fromUtf8(w.Direction),
                            QString::fromUtf8(w.Site), w.Gross, w.Net});
    cds.LoadFromPacket(std::move(packet));
    ds.SetDataSet(&cds);

    grid = new TDBGridEh;
    grid->resize(700, 300);
    grid->AddColumn(QStringLiteral("TRUCK_NUMBER"), QStringLiteral("班车牌号"), 100);
    grid->AddColumn(QStringLiteral("CENTER_SITE"), QStringLiteral("登记类型"), 80);
    grid->AddColumn(QStringLiteral("OWNER_SITE"), QStringLiteral("所属站点"), 80);
    grid->AddColumn(QStringLiteral("REAL_WEIGHT"), QStringLiteral("毛重|(Kg)"), 90);
    grid->AddColumn(QStringLiteral("WEIGHT"), QStringLiteral("实重(Kg)"), 90);
    // Two footer rows: the footer test puts a label in row 0 and the figure in row 1.
    grid->SetFooterRowCount(2);
    grid->SetDataSource(&ds);
    // Sorting by title click depends on this flag; TitleWithoutButtonDoesNotSort takes it from one
    // column to show that.
    for (int i = 0; i < grid->ColumnCount(); ++i) grid->Column(i)->SetTitleButton(true);
    // The options are set as a whole. A test that needs more combines them with OptionsEh(),
    // otherwise it would lose the sorting and Enter-as-Tab set here.
    grid->SetOptionsEh(TGridOptionEh::dghAutoSortMarking | TGridOptionEh::dghMultiSortMarking |
                       TGridOptionEh::dghEnterAsTab | TGridOptionEh::dghRowHighlight);
  }

  // Runs before the members are destroyed, so the grid goes while the dataset and data source it
  // is bound to still exist. The responder is reset because a test may have installed a lambda
  // that refers to its own local variables.
  void TearDown() override {
    delete grid;
    TMessageBoxService::SetResponder(nullptr);
  }

  // Waits until the window is really exposed: visualRect and the simulated clicks need a finished
  // layout.
  void ShowGrid() {
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
  }

  // Reads the texts through the grid, row by row as displayed, so the result shows the effect of a
  // sort and not just the index that was set.
  QStringList Column(const QString &field) const {
    QStringList values;
    const TColumnEh *column = grid->ColumnByField(field);
    for (int row = 0; row < grid->RowCount(); ++row) values << grid->DisplayText(row, column);
    return values;
  }

  // Adds the field up from the dataset without asking the grid, as an independent check of
  // FooterSum. NULL is skipped, which equals adding 0.
  double BruteSum(const QString &field) const {
    double sum = 0;
    for (int row = 0; row < cds.RowCount(); ++row) {
      // Posted values: a record being edited counts once it is posted.
      const QVariant &v = cds.RowValues(row)[size_t(cds.FieldByName(field)->Index())];
      if (!v.isNull()) sum += v.toDouble();
    }
    return sum;
  }

  TClientDataSet cds;
  TDataSource ds;
  // Owned by the fixture: made in SetUp, deleted in TearDown.
  TDBGridEh *grid = nullptr;
};

// Runs a chain of dataset changes and compares the footers with a fresh count after each. Sums
// come from BruteSum; the record count is given by hand for each step.
TEST_F(GridTest, FooterSumsAndCountFollowEditsAppendsAndDeletes) {
  TColumnEh *gross = grid->ColumnByField(QStringLiteral("REAL_WEIGHT"));
  TColumnEh *net = grid->ColumnByField(QStringLiteral("WEIGHT"));
  TColumnEh *truck = grid->ColumnByField(QStringLiteral("TRUCK_NUMBER"));
  gross->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("总毛重"), Qt::AlignCenter);
  gross->AddFooter(TFooterValueType::fvtSum);
  net->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("总实重"));
  net->AddFooter(TFooterValueType::fvtSum);
  truck->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("记录数"), Qt::AlignCenter);
  truck->AddFooter(TFooterValueType::fvtCount, QString(), Qt::AlignCenter);

  EXPECT_EQ(grid->FooterText(gross, 0), QStringLiteral("总毛重"));
  // 15000 + 12000.5 + 18000 + 15000 + 9000 + 15000 = 84000.5. The text has no thousands separator
  // and no padding zeros.
  EXPECT_EQ(grid->FooterText(gross, 1), QStringLiteral("84000.5"));  // the NULL counts as 0
  EXPECT_EQ(grid->FooterText(truck, 1), QStringLiteral("7"));

  // One change to the dataset and the number of records the count footer must show after it.
  struct TStep {
    const char *Name;
    std::function<void(TClientDataSet &)> Do;
    int Count;
  };
  // The steps build on each other and must keep their order. The gross sum runs 84000.5, 85000,
  // 85000, 85500, 105500, 105500, 105500, 87500, 72500 and back to 84000.5.
  const std::vector<TStep> steps = {
      {"edit and post", [](TClientDataSet &d) {
         d.SetCurrentRow(1);
         d.Edit();
         d.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetAsFloat(13000);
         d.FieldByName(QStringLiteral("WEIGHT"))->SetAsFloat(7000);
         d.Post();
       }, 7},
      {"edit then cancel", [](TClientDataSet &d) {
         // The 99999 is only in the edit buffer when Cancel drops it, so it must leave no trace in
         // the sum.
         d.SetCurrentRow(0);
         d.Edit();
         d.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetAsFloat(99999);
         d.Cancel();
       }, 7},
      {"NULL gets a value", [](TClientDataSet &d) {
         // Row 2 is the one whose gross is NULL, so the sum has to grow by the full 500.
         d.SetCurrentRow(2);
         d.Edit();
         d.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetAsFloat(500);
         d.Post();
       }, 7},
      {"append and post", [](TClientDataSet &d) {
         d.Append();
         d.FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤B2000"));
         d.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetAsFloat(20000);
         d.FieldByName(QStringLiteral("WEIGHT"))->SetAsFloat(11000.5);
         d.Post();
       }, 8},
      {"appending", [](TClientDataSet &d) {
         // Left open on purpose: the sums are compared while the insert is pending, and the next
         // step cancels it.
         d.Append();
         d.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetAsFloat(30000);
       }, 8},  // a row being inserted is no record yet
      {"append cancelled", [](TClientDataSet &d) { d.Cancel(); }, 8},
      {"delete", [](TClientDataSet &d) {
         // Row 3 holds 18000, which takes the sum from 105500 to 87500 and the count from 8 to 7.
         d.SetCurrentRow(3);
         d.Delete();
       }, 7},
      {"value set to NULL", [](TClientDataSet &d) {
         d.SetCurrentRow(0);
         d.Edit();
         d.FieldByName(QStringLiteral("REAL_WEIGHT"))->Clear();
         d.Post();
       }, 7},
      {"cancel all updates", [](TClientDataSet &d) { d.CancelUpdates(); }, 7},
  };
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.Name);
    step.Do(cds);
    // Compared as doubles with gtest's small tolerance, so a different order of adding does not
    // count as an error.
    EXPECT_DOUBLE_EQ(grid->FooterSum(gross), BruteSum(QStringLiteral("REAL_WEIGHT")));
    EXPECT_DOUBLE_EQ(grid->FooterSum(net), BruteSum(QStringLiteral("WEIGHT")));
    EXPECT_EQ(grid->FooterText(truck, 1), QString::number(step.Count));
  }
  // CancelUpdates has undone even the posted changes, so the text is the one from the start of the
  // test.
  EXPECT_EQ(grid->FooterText(gross, 1), QStringLiteral("84000.5"));

  // Footers set up before the data source is bound are counted once it is.
  TDBGridEh early;
  // A second grid on the same data source. It lives on the stack and is gone before TearDown
  // deletes the first one.
  TColumnEh *earlyNet = early.AddColumn(QStringLiteral("WEIGHT"));
  earlyNet->AddFooter(TFooterValueType::fvtSum);
  early.SetDataSource(&ds);
  EXPECT_DOUBLE_EQ(early.FooterSum(earlyNet), BruteSum(QStringLiteral("WEIGHT")));
  // The bound footer must also follow later edits: 47000.25 - 9000 + 1 = 38001.25.
  cds.SetCurrentRow(0);
  cds.Edit();
  cds.FieldByName(QStringLiteral("WEIGHT"))->SetAsFloat(1);
  cds.Post();
  EXPECT_DOUBLE_EQ(early.FooterSum(earlyNet), BruteSum(QStringLiteral("WEIGHT")));
}

// Walks through the states of a title click. Plain clicks sort by one column and flip its
// direction; Ctrl+clicks take a column from ascending to descending to unmarked while the others
// stay.
TEST_F(GridTest, TitleClicksSortByMarkedFieldsInMarkingOrder) {
  ShowGrid();
  // Starts away from the top, since otherwise the check for row 0 after the sort would prove
  // nothing.
  cds.SetCurrentRow(4);
  // A plain click sorts ascending, a second one descending.
  TGridScript::Click(grid, QStringLiteral("title:OWNER_SITE"));
  // ASSERT, because the next line reads element 0 and an empty list must end the test here.
  ASSERT_EQ(cds.IndexFields().size(), 1u);
  EXPECT_EQ(cds.IndexFields()[0], (TIndexField{QStringLiteral("OWNER_SITE"), false}));
  EXPECT_EQ(cds.CurrentRow(), 0);
  TGridScript::Click(grid, QStringLiteral("title:OWNER_SITE"));
  EXPECT_EQ(cds.IndexFields()[0], (TIndexField{QStringLiteral("OWNER_SITE"), true}));

  // Ctrl+click adds a second field; a second Ctrl+click turns it descending.
  TGridScript::Click(grid, QStringLiteral("ctrl+title:REAL_WEIGHT"));
  TGridScript::Click(grid, QStringLiteral("ctrl+title:REAL_WEIGHT"));
  const std::vector<TIndexField> expected = {{QStringLiteral("OWNER_SITE"), true},
                                             {QStringLiteral("REAL_WEIGHT"), true}};
  EXPECT_EQ(cds.IndexFields(), expected);
  // SortIndex counts from 1 in the order the columns were marked, not in the order they stand in
  // the grid.
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("OWNER_SITE"))->SortIndex(), 1);
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("REAL_WEIGHT"))->SortIndex(), 2);

  // The rows as shown follow a stable sort of the loaded rows by the same keys (NULL last).
  std::vector<size_t> order(kRows.size());
  std::iota(order.begin(), order.end(), 0);
  // Site descending, then gross descending. By code unit 福田 is above 宝安 and 宝安 above 南山, which
  // gives 1002, 1006, 1003, 1005, 1004, 1001, 1007. 1001 and 1007 tie in both keys and keep their
  // loaded order, hence the stable sort.
  std::stable_sort(order.begin(), order.end(), [](size_t a, size_t b) {
    const QString x1 = QString::fromUtf8(kRows[a].Site), y1 = QString::fromUtf8(kRows[b].Site);
    if (x1 != y1) return x1 > y1;
    const QVariant &x = kRows[a].Gross, &y = kRows[b].Gross;
    // NULL goes last although the key is descending. Two NULLs compare as equal (false both ways),
    // as a valid sort predicate requires.
    if (x.isNull() || y.isNull()) return !x.isNull() && y.isNull();
    return x.toDouble() > y.toDouble();
  });
  QStringList trucks;
  for (size_t i : order) trucks << QString::fromUtf8(kRows[i].Truck);
  EXPECT_EQ(Column(QStringLiteral("TRUCK_NUMBER")), trucks);
  // The dump has the captions first, then the rows with tabs between the cells, and the sort as
  // its last line. The bar in 毛重|(Kg) is kept as it was given.
  const QStringList dump = TGridScript::Dump(grid);
  EXPECT_EQ(dump.first(), QStringLiteral("班车牌号\t登记类型\t所属站点\t毛重|(Kg)\t实重(Kg)"));
  EXPECT_TRUE(dump.at(1).startsWith(trucks.first() + QLatin1Char('\t')));
  EXPECT_EQ(dump.last(), QStringLiteral("sort: OWNER_SITE desc, REAL_WEIGHT desc"));

  // Ctrl+click on a descending column takes it out; a plain click replaces the whole sort.
  TGridScript::Click(grid, QStringLiteral("ctrl+title:OWNER_SITE"));
  EXPECT_EQ(cds.IndexFields(), (std::vector<TIndexField>{{QStringLiteral("REAL_WEIGHT"), true}}));
  // With the first mark gone the remaining one moves up from 2 to 1.
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("REAL_WEIGHT"))->SortIndex(), 1);
  TGridScript::Click(grid, QStringLiteral("title:TRUCK_NUMBER"));
  EXPECT_EQ(cds.IndexFields(), (std::vector<TIndexField>{{QStringLiteral("TRUCK_NUMBER"), false}}));
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("REAL_WEIGHT"))->SortMarker(), TSortMarker::smNone);

  // No marks: the index is dropped and the rows stand as loaded.
  cds.SetCurrentRow(3);
  grid->ClearSortMarks();
  EXPECT_TRUE(cds.IndexFields().empty());
  EXPECT_EQ(cds.CurrentRow(), 0);
  QStringList loaded;
  for (const TWeighing &w : kRows) loaded << QString::fromUtf8(w.Truck);
  EXPECT_EQ(Column(QStringLiteral("TRUCK_NUMBER")), loaded);
}

// The click on the column without a button must neither sort nor fire the event; the next click
// shows that the handler does work.
TEST_F(GridTest, TitleWithoutButtonDoesNotSort) {
  ShowGrid();
  grid->ColumnByField(QStringLiteral("WEIGHT"))->SetTitleButton(false);
  int clicks = 0;
  grid->OnTitleBtnClick = [&](TDBGridEh *, int, TColumnEh *) { ++clicks; };
  TGridScript::Click(grid, QStringLiteral("title:WEIGHT"));
  EXPECT_TRUE(cds.IndexFields().empty());
  TGridScript::Click(grid, QStringLiteral("title:TRUCK_NUMBER"));
  // Two titles were clicked but only one event came, the one for TRUCK_NUMBER.
  EXPECT_EQ(clicks, 1);
  // A script naming an unknown field or an unknown kind of target fails loudly, so a typing error
  // in a test cannot pass as a click without effect.
  EXPECT_THROW(TGridScript::Click(grid, QStringLiteral("title:NO_SUCH")), Exception);
  EXPECT_THROW(TGridScript::Click(grid, QStringLiteral("header:WEIGHT")), Exception);
}

// A handler that sets allow to false has to stop every way of leaving the column before OnColEnter
// fires and before the row changes.
TEST_F(GridTest, ColExitCanRefuseTheMoveAndKeepTheColumn) {
  ShowGrid();
  grid->setFocus();
  // The model is addressed by Section(), not by the place on screen. The start cell is set before
  // the handlers are assigned, so this move is not counted.
  grid->setCurrentIndex(grid->model()->index(0, grid->ColumnByField(QStringLiteral("OWNER_SITE"))->Section()));
  bool refuse = true;
  int exits = 0, enters = 0;
  grid->OnColExit = [&](TDBGridEh *g, bool &allow) {
    ++exits;
    if (refuse && g->SelectedColumn()->FieldName() == QStringLiteral("OWNER_SITE")) allow = false;
  };
  grid->OnColEnter = [&](TDBGridEh *) { ++enters; };

  struct TMove {
    const char *Name;
    std::function<void()> Do;
  };
  // Enter moves like Tab here because SetUp turns on dghEnterAsTab.
  const std::vector<TMove> moves = {
      {"Right key", [&] { QTest::keyClick(grid, Qt::Key_Right); }},
      {"Tab key", [&] { QTest::keyClick(grid, Qt::Key_Tab); }},
      {"Enter as Tab", [&] { QTest::keyClick(grid, Qt::Key_Return); }},
      {"mouse click", [&] {
         // Aims at another row as well as another column: a refused exit must hold the row too, as
         // the check for row 0 below shows.
         const QRect cell = grid->visualRect(grid->model()->index(1, 0));
         QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
       }},
  };
  for (const TMove &move : moves) {
    SCOPED_TRACE(move.Name);
    exits = enters = 0;
    move.Do();
    // Lets posted events run first, so a move that came late would still be caught.
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(grid->SelectedColumn()->FieldName(), QStringLiteral("OWNER_SITE"));
    EXPECT_EQ(grid->CurrentRow(), 0);
  }
  refuse = false;
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->SelectedColumn()->FieldName(), QStringLiteral("REAL_WEIGHT"));
  EXPECT_EQ(enters, 1);
  // A row move within the column is no column exit.
  exits = 0;
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(cds.CurrentRow(), 1);
  // Moving about an editable grid edits nothing.
  EXPECT_EQ(cds.State(), dsBrowse);
}

// Types a value, leaves the cell in three ways and checks that the field already holds the value
// when OnColExit runs.
TEST_F(GridTest, TypedValueIsInTheRecordWhenTheColumnIsLeft) {
  // Incremental search is on and preferred, yet typing in an editable cell must still edit it. The
  // search test makes the grid read-only to get the other behaviour.
  grid->SetOptionsEh(grid->OptionsEh() | TGridOptionEh::dghIncSearch | TGridOptionEh::dghPreferIncSearch);
  ShowGrid();
  grid->setFocus();
  const TColumnEh *gross = grid->ColumnByField(QStringLiteral("REAL_WEIGHT"));
  QStringList seen;
  // Notes field text and dataset state at the moment of exit, such as 16000/ followed by the
  // number of dsEdit. A value written only afterwards would be missing here.
  grid->OnColExit = [&](TDBGridEh *, bool &) {
    seen << cds.FieldByName(QStringLiteral("REAL_WEIGHT"))->AsString() + QLatin1Char('/') +
                QString::number(cds.State());
  };
  struct TLeave {
    const char *Name;
    std::function<void()> Do;
  };
  const std::vector<TLeave> leaves = {
      {"Enter", [&] { QTest::keyClick(grid->focusWidget(), Qt::Key_Return); }},
      {"Tab", [&] { QTest::keyClick(grid->focusWidget(), Qt::Key_Tab); }},
      {"mouse", [&] {
         const QRect cell = grid->visualRect(grid->model()->index(0, grid->ColumnByField(QStringLiteral("WEIGHT"))->Section()));
         QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
       }},
  };
  // A new number for each way out, 16000 to 16002, so a value left by the previous round cannot
  // satisfy the check.
  int value = 16000;
  for (const TLeave &leave : leaves) {
    SCOPED_TRACE(leave.Name);
    grid->setCurrentIndex(grid->model()->index(0, gross->Section()));
    // Cleared after the move back to the column, as that move can be a column exit itself.
    seen.clear();
    const QString typed = QString::number(value);
    QTest::keyClick(grid, typed.at(0).toLatin1());  // typing edits an editable cell
    ASSERT_TRUE(grid->EditorOpen());
    // The first character opened the editor and has to be kept in it; the rest goes to the widget
    // that now has the focus.
    QTest::keyClicks(QApplication::focusWidget(), typed.mid(1));
    leave.Do();
    QApplication::processEvents();
    EXPECT_EQ(seen, QStringList{QString::number(value) + QStringLiteral("/") + QString::number(dsEdit)});
    EXPECT_EQ(grid->SelectedColumn()->FieldName(), QStringLiteral("WEIGHT"));
    ++value;
  }
  // All three edits were on row 0, so one Post stores the last of them, 16002.
  cds.Post();
  EXPECT_EQ(cds.ValueAt(0, 3).toDouble(), 16002.0);
}

// Covers the two list editors, a fixed pick list and a lookup in a second dataset. Both must write
// the chosen text to the field of the grid's own dataset.
TEST_F(GridTest, PickListAndDropDownLookupWriteTheField) {
  TClientDataSet sites;
  TDataPacket packet;
  packet.Fields = {{QStringLiteral("SITE_CODE"), TFieldType::ftString, 10, {}, {}},
                   {QStringLiteral("SITE_NAME"), TFieldType::ftString, 20, {}, {}}};
  packet.Rows = {{QStringLiteral("755001"), QStringLiteral("南山")},
                 {QStringLiteral("755002"), QStringLiteral("福田")},
                 {QStringLiteral("755003"), QStringLiteral("龙岗")}};
  sites.LoadFromPacket(std::move(packet));
  TDataSource siteSource;
  siteSource.SetDataSet(&sites);

  TColumnEh *direction = grid->ColumnByField(QStringLiteral("CENTER_SITE"));
  direction->SetPickList({QStringLiteral("进港"), QStringLiteral("出港")});
  TColumnEh *site = grid->ColumnByField(QStringLiteral("OWNER_SITE"));
  site->SetEllipsisButton(true);
  // SITE_NAME names the list field whose value goes into the grid column; the two columns after it
  // are only what the list shows. Choosing the third row therefore writes 龙岗 and not 755003.
  site->SetDropDown({&siteSource, QStringLiteral("SITE_NAME"),
                     {{QStringLiteral("SITE_CODE"), QStringLiteral("网点编号"), 70},
                      {QStringLiteral("SITE_NAME"), QStringLiteral("网点名称"), 80}}});
  grid->ColumnByField(QStringLiteral("TRUCK_NUMBER"))->SetReadOnly(true);
  ShowGrid();
  grid->setFocus();

  // A read-only column opens no editor.
  grid->setCurrentIndex(grid->model()->index(0, grid->ColumnByField(QStringLiteral("TRUCK_NUMBER"))->Section()));
  QTest::keyClick(grid, Qt::Key_F2);
  EXPECT_FALSE(grid->EditorOpen());
  EXPECT_EQ(cds.State(), dsBrowse);

  const QModelIndex directionCell = grid->model()->index(0, direction->Section());
  grid->setCurrentIndex(directionCell);
  QTest::keyClick(grid, Qt::Key_F2);
  // Accepts the combo box either as the cell's index widget or as a plain child of the viewport.
  auto *combo = qobject_cast<QComboBox *>(grid->indexWidget(directionCell));
  if (!combo) combo = grid->viewport()->findChild<QComboBox *>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(cds.State(), dsEdit);
  EXPECT_EQ(combo->count(), 2);
  combo->setCurrentIndex(1);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the signal has
  // to be sent by hand.
  Q_EMIT combo->activated(1);
  EXPECT_EQ(cds.FieldByName(QStringLiteral("CENTER_SITE"))->AsString(), QStringLiteral("出港"));

  const QModelIndex siteCell = grid->model()->index(0, site->Section());
  grid->setCurrentIndex(siteCell);
  QTest::keyClick(grid, Qt::Key_F2);
  auto *editor = grid->viewport()->findChild<TGridDropDownEditor *>();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->EllipsisButton(), nullptr);
  QTest::mouseClick(editor->EllipsisButton(), Qt::LeftButton);
  ASSERT_TRUE(editor->ListOpen());
  EXPECT_EQ(editor->ListGrid()->RowCount(), 3);
  EXPECT_EQ(editor->ListGrid()->Column(0)->TitleCaption(), QStringLiteral("网点编号"));
  // The list opens on the row of the current value.
  EXPECT_EQ(editor->ListGrid()->CurrentRow(), 0);
  // Two steps down from row 0 reach row 2, and Enter takes it and closes the list.
  QTest::keyClick(editor->ListGrid(), Qt::Key_Down);
  QTest::keyClick(editor->ListGrid(), Qt::Key_Down);
  QTest::keyClick(editor->ListGrid(), Qt::Key_Return);
  EXPECT_FALSE(editor->ListOpen());
  EXPECT_EQ(cds.FieldByName(QStringLiteral("OWNER_SITE"))->AsString(), QStringLiteral("龙岗"));

  // Until here the choices were pending in the edited record; the checks below read the stored
  // row.
  cds.Post();
  EXPECT_EQ(cds.ValueAt(0, 1).toString(), QStringLiteral("出港"));
  EXPECT_EQ(cds.ValueAt(0, 2).toString(), QStringLiteral("龙岗"));
}

// Permission is checked before the question, and the question before the deletion.
TEST_F(GridTest, DeleteAsksFirstAndNeedsTheOperationAllowed) {
  QStringList asked;
  TMsgResult answer = TMsgResult::Cancel;
  // Answers in place of a message box that would wait for a user. answer is captured by reference,
  // so changing it later changes the next reply.
  TMessageBoxService::SetResponder([&](const TMessageBoxRequest &request) {
    asked << request.Text;
    return answer;
  });
  cds.SetCurrentRow(2);
  grid->SetAllowedOperations(TDBGridEhAllowedOperation::alopUpdateEh);
  EXPECT_FALSE(grid->DeleteCurrentRecord());
  // Without alopDeleteEh the user is not even asked.
  EXPECT_TRUE(asked.isEmpty());

  grid->SetAllowedOperations(TDBGridEhAllowedOperation::alopUpdateEh | TDBGridEhAllowedOperation::alopDeleteEh);
  EXPECT_FALSE(grid->DeleteCurrentRecord());
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(cds.RecordCount(), 7);
  answer = TMsgResult::OK;
  EXPECT_TRUE(grid->DeleteCurrentRecord());
  EXPECT_EQ(cds.RecordCount(), 6);
  EXPECT_EQ(grid->RowCount(), 6);
}

TEST_F(GridTest, IncrementalSearchAndFindMoveToTheMatchingRow) {
  grid->SetOptionsEh(grid->OptionsEh() | TGridOptionEh::dghIncSearch | TGridOptionEh::dghPreferIncSearch);
  // Read-only, so that typed text searches where it would otherwise start an edit.
  grid->SetReadOnly(true);
  ShowGrid();
  grid->setFocus();
  TGridScript::Click(grid, QStringLiteral("title:OWNER_SITE"));  // 南山 南山 南山 宝安 福田 ... by text
  grid->setCurrentIndex(grid->model()->index(0, grid->ColumnByField(QStringLiteral("TRUCK_NUMBER"))->Section()));
  // Typed text searches the sorted column.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("福"));
  QApplication::sendEvent(grid, &typed);
  EXPECT_EQ(cds.FieldByName(QStringLiteral("OWNER_SITE"))->AsString(), QStringLiteral("福田"));
  EXPECT_FALSE(grid->IncrementalSearch(QStringLiteral("上海")));

  // 1006 is only the tail of 粤B1006, so this call matches a part of the text.
  EXPECT_TRUE(grid->FindText(QStringLiteral("1006"), false, false, true));
  EXPECT_EQ(cds.FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString(), QStringLiteral("粤B1006"));
  EXPECT_TRUE(grid->FindText(QStringLiteral("宝安"), true, true, true));
  EXPECT_EQ(cds.FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString(), QStringLiteral("粤B1005"));
  EXPECT_FALSE(grid->FindText(QStringLiteral("上海"), true, false, true));

  // Ctrl+F opens the find dialog only where the option asks for it.
  QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
  // The dialog is looked for among the grid's children, so finding none means it was never made.
  EXPECT_EQ(grid->findChild<TGridFindDialog *>(), nullptr);
  grid->SetOptionsEh(grid->OptionsEh() | TGridOptionEh::dghDialogFind);
  QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
  auto *dialog = grid->findChild<TGridFindDialog *>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  dialog->TextEdit()->setText(QStringLiteral("1002"));
  dialog->ScopeBox()->setCurrentIndex(1);
  EXPECT_TRUE(dialog->FindNext());
  EXPECT_EQ(cds.FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString(), QStringLiteral("粤B1002"));
  dialog->close();

  // A double click reports itself and opens no editor; a key handler can take a key.
  int doubleClicks = 0;
  grid->OnDblClick = [&](TDBGridEh *) { ++doubleClicks; };
  // The handler gets the key by reference; setting it to 0 swallows it, so Down must not move the
  // row.
  grid->OnKeyDown = [](TDBGridEh *, int &key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Down) key = 0;
  };
  const int row = grid->CurrentRow();
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->CurrentRow(), row);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_FALSE(grid->EditorOpen());
  EXPECT_EQ(grid->CurrentRow(), 2);
}

// Changes made on the header have to arrive in the column objects and survive a reset of the view.
TEST_F(GridTest, DraggedWidthsAndOrderReachTheColumns) {
  ShowGrid();
  QHeaderView *header = grid->horizontalHeader();
  TColumnEh *site = grid->ColumnByField(QStringLiteral("OWNER_SITE"));
  header->resizeSection(site->Section(), 55);
  EXPECT_EQ(site->Width(), 55);
  // moveSection takes visual positions, so the section number is translated first. The section
  // number stays, while Index() and Column(i) follow the order on screen: OWNER_SITE becomes 0 and
  // TRUCK_NUMBER moves to 1.
  header->moveSection(header->visualIndex(site->Section()), 0);
  EXPECT_EQ(site->Index(), 0);
  EXPECT_EQ(grid->Column(0), site);
  EXPECT_EQ(grid->Column(1)->FieldName(), QStringLiteral("TRUCK_NUMBER"));
  // Hidden columns keep their place and width; reopening the data keeps the layout.
  TColumnEh *gross = grid->ColumnByField(QStringLiteral("REAL_WEIGHT"));
  gross->SetVisible(false);
  cds.DisableControls();
  cds.EnableControls();  // resets the view
  EXPECT_EQ(header->visualIndex(site->Section()), 0);
  EXPECT_EQ(header->sectionSize(site->Section()), 55);
  EXPECT_TRUE(header->isSectionHidden(gross->Section()));
  gross->SetVisible(true);
  // Qt reports 0 for a hidden section, so 90, the width from SetUp, shows that it was restored.
  EXPECT_EQ(header->sectionSize(gross->Section()), 90);
}

// PrintToPdf returns the number of pages; seven rows fit on one. The size check guards against an
// empty file, and a printer without a grid must throw.
TEST_F(GridTest, PrinterWritesTheGridToPages) {
  QTemporaryDir dir;
  TPrintDBGridEh printer;
  printer.SetDBGridEh(grid);
  printer.PageHeader.CenterText = QStringList{QStringLiteral("称重记录")};
  const QString file = dir.filePath(QStringLiteral("grid.pdf"));
  EXPECT_EQ(printer.PrintToPdf(file), 1);
  EXPECT_GT(QFileInfo(file).size(), 1000);
  TPrintDBGridEh unbound;
  EXPECT_THROW(unbound.PrintToPdf(dir.filePath(QStringLiteral("none.pdf"))), Exception);
}

}  // namespace
