// The weighing correction window in the real plug-in, on SQLite and PostgreSQL.

#include "tests/records/TRecordsTestHost.h"

#include "platform/db/TField.h"

#include <QComboBox>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest/QTest>

namespace {

// The day the window is queried for. The days before and after it in SetUp and the dates in the
// expected SQL are written out, so they have to change together with it.
const QString kDay = QStringLiteral("2026-03-10");

// SetUp writes six weighings, three of which the window should list. A test calls StartStation and
// then Query, which opens the window on first use and keeps it in Window for the other helpers.
// Rows are addressed by position: 0, 1 and 2 are a, b and c, because the list is ordered by time.
class WeighingCorrectionTest : public RecordsTest {
protected:
  // In each row the net weight is gross minus tare and the fee is net times unit price, for
  // instance 15000 - 6000 = 9000 and 9000 * 0.02 = 180 for a. The recomputation tests start from
  // these figures.
  void SetUp() override {
    RecordsTest::SetUp();
    // Entered here on the day, in time order: a (outbound), b (inbound, another owner), c.
    Insert({QStringLiteral("a"), kDay + QStringLiteral(" 08:00:00"), kSite, QStringLiteral("出港"), kSite, 15000, 6000,
            9000, 180, 0.02});
    // The only listed row owned by another site, which lets the owner filter be told apart from
    // the filter on the entering site.
    Insert({QStringLiteral("b"), kDay + QStringLiteral(" 09:30:00"), kSite, QStringLiteral("进港"),
            QStringLiteral("广州白云站"), 12000, 5000, 7000, 140, 0.02});
    Insert({QStringLiteral("c"), kDay + QStringLiteral(" 11:00:00"), kSite, QStringLiteral("进港"), kSite, 9000, 4000,
            5000, 100, 0.02});
    // Not listed: entered at another site, or outside the day.
    Insert({QStringLiteral("x-site"), kDay + QStringLiteral(" 10:00:00"), QStringLiteral("广州白云站"),
            QStringLiteral("进港"), kSite, 10000, 4000, 6000, 120, 0.02});
    // One second before the day begins; the next row lies exactly on the midnight that ends it.
    // Together they fix both ends of the period.
    Insert({QStringLiteral("x-before"), QStringLiteral("2026-03-09 23:59:59"), kSite, QStringLiteral("进港"), kSite,
            10000, 4000, 6000, 120, 0.02});
    Insert({QStringLiteral("x-after"), QStringLiteral("2026-03-11 00:00:00"), kSite, QStringLiteral("进港"), kSite,
            10000, 4000, 6000, 120, 0.02});
  }

  // The window, queried for the day with the given filters.
  TForm *Query(const QString &owner = {}, const QString &direction = {}) {
    // The window is reused across queries, so a test that wants a new one sets Window to null
    // first.
    if (!Window) Window = Open("frm_velmoraEdit");
    SetText(Window, "DBDateTimeEditEh1", kDay + QStringLiteral(" 00:00:00"));
    SetText(Window, "DBDateTimeEditEh2", kDay + QStringLiteral(" 23:59:59"));
    // The filters are written on each call, empty ones too, so a filter from an earlier query does
    // not linger.
    SetText(Window, "DBLookupComboboxEh1", owner);
    auto *cbb1 = Child<QComboBox>(Window, "cbb1");
    // When no entry matches, findText gives -1, and the box is then left with nothing chosen.
    cbb1->setCurrentIndex(cbb1->findText(direction));
    Click(Window, "Button1");
    return Window;
  }

  TClientDataSetEx *Cds() { return Child<TClientDataSetEx>(Window, "cds"); }
  TDBGridEh *Grid() { return Child<TDBGridEh>(Child<QWidget>(Window, "DataView1"), "DataViewGrid"); }
  TField *Field(const char *name) { return Cds()->FieldByName(QLatin1String(name)); }

  // Keeps the order of the rows, so comparisons check the sorting as well as the contents. A data
  // set that is not open gives an empty list.
  QStringList Guids() {
    QStringList guids;
    TClientDataSetEx *cds = Cds();
    if (!cds->Active()) return guids;
    for (int row = 0; row < cds->RowCount(); ++row)
      guids << cds->ValueAt(row, cds->FieldByName(QStringLiteral("GUID"))->Index()).toString();
    return guids;
  }

  // Row `row` made current, its `field` edited to `value`, and the column left to the right.
  void EditCell(int row, const char *field, const QVariant &value) {
    // The row is made current before the edit, because Edit and Field work on the current record.
    // The value is set past the cell editor, and leaving the column is what starts the
    // recomputation or the site check. Nothing here posts, so the record may still be in edit when
    // this returns.
    TDBGridEh *grid = Grid();
    MoveTo(grid, row, QLatin1String(field));
    Cds()->Edit();
    Field(field)->SetAsVariant(value);
    LeaveColumn(field);
  }
  // Moves one column to the right within the row, so the field needs a column after it. Staying in
  // the row matters: a move to another row posts the record instead of recomputing it.
  void LeaveColumn(const char *field) {
    TDBGridEh *grid = Grid();
    const int index = grid->ColumnIndex(grid->ColumnByField(QLatin1String(field)));
    grid->setCurrentIndex(grid->model()->index(grid->CurrentRow(), grid->Column(index + 1)->Section()));
  }

  // Types `text` into the grid's cell of `row` and `field`, as an operator does: the first
  // key opens the cell's editor.
  void TypeIntoCell(const char *field, const QString &text, int row = 0) {
    // The text must not be empty and its first character must be Latin-1, since that one is sent
    // to the grid as a key. The remaining keys go to the widget that then has the focus, the
    // cell's editor.
    TDBGridEh *grid = Grid();
    Window->activateWindow();
    grid->setFocus();
    MoveTo(grid, row, QLatin1String(field));
    QTest::keyClick(grid, text.at(0).toLatin1());
    // Without an open editor the remaining keys would land in the grid itself and the test would
    // fail somewhere less clear.
    ASSERT_TRUE(grid->EditorOpen());
    QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
  }

  TForm *Window = nullptr;
};

}  // namespace

TEST_P(WeighingCorrectionTest, ListsTheDaysWeighingsEnteredHereNarrowedByTheFilters) {
  StartStation();
  Query();
  EXPECT_EQ(Guids(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  // The start and the end of the statement are checked apart, the period first and then the
  // entering site and the order. What stands between them is left open, as that is where the
  // filters may go.
  const QString text = Cds()->CommandText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("select /*+index(a,TAB_VELMORA_MANAGER_I1)*/ a.* from "
                                             "TAB_VELMORA_MANAGER a where a.OPTTIME between "
                                             "to_date('2026-03-10 00:00:00','yyyy-mm-dd hh24:mi:ss') and "
                                             "to_date('2026-03-10 23:59:59','yyyy-mm-dd hh24:mi:ss')")))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral(" and a.OPTSITE='广州天河站' order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE")))
      << text.toStdString();

  Query(QString(), QStringLiteral("出港"));
  EXPECT_EQ(Guids(), QStringList{QStringLiteral("a")});
  // The direction is left out and so is cleared again: b is inbound and would be missing if the
  // outbound filter were still set.
  Query(QStringLiteral("广州白云站"));
  EXPECT_EQ(Guids(), QStringList{QStringLiteral("b")});
  // Both filters at once: kSite owns a and c, and b and c are inbound, so c alone meets both.
  Query(kSite, QStringLiteral("进港"));
  EXPECT_EQ(Guids(), QStringList{QStringLiteral("c")});
  // A quote in a filter is part of the text looked for, never of the SQL.
  Query(QStringLiteral("x' or '1'='1"));
  // The query ran and found nothing. Had the quote ended the text in the SQL, the added condition
  // would have let rows through or the statement would have failed.
  EXPECT_TRUE(Cds()->Active());
  EXPECT_EQ(Guids(), QStringList());
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_P(WeighingCorrectionTest, TheSiteFilterTakesASiteCodeAndClearsAnUnknownText) {
  StartStation();
  Query();
  auto *box = Child<QWidget>(Window, "DBLookupComboboxEh1");
  // A known code becomes the site's name, a full name stays as it is, and a text that is neither
  // is cleared, so it cannot act as a filter that silently matches nothing.
  for (const auto &[typed, resolved] : {std::pair{"510102", "广州白云站"}, std::pair{"深圳南山站", "深圳南山站"},
                                        std::pair{"nowhere", ""}}) {
    SCOPED_TRACE(typed);
    // The text is resolved when the box loses the focus, so it has to hold the focus before the
    // move to cbb1 below.
    box->setFocus();
    SetText(Window, "DBLookupComboboxEh1", QString::fromUtf8(typed));
    Child<QWidget>(Window, "cbb1")->setFocus();
    TApplication::ProcessMessages();
    EXPECT_EQ(box->property("Text").toString(), QString::fromUtf8(resolved));
  }
}

TEST_P(WeighingCorrectionTest, APeriodOfMoreThan31DaysIsRefusedBeforeAnyQuery) {
  StartStation();
  Query();
  // Row a is removed behind the window's back. If the refused search had queried after all, a
  // would be missing from the list at the end.
  Sql(QStringLiteral("delete from TAB_VELMORA_MANAGER where GUID = 'a'"));
  SetText(Window, "DBDateTimeEditEh1", QStringLiteral("2026-02-01 00:00:00"));
  // 31 days after 2026-02-01 00:00:00 is 2026-03-04 00:00:00, February having 28 days here, so
  // this end lies one second past the limit.
  SetText(Window, "DBDateTimeEditEh2", QStringLiteral("2026-03-04 00:00:01"));
  Click(Window, "Button1");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：结束日期不能超过开始日期\"31\"天！"));
  // The list stays as it was: no query ran.
  EXPECT_EQ(Guids(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// One edit of row a and what it should lead to. Where Called is false, Fee is a value that must
// not turn up anywhere in the row.
struct TRecomputeCase {
  const char *Name;
  const char *Field;  // the column edited and left
  double Value;
  double Fee;  // what the routine answers
  double Weight, WeightFee, UnitPrice;  // row a afterwards
  bool Called;
};

TEST_P(WeighingCorrectionTest, LeavingAWeightColumnRecomputesNetWeightFeeAndUnitPrice) {
  // Row a starts at gross 15000, tare 6000, net 9000. A gross of 16000 gives net 10000 and 200 /
  // 10000 = 0.02; a tare of 7000 gives 8000 and 240 / 8000 = 0.03; a typed net of 12000 gives 300
  // / 12000 = 0.025. A net of 0 or less asks for no fee, and a fee of 0 is stored while the unit
  // price stays at 0.02.
  const TRecomputeCase cases[] = {
      {"gross 16000", "REAL_WEIGHT", 16000, 200, 10000, 200, 0.02, true},
      {"tare 7000", "ORIG_WEIGHT", 7000, 240, 8000, 240, 0.03, true},
      {"typed net kept", "WEIGHT", 12000, 300, 12000, 300, 0.025, true},
      {"net 0", "ORIG_WEIGHT", 15000, 999, 0, 180, 0.02, false},
      {"net below 0", "REAL_WEIGHT", 5000, 999, -1000, 180, 0.02, false},
      {"fee 0", "REAL_WEIGHT", 16000, 0, 10000, 0, 0.02, true},
  };
  StartStation();
  for (const TRecomputeCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Query();
    // The recorded calls and the next answer are static and outlive a case, so both are set again
    // before the edit.
    TTestFeeRoutine::Calls.clear();
    TTestFeeRoutine::NextFee = c.Fee;
    EditCell(0, c.Field, c.Value);
    EXPECT_DOUBLE_EQ(Field("WEIGHT")->AsFloat(), c.Weight);
    EXPECT_DOUBLE_EQ(Field("WEIGHT_FEE")->AsFloat(), c.WeightFee);
    EXPECT_DOUBLE_EQ(Field("UNITPRICE")->AsFloat(), c.UnitPrice);
    // ASSERT rather than EXPECT, because the first record is read below when a call is expected.
    ASSERT_EQ(TTestFeeRoutine::Calls.size(), c.Called ? 1u : 0u);
    if (c.Called) {
      const TFeeCallRecord &call = TTestFeeRoutine::Calls[0];
      EXPECT_EQ(call.Count, 13);
      EXPECT_EQ(call.Texts, (QStringList{kSite, QStringLiteral("出港"), QStringLiteral("出港"), QStringLiteral("物品"),
                                         QStringLiteral("班车"), QStringLiteral("地磅费"), QStringLiteral("1"), kSite}));
      // The first number is the net weight after the edit, so the row has to be recalculated
      // before the routine is asked.
      EXPECT_EQ(call.Floats, (std::vector<double>{c.Weight, 1.0}));
    }
    // Undoes the edit so that the next case starts from the seeded weights.
    Cds()->CancelUpdates();
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

// The net weight changes and the old fee stays, and the operator is told so once: the first
// time a fee would have been asked for, never again in that window.
TEST_P(WeighingCorrectionTest, WithoutAUsableFeeRoutineOnlyTheNetWeightChangesAndTheOperatorIsToldOnce) {
  const QString told = QStringLiteral("详细：主程序没有提供计费函数，修改重量后计重费不会重新计算，请核对计重费。");
  // An empty text, a text that is no number and zero all have to be treated alike, as no usable
  // fee routine.
  for (const char *price : {"", "not a number", "0"}) {
    SCOPED_TRACE(price);
    Boxes.clear();
    StartStation(QString::fromUtf8(price));
    Query();
    // A net weight of 0 asks for no fee: nothing to tell yet. Escape undoes it.
    TypeIntoCell("ORIG_WEIGHT", QStringLiteral("15000"));
    // Tab leaves the cell through the keyboard, which sets off the recomputation as it would for
    // an operator.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The typed tare of 15000 equals the gross weight, so the net is 15000 - 15000 = 0.
    EXPECT_DOUBLE_EQ(Field("WEIGHT")->AsFloat(), 0);
    EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    QTest::keyClick(Grid(), Qt::Key_Escape);
    // Now the net is 16000 - 6000 = 10000, a weight that would need a fee. The old fee of 180 and
    // the unit price of 0.02 stay, and the message appears for the first time.
    TypeIntoCell("REAL_WEIGHT", QStringLiteral("16000"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(Field("WEIGHT")->AsFloat(), 10000);
    EXPECT_DOUBLE_EQ(Field("WEIGHT_FEE")->AsFloat(), 180);
    EXPECT_DOUBLE_EQ(Field("UNITPRICE")->AsFloat(), 0.02);
    EXPECT_TRUE(TTestFeeRoutine::Calls.empty());
    ASSERT_EQ(BoxTexts(), QStringList{told});
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("计重收费修改"));
    EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
    // A second row, b, with net 13000 - 5000 = 8000. The box count stays at one, so the notice
    // belongs to the window and not to the row.
    TypeIntoCell("REAL_WEIGHT", QStringLiteral("13000"), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(Field("WEIGHT")->AsFloat(), 8000);
    EXPECT_EQ(Boxes.size(), 1);
    // The window opened whole: today's period and the site list are there.
    EXPECT_FALSE(Child<QWidget>(Window, "DBDateTimeEditEh1")->property("Text").toString().isEmpty());
    Cds()->CancelUpdates();
    FreeWindows();
    Library.Unload();
    // The window is gone, so the pointer is cleared; Query then opens a new one, which has not
    // told the operator yet.
    Window = nullptr;
  }
}

TEST_P(WeighingCorrectionTest, AnEditLeftByAnotherRowIsPostedWithoutRecomputation) {
  StartStation();
  Query();
  TTestFeeRoutine::NextFee = 200;
  TDBGridEh *grid = Grid();
  MoveTo(grid, 0, QStringLiteral("REAL_WEIGHT"));
  Cds()->Edit();
  Field("REAL_WEIGHT")->SetAsFloat(16000);
  // The move goes to the same column of the next row. The record is posted by the change of row,
  // and no column was left within row a.
  MoveTo(grid, 1, QStringLiteral("REAL_WEIGHT"));
  EXPECT_EQ(Cds()->State(), dsBrowse);
  EXPECT_EQ(Cds()->ChangeCount(), 1);
  Cds()->SetCurrentRow(0);
  EXPECT_DOUBLE_EQ(Field("REAL_WEIGHT")->AsFloat(), 16000);
  // The net weight is still 9000 although 16000 - 6000 would give 10000, which shows that the
  // recalculation hangs on leaving the column and not on posting.
  EXPECT_DOUBLE_EQ(Field("WEIGHT")->AsFloat(), 9000);
  EXPECT_TRUE(TTestFeeRoutine::Calls.empty());
}

TEST_P(WeighingCorrectionTest, MovingThroughTheColumnsOfARowNotBeingEditedChangesNothing) {
  StartStation();
  Query();
  TDBGridEh *grid = Grid();
  // Starts in the truck number and passes through the remaining columns of row a, the weights and
  // the owning site among them, whose exits would act on a record in edit.
  MoveTo(grid, 0, QStringLiteral("TRUCK_NUMBER"));
  for (int i = 1; i < grid->ColumnCount(); ++i)
    grid->setCurrentIndex(grid->model()->index(0, grid->Column(i)->Section()));
  EXPECT_EQ(Cds()->ChangeCount(), 0);
  EXPECT_TRUE(Boxes.isEmpty());
  EXPECT_TRUE(TTestFeeRoutine::Calls.empty());
}

TEST_P(WeighingCorrectionTest, TheOwningSiteBecomesASiteNameOrHoldsTheUserInTheColumn) {
  // A null name means the text is refused. The empty text is refused as well, so a row cannot lose
  // its owning site this way.
  const std::pair<const char *, const char *> cases[] = {
      {"510102", "广州白云站"}, {"深圳南山站", "深圳南山站"}, {"nowhere", nullptr}, {"", nullptr},
      {"广州白云", nullptr},  // no partial or case-blind matches
  };
  StartStation();
  Query();
  TDBGridEh *grid = Grid();
  for (const auto &[typed, name] : cases) {
    SCOPED_TRACE(typed);
    Boxes.clear();
    EditCell(0, "OWNER_SITE", QString::fromUtf8(typed));
    if (name) {
      EXPECT_EQ(Field("OWNER_SITE")->AsString(), QString::fromUtf8(name));
      // REAL_WEIGHT is the column to the right of OWNER_SITE, so the move went through. In the
      // refused cases below the selection is still on OWNER_SITE.
      EXPECT_EQ(grid->SelectedColumn()->FieldName(), QStringLiteral("REAL_WEIGHT"));
      EXPECT_TRUE(Boxes.isEmpty());
    } else {
      // The refused text stays in the field, so the operator can correct it instead of typing it
      // again.
      EXPECT_EQ(Field("OWNER_SITE")->AsString(), QString::fromUtf8(typed));
      EXPECT_EQ(grid->SelectedColumn()->FieldName(), QStringLiteral("OWNER_SITE"));
      ASSERT_EQ(Boxes.size(), 1);
      EXPECT_EQ(Boxes[0].Text, QStringLiteral("找不到填写的上一站点!"));
      EXPECT_EQ(Boxes[0].Caption, QStringLiteral("计重收费修改"));
      EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
    }
    // Puts the record back before the next case; otherwise that case would begin in an edit that
    // already holds the text tried here.
    Cds()->Cancel();
  }
}

TEST_P(WeighingCorrectionTest, SavingWithYesWritesTheCorrectionsAndDeletions) {
  StartStation();
  Query();
  TTestFeeRoutine::NextFee = 200;
  // Row a becomes gross 16000, net 10000, fee 200 and unit price 0.02, the values read back from
  // the server below.
  EditCell(0, "REAL_WEIGHT", 16000);
  // Row c deleted in the grid (Ctrl+Delete), the grid's question answered OK.
  TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
    Boxes.append(r);
    return r.Buttons == TMsgButtons::OKCancel ? TMsgResult::OK : r.DefaultButton;
  });
  // Going to row 2 also posts the edit of row a, so an update and a deletion are pending when the
  // save is clicked.
  MoveTo(Grid(), 2, QStringLiteral("TRUCK_NUMBER"));
  ASSERT_TRUE(Grid()->DeleteCurrentRecord());
  Click(Window, "btSave");
  // Three boxes in this order: the grid's question about the deletion, the question before saving,
  // and the report of success.
  ASSERT_EQ(Boxes.size(), 3) << BoxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Boxes[1].Text, QStringLiteral("确定要保存此修改吗?"));
  EXPECT_EQ(Boxes[1].Caption, QStringLiteral("提示"));
  EXPECT_EQ(Boxes[1].Buttons, TMsgButtons::YesNo);
  EXPECT_EQ(Boxes[2].Text, QStringLiteral("详细：数据保存成功!"));
  EXPECT_EQ(Boxes[2].Icon, TMsgIcon::Information);
  EXPECT_EQ(Cds()->ChangeCount(), 0);
  const QList<QStringList> rows = Rows(QStringLiteral(
      "select GUID, REAL_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE from TAB_VELMORA_MANAGER where GUID in ('a','b','c') "
      "order by GUID"));
  // Two of the three rows are left because c was deleted on the server too. The count is asserted
  // before the rows are read by position.
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0], (QStringList{QStringLiteral("a"), QStringLiteral("16000"), QStringLiteral("10000"),
                                  QStringLiteral("200"), QStringLiteral("0.02")}));
  EXPECT_EQ(rows[1][0], QStringLiteral("b"));
}

TEST_P(WeighingCorrectionTest, AnsweringNoLeavesTheChangesPending) {
  StartStation();
  Query();
  EditCell(0, "WEIGHT", 8000);
  // EditCell may leave the record in edit; posting it here makes sure there is a logged change for
  // the answer No to keep.
  Cds()->Post();
  TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
    Boxes.append(r);
    return TMsgResult::No;
  });
  Click(Window, "btSave");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Cds()->ChangeCount(), 1);
  // The server still holds the seeded net weight of 9000, so nothing was sent before the question
  // was answered.
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER where GUID = 'a'")),
            QList<QStringList>{QStringList{QStringLiteral("9000")}});
}

TEST_P(WeighingCorrectionTest, ARefusedSaveKeepsTheChangesAndShowsNoSuccess) {
  StartStation();
  Query();
  EditCell(0, "WEIGHT", 8000);
  // The move to row b posts the edit of a. With b's deletion that makes the two changes counted
  // below.
  Cds()->SetCurrentRow(1);
  Cds()->Delete();
  // Another station removed row a meanwhile: its update finds nothing and the apply fails.
  Sql(QStringLiteral("delete from TAB_VELMORA_MANAGER where GUID = 'a'"));
  // The button is clicked directly, so the exception comes out of click() and can be caught here.
  EXPECT_THROW(Child<QAbstractButton>(Window, "btSave")->click(), Exception);
  // The question is the only box: a failed save must not be followed by the report of success.
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("确定要保存此修改吗?")});
  EXPECT_EQ(Cds()->ChangeCount(), 2);
  // Nothing of the batch reached the server.
  EXPECT_EQ(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where GUID = 'b'")).size(), 1);
}

TEST_P(WeighingCorrectionTest, TheDirectionPicksFromItsListAndRowsCannotBeAdded) {
  StartStation();
  Query();
  TDBGridEh *grid = Grid();
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("CENTER_SITE"))->PickList(),
            (QStringList{QStringLiteral("进港"), QStringLiteral("出港")}));
  EXPECT_TRUE(grid->ColumnByField(QStringLiteral("TRUCK_NUMBER"))->ReadOnly());
  // Corrections apply to weighings that exist, so the data set itself refuses a new record,
  // whichever way it is asked for. The count below shows that no empty row was left behind.
  EXPECT_THROW(Cds()->Append(), Exception);
  EXPECT_EQ(Cds()->RecordCount(), 3);
  // The footers sum what the list holds.
  EXPECT_DOUBLE_EQ(grid->FooterSum(grid->ColumnByField(QStringLiteral("WEIGHT"))), 21000);
  // The fees of a, b and c are 180 + 140 + 100 = 420, and the net weights above are 9000 + 7000 +
  // 5000 = 21000.
  EXPECT_DOUBLE_EQ(grid->FooterSum(grid->ColumnByField(QStringLiteral("WEIGHT_FEE"))), 420);
}

// A gross weight typed and confirmed with Enter is still being edited (nothing was posted):
// closing asks as it does once Down has posted it, and Cancel keeps the window with the
// typed value. A value typed over with itself is no change and closing asks nothing.
TEST_P(WeighingCorrectionTest, ClosingAfterAWeightConfirmedInTheGridAsksBeforeDroppingIt) {
  // Typed goes into the gross weight of row a, Confirm is the key that ends the typing, and Asks
  // tells whether closing must put the question.
  struct TCase {
    const char *Name;
    const char *Typed;
    Qt::Key Confirm;
    bool Asks;
  };
  const TCase cases[] = {
      {"Enter", "16000", Qt::Key_Return, true},
      {"Down", "16000", Qt::Key_Down, true},
      {"same value", "15000", Qt::Key_Return, false},
  };
  const QString question = QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？");
  StartStation();
  // Leaving the gross column prices the row again: the routine gives row a's fee.
  TTestFeeRoutine::NextFee = 180;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The window of the case before has been closed, so Query has to open a new one.
    Window = nullptr;
    Query();
    Boxes.clear();
    TypeIntoCell("REAL_WEIGHT", QString::fromLatin1(c.Typed));
    QTest::keyClick(QApplication::focusWidget(), c.Confirm);
    TApplication::ProcessMessages();
    // Closing may destroy the window. The QPointer turns null in that case, where the plain
    // pointer in Window would go on pointing at freed memory.
    QPointer<TForm> window = Window;
    // Closed by the window's own close button; the question's default is Cancel.
    window->SubWindow()->close();
    TApplication::ProcessMessages();
    if (!c.Asks) {
      EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
      // Either outcome counts as closed: the object is already gone, or it is still there and on
      // its way out.
      EXPECT_TRUE(!window || window->Closing());
      continue;
    }
    ASSERT_EQ(BoxTexts(), QStringList{question});
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("计重收费修改"));
    EXPECT_EQ(Boxes[0].DefaultButton, TMsgResult::Cancel);
    // Cancel was the answer, so the window has to be there still and must not be marked as
    // closing.
    ASSERT_TRUE(window && !window->Closing());
    EXPECT_EQ(Grid()->DisplayText(0, Grid()->ColumnByField(QStringLiteral("REAL_WEIGHT"))), QStringLiteral("16000"));
    // OK drops the correction with the window; the server keeps the old weight.
    TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
      Boxes.append(r);
      return TMsgResult::OK;
    });
    window->SubWindow()->close();
    TApplication::ProcessMessages();
    EXPECT_TRUE(!window || window->Closing());
    EXPECT_EQ(Rows(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER where GUID = 'a'")),
              QList<QStringList>{QStringList{QStringLiteral("15000")}});
    // Puts back a responder that gives the default answer. Without it the next case would inherit
    // OK, and its first close would drop the window.
    TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
      Boxes.append(r);
      return r.DefaultButton;
    });
  }
}

// Gives each test one run per backend, with BackendName supplying the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Backends, WeighingCorrectionTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

int main(int argc, char **argv) {
  // The application object has to exist before a test creates its first widget, so it is built
  // ahead of RUN_ALL_TESTS.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
