// The truck register window in the real plug-in, on SQLite and PostgreSQL.

#include "tests/records/TRecordsTestHost.h"

#include "platform/db/TField.h"
#include "platform/grid/TColumnEh.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/ui/TDBEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// The eleven data controls in the order the window switches them.
const char *const kDataControls[] = {"DBEditEh1",           "DBEditEh2",           "DBEditEh3",        "DBEditEh4",
                                     "edtUNITPRICE",        "DBEditEh6",           "DBLookupComboboxEh1",
                                     "DBLookupComboboxEh2", "DBEditEh5",           "DBDateTimeEditEh1",
                                     "DBDateTimeEditEh2"};

// SetUp seeds the trucks and OpenRegister then fills Window. Cds, Grid, Edit and the helpers built
// on them search the children of Window, so a test calls OpenRegister before it uses them.
class TruckRegisterTest : public RecordsTest {
protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // Two trucks belong to kSite and one to each of two other centres, which is what the filter
    // test tells apart. The weights add up to 5000 + 4000.5 + 6000 + 7000 = 22000.5, the sum the
    // footer test expects, so a changed tare or a new truck changes that test too.
    Truck(QStringLiteral("粤A10001"), kSite, 5000, QStringLiteral("100010"));
    // This truck has no bar code, which the grid column test needs: leaving the number column has
    // something to fill in here.
    Truck(QStringLiteral("粤A10002"), kSite, 4000.5, QString());
    Truck(QStringLiteral("粤B20001"), QStringLiteral("广州白云站"), 6000, QStringLiteral("200010"));
    Truck(QStringLiteral("粤C30001"), QStringLiteral("x'y"), 7000, QStringLiteral("300010"));
  }

  // Writes the row with plain SQL, past the window and its defaults. The marker %2 stands twice,
  // so the owning centre and the owning site are the same text. The arg() call with several
  // strings replaces its markers in one pass, so a percent sign inside a value is not taken for a
  // marker.
  void Truck(const QString &number, const QString &center, double tare, const QString &barcode) {
    Sql(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, "
                       "TRUCK_BARCODE, UNITPRICE) values (%1, %2, %2, %3, %4, 1)")
            .arg(Text(number), Text(center), Number(tare), Text(barcode)));
  }

  // The station with "userType" set (none published when nullopt), then the window open.
  void OpenRegister(const std::optional<QString> &userType = QStringLiteral("1"),
                    const QString &site = kSite) {
    // StartStation comes first because the lines below work on Host and its Values. The site and
    // user type are put in place before Open, so the window meets them when it is created.
    StartStation();
    for (QObject *value : Host->Values)
      if (value->objectName() == QLatin1String("site")) value->setProperty("text", site);
    // nullopt and an empty text are two different cases: with nullopt there is no "userType"
    // object among the values, with an empty text there is one that holds nothing.
    if (userType) {
      // Host is the Qt parent of the edit and destroys it, so Values holds a pointer it need not
      // free.
      auto *edit = new QLineEdit(Host.get());
      edit->setObjectName(QStringLiteral("userType"));
      edit->setText(*userType);
      edit->hide();
      Host->Values.append(edit);
    }
    Window = Open("frm_Velmora");
    ASSERT_NE(Window, nullptr);
  }

  TClientDataSetEx *Cds() { return Child<TClientDataSetEx>(Window, "cds"); }
  TDBGridEh *Grid() { return Child<TDBGridEh>(Child<QWidget>(Window, "DataView1"), "DataViewGrid"); }
  TField *Field(const char *name) { return Cds()->FieldByName(QLatin1String(name)); }
  TDBEditEh *Edit(const char *name) { return Child<TDBEditEh>(Window, name); }

  // Reads the plates by row number and sorts them, so a comparison does not depend on the order in
  // which the server returns the rows. Expected lists have to be written in sorted order for the
  // same reason.
  QStringList Numbers() {
    QStringList numbers;
    TClientDataSetEx *cds = Cds();
    for (int row = 0; row < cds->RowCount(); ++row)
      numbers << cds->ValueAt(row, Field("TRUCK_NUMBER")->Index()).toString();
    numbers.sort();
    return numbers;
  }

  // Field reads the current record, so the tests wrap this call in ASSERT_TRUE: after a failed
  // search the checks that follow would look at some other truck.
  bool Locate(const QString &number) { return Cds()->Locate(QStringLiteral("TRUCK_NUMBER"), number); }

  // Read-only flags of the eleven controls.
  std::vector<bool> ReadOnlyFlags() {
    // The flags follow the order of kDataControls, so index 7 is DBLookupComboboxEh2. The controls
    // are of several classes, hence the look-up by property name; Qt gives an invalid variant for
    // a property that does not exist, which reads as false, that is, writable.
    std::vector<bool> flags;
    for (const char *name : kDataControls) flags.push_back(Child<QWidget>(Window, name)->property("ReadOnly").toBool());
    return flags;
  }

  // Types `number` into the truck number edit and leaves it.
  void TypeNumberAndLeave(const QString &number) {
    // The bar code is made when the edit loses the focus, so setting the text alone would not do
    // it. The edit must first hold the focus for the move to DBEditEh2 to count as leaving it, and
    // the messages are processed after each move so that queued handlers have run before the
    // caller checks.
    TDBEditEh *edit = Edit("DBEditEh1");
    edit->setFocus();
    TApplication::ProcessMessages();
    edit->SetText(number);
    Edit("DBEditEh2")->setFocus();
    TApplication::ProcessMessages();
  }

  // Leaves the column by moving the current cell one column to the right in the same row, so the
  // field must not be in the last column. Section() turns the grid's column into the section the
  // model's index needs.
  void LeaveColumn(const char *field) {
    TDBGridEh *grid = Grid();
    const int index = grid->ColumnIndex(grid->ColumnByField(QLatin1String(field)));
    grid->setCurrentIndex(grid->model()->index(grid->CurrentRow(), grid->Column(index + 1)->Section()));
    TApplication::ProcessMessages();
  }

  TForm *Window = nullptr;
};

}  // namespace

// Runs the window once per user type and checks both the plates listed and the start of the SQL.
// The text is checked as well because a list filtered after loading would show the same plates.
TEST_P(TruckRegisterTest, UserType2ListsEveryTruckAnyOtherOnlyTheSitesOwn) {
  struct TCase {
    const char *Name;
    std::optional<QString> UserType;
    QString Site;
    QStringList Numbers;
  };
  const TCase cases[] = {
      {"2: every centre", QStringLiteral("2"), kSite,
       {QStringLiteral("粤A10001"), QStringLiteral("粤A10002"), QStringLiteral("粤B20001"), QStringLiteral("粤C30001")}},
      {"1", QStringLiteral("1"), kSite, {QStringLiteral("粤A10001"), QStringLiteral("粤A10002")}},
      {"2 with blanks is no 2", QStringLiteral(" 2"), kSite, {QStringLiteral("粤A10001"), QStringLiteral("粤A10002")}},
      {"empty", QString(), kSite, {QStringLiteral("粤A10001"), QStringLiteral("粤A10002")}},
      {"not published", std::nullopt, QStringLiteral("广州白云站"), {QStringLiteral("粤B20001")}},
      // A quote in the site is part of the name looked for, never of the SQL.
      {"quote in the site", QStringLiteral("1"), QStringLiteral("x'y"), {QStringLiteral("粤C30001")}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    OpenRegister(c.UserType, c.Site);
    EXPECT_EQ(Numbers(), c.Numbers);
    EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    // An optional without a value compares unequal to any text, so the "not published" case goes
    // to the branch with the centre filter, as do the empty text and the 2 with a blank before it.
    if (c.UserType == QStringLiteral("2"))
      EXPECT_EQ(Cds()->CommandText(), QStringLiteral("select * from TAB_TRUCK_WEIGHT "));
    else
      EXPECT_TRUE(Cds()->CommandText().startsWith(
          QStringLiteral("select /*+index (a, TAB_TRUCK_WEIGHT_I1)*/ * from TAB_TRUCK_WEIGHT a where a.OWNER_CENTER='")));
    // The next case starts the station again with other values. The windows go before the library
    // is unloaded, because destroying them still runs code of the plug-in.
    FreeWindows();
    Library.Unload();
  }
}

TEST_P(TruckRegisterTest, ANewTruckStartsWithTheDefaultsAndTheFocusOnItsNumber) {
  OpenRegister();
  // Qt reports a focus widget only for the active window, so the window is activated before the
  // focus is compared.
  Window->activateWindow();
  // The focus is parked in the grid first. Finding it in DBEditEh1 afterwards shows that the
  // insert moved it there.
  Grid()->setFocus();
  TApplication::ProcessMessages();
  Cds()->Insert();
  TApplication::ProcessMessages();
  EXPECT_EQ(QApplication::focusWidget(), Edit("DBEditEh1"));
  EXPECT_EQ(Field("OWNER_CENTER")->AsString(), kSite);
  EXPECT_EQ(Field("TRUCK_MAN")->AsString(), QStringLiteral("v_employeeName"));
  EXPECT_EQ(Field("TRUCK_PHONE")->AsString(), QStringLiteral("*"));
  EXPECT_EQ(Field("UNITPRICE")->AsFloat(), 1.0);
  // OWNER_SITE stands in this list although OWNER_CENTER gets the station's site as its default:
  // the operator still has to choose the site.
  for (const char *empty : {"TRUCK_NUMBER", "TRUCK_NAME", "OWNER_SITE", "ORIG_WEIGHT", "TRUCK_BARCODE", "TRUCK_TODATE",
                            "TRUCK_TODATEEND"}) {
    SCOPED_TRACE(empty);
    EXPECT_TRUE(Field(empty)->IsNull());
  }
}

// The expected codes come from the ASCII digits of the number, filled up with zeros on the right
// to six places: "粤B12345" gives 12345 and then 123450, "A1" gives 100000. Seven digits stay as
// they are, and a number without digits gives an empty code, not six zeros.
TEST_P(TruckRegisterTest, LeavingTheNumberEditBuildsTheBarcodeFromItsDigits) {
  const std::pair<const char *, const char *> cases[] = {
      {"粤B12345", "123450"}, {"A1", "100000"},     {"12", "120000"},   {"1234", "123400"},
      {"123456", "123456"},   {"1234567", "1234567"}, {"粤ABC", ""},      {"１２３", ""},  // full-width digits
      {"", ""},
  };
  OpenRegister();
  ASSERT_TRUE(Locate(QStringLiteral("粤A10001")));
  // One edit session spans the whole loop, so each number meets the bar code left by the one
  // before. "粤ABC" follows "1234567", so an old code that stayed would show up there.
  Cds()->Edit();
  for (const auto &[number, barcode] : cases) {
    SCOPED_TRACE(number);
    TypeNumberAndLeave(QString::fromUtf8(number));
    // The old bar code is always replaced, by an empty one too.
    EXPECT_EQ(Edit("DBEditEh5")->text(), QString::fromUtf8(barcode));
    // The edit and the field are checked separately, since a text that is only displayed would not
    // be saved with the record.
    EXPECT_EQ(Field("TRUCK_BARCODE")->AsString(), QString::fromUtf8(barcode));
  }
  // Cancel throws away the whole session, so the record is back at its seeded code 100010 for the
  // checks outside an edit.
  Cds()->Cancel();
  // Outside an edit the exit leaves the bar code alone.
  EXPECT_EQ(Field("TRUCK_BARCODE")->AsString(), QStringLiteral("100010"));
  TypeNumberAndLeave(QStringLiteral("粤A99999"));
  EXPECT_EQ(Field("TRUCK_BARCODE")->AsString(), QStringLiteral("100010"));
  // Typing and leaving must not have opened an edit on their own, or the register would hold a
  // change nobody asked for.
  EXPECT_EQ(Cds()->State(), dsBrowse);
}

TEST_P(TruckRegisterTest, LeavingAGridColumnFillsAMissingBarcodeIntoTheChangeLogOnly) {
  OpenRegister();
  TDBGridEh *grid = Grid();
  // A set bar code is left alone.
  ASSERT_TRUE(Locate(QStringLiteral("粤A10001")));
  MoveTo(grid, Cds()->CurrentRow(), QStringLiteral("TRUCK_NUMBER"));
  LeaveColumn("TRUCK_NUMBER");
  EXPECT_EQ(Field("TRUCK_BARCODE")->AsString(), QStringLiteral("100010"));
  EXPECT_EQ(Cds()->ChangeCount(), 0);

  // The seeded truck without a bar code: its digits 10002 are filled up to 100020.
  ASSERT_TRUE(Locate(QStringLiteral("粤A10002")));
  MoveTo(grid, Cds()->CurrentRow(), QStringLiteral("TRUCK_NUMBER"));
  LeaveColumn("TRUCK_NUMBER");
  // The record is back in browse state, so the fill opened its own edit and posted it. That makes
  // the one pending change counted below.
  EXPECT_EQ(Cds()->State(), dsBrowse);
  EXPECT_EQ(Field("TRUCK_BARCODE")->AsString(), QStringLiteral("100020"));
  EXPECT_EQ(Cds()->ChangeCount(), 1);
  // Posted into the log, not sent.
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_BARCODE from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = '粤A10002'")),
            QList<QStringList>{QStringList{QString()}});

  // A record with no number is left alone.
  Cds()->Insert();
  // The new record has no number yet, so there is nothing to build a code from. The state must
  // stay dsInsert: posting here would close a record the operator has barely begun.
  LeaveColumn("TRUCK_NUMBER");
  EXPECT_EQ(Cds()->State(), dsInsert);
  EXPECT_TRUE(Field("TRUCK_BARCODE")->IsNull());
  Cds()->Cancel();
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
}

// Walks through edit with post, edit with cancel, and insert with cancel, comparing all the
// controls at each step, so one control missed by the switching shows up as a difference in the
// vector.
TEST_P(TruckRegisterTest, EditingMakesThePanelWritableAndPostOrCancelReadOnlyAgain) {
  OpenRegister();
  std::vector<bool> created(std::size(kDataControls), true);
  created[7] = false;  // the centre box starts writable
  EXPECT_EQ(ReadOnlyFlags(), created);
  // After a post or cancel the centre box is read-only like the others, so the panel does not
  // return to the state it was created in. That is why this list differs from the one above.
  const std::vector<bool> writable(std::size(kDataControls), false), readOnly(std::size(kDataControls), true);

  ASSERT_TRUE(Locate(QStringLiteral("粤A10001")));
  Cds()->Edit();
  EXPECT_EQ(ReadOnlyFlags(), writable);
  EXPECT_TRUE(Grid()->isEnabled());
  Field("TRUCK_NAME")->SetAsString(QStringLiteral("干线"));
  Cds()->Post();
  EXPECT_EQ(ReadOnlyFlags(), readOnly);

  Cds()->Edit();
  EXPECT_EQ(ReadOnlyFlags(), writable);
  Cds()->Cancel();
  EXPECT_EQ(ReadOnlyFlags(), readOnly);
  Cds()->Insert();
  EXPECT_EQ(ReadOnlyFlags(), writable);
  Cds()->Cancel();
  EXPECT_EQ(ReadOnlyFlags(), readOnly);
  EXPECT_TRUE(Grid()->isEnabled());
}

TEST_P(TruckRegisterTest, TheWeightColumnSumsUnderTotalWeight) {
  // User type 2 lists the four trucks, which the sum needs; the default type 1 would leave 5000 +
  // 4000.5 = 9000.5.
  OpenRegister(QStringLiteral("2"));
  TDBGridEh *grid = Grid();
  const TColumnEh *weight = grid->ColumnByField(QStringLiteral("ORIG_WEIGHT"));
  ASSERT_NE(weight, nullptr);
  EXPECT_EQ(weight->TitleCaption(), QStringLiteral("班车重量(Kg)"));
  EXPECT_EQ(grid->FooterText(weight, 0), QStringLiteral("总重量"));
  EXPECT_DOUBLE_EQ(grid->FooterSum(weight), 22000.5);
  ASSERT_TRUE(Locate(QStringLiteral("粤A10001")));
  Cds()->Edit();
  Field("ORIG_WEIGHT")->SetAsFloat(5500);
  Cds()->Post();
  // The weight went from 5000 to 5500, so the sum grows by 500 to 22500.5. The footer follows a
  // posted change before it has been saved to the server.
  EXPECT_DOUBLE_EQ(grid->FooterSum(weight), 22500.5);

  // Hidden columns are skipped, so the comparison fixes both which columns the operator sees and
  // their order from left to right.
  QStringList visible;
  for (int i = 0; i < grid->ColumnCount(); ++i)
    if (grid->Column(i)->Visible()) visible << grid->Column(i)->FieldName();
  EXPECT_EQ(visible, (QStringList{QStringLiteral("TRUCK_NUMBER"), QStringLiteral("OWNER_CENTER"),
                                  QStringLiteral("OWNER_SITE"), QStringLiteral("TRUCK_NAME"),
                                  QStringLiteral("ORIG_WEIGHT"), QStringLiteral("TRUCK_BARCODE"),
                                  QStringLiteral("TRUCK_TODATE"), QStringLiteral("TRUCK_TODATEEND")}));
}

// One window goes through four saves in turn: nothing pending, a refused insert, the same insert
// corrected, and a record still in edit. Each save starts from the state the one before left, so
// the steps cannot be reordered.
TEST_P(TruckRegisterTest, SaveSaysWhenNothingIsPendingSendsTheChangesAndKeepsThemOnFailure) {
  OpenRegister();
  Click(Window, "Button3");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：没有任何数据需要保存！"));
  EXPECT_EQ(Boxes[0].Caption, QStringLiteral("班车车重维护"));
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
  Boxes.clear();

  // A plate the server holds already: refused, the insert stays pending.
  Cds()->Insert();
  // This plate belongs to another centre and is not in the list of user type 1, so only the server
  // can find the duplicate.
  Field("TRUCK_NUMBER")->SetAsString(QStringLiteral("粤B20001"));
  Field("ORIG_WEIGHT")->SetAsFloat(6000);
  Click(Window, "Button3");
  ASSERT_EQ(Boxes.size(), 1);
  // The operator's words first, the server's own below them.
  const QStringList lines = Boxes[0].Text.split(QLatin1Char('\n'));
  // ASSERT ends the test here if the message has one line, because lines[1] is read below.
  ASSERT_GE(lines.size(), 2) << Boxes[0].Text.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("详细：班车牌号\"粤B20001\"已存在，数据保存失败！"));
  EXPECT_TRUE(lines[1].contains(GetParam() == TBackend::Sqlite ? QStringLiteral("UNIQUE constraint failed")
                                                                : QStringLiteral("duplicate key")))
      << Boxes[0].Text.toStdString();
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(Cds()->ChangeCount(), 1);
  // The failure path has to put the cursor back too, or the operator would be left with a changed
  // cursor after a refused save.
  EXPECT_EQ(Screen->Cursor(), crDefault);
  Boxes.clear();

  // Corrected and saved again.
  Cds()->Edit();
  Field("TRUCK_NUMBER")->SetAsString(QStringLiteral("粤B20002"));
  Cds()->Post();
  Click(Window, "Button3");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：数据保存成功！"));
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Information);
  EXPECT_EQ(Cds()->ChangeCount(), 0);
  // Reads the row back from the server: the centre, the man and the phone were never set in this
  // test, so the defaults given on insert were sent along with the record.
  EXPECT_EQ(Rows(QStringLiteral("select OWNER_CENTER, TRUCK_MAN, TRUCK_PHONE, ORIG_WEIGHT from TAB_TRUCK_WEIGHT "
                                "where TRUCK_NUMBER = '粤B20002'")),
            (QList<QStringList>{{kSite, QStringLiteral("v_employeeName"), QStringLiteral("*"), QStringLiteral("6000")}}));
  Boxes.clear();

  // A record still being edited counts as pending: it is posted and sent.
  ASSERT_TRUE(Locate(QStringLiteral("粤A10001")));
  Cds()->Edit();
  Field("TRUCK_NAME")->SetAsString(QStringLiteral("广州-东莞干线"));
  Click(Window, "Button3");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：数据保存成功！"));
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NAME from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = '粤A10001'")),
            QList<QStringList>{QStringList{QStringLiteral("广州-东莞干线")}});
}

TEST_P(TruckRegisterTest, EnterInTheGridKeepsTheFocusThereAndATypedSiteCodeResolves) {
  OpenRegister();
  Window->activateWindow();
  TDBGridEh *grid = Grid();
  grid->setFocus();
  TApplication::ProcessMessages();
  ASSERT_EQ(QApplication::focusWidget(), grid);
  // The key event goes straight to the grid, so the test does not depend on the window system
  // delivering it. Were Enter treated as a step to the next control, the focus would have left the
  // grid.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(grid, &press);
  TApplication::ProcessMessages();
  EXPECT_EQ(QApplication::focusWidget(), grid);

  ASSERT_TRUE(Locate(QStringLiteral("粤A10001")));
  Cds()->Edit();
  auto *box = Child<TDBLookupComboboxEh>(Window, "DBLookupComboboxEh1");
  box->setFocus();
  TApplication::ProcessMessages();
  // The site's code is typed in place of its name. It is turned into the name when the box loses
  // the focus, so the focus has to move on before the field is read.
  box->SetText(QStringLiteral("510102"));
  Edit("DBEditEh5")->setFocus();
  TApplication::ProcessMessages();
  EXPECT_EQ(Field("OWNER_SITE")->AsString(), QStringLiteral("广州白云站"));
}

TEST_P(TruckRegisterTest, PassesArePrintedFromTheStationsTemplateAndItOpensInTheDesigner) {
  OpenRegister();
  // The first click comes before the station has a template: the message must name the full path
  // where the file was looked for.
  Click(Window, "Button1");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0].Caption, QStringLiteral("打印报表"));
  EXPECT_TRUE(Boxes[0].Text.contains(QDir(Home.path()).filePath(QStringLiteral("Report/Velmora1.frf"))))
      << Boxes[0].Text.toStdString();
  Boxes.clear();

  // The template is copied from the source tree into the station's own Report folder, after which
  // the same button has to work without a message.
  ASSERT_TRUE(QDir(Home.path()).mkpath(QStringLiteral("Report")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/data/Report/Velmora1.frf"),
                          QDir(Home.path()).filePath(QStringLiteral("Report/Velmora1.frf"))));
  Click(Window, "Button1");
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
  TfrPreviewForm *preview = nullptr;
  // The preview is a top-level window and not a child of the register, so it is looked for by
  // object name among the visible ones. The cast gives null for another class, which the assertion
  // below catches.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frPreview") && w->isVisible()) preview = qobject_cast<TfrPreviewForm *>(w);
  ASSERT_NE(preview, nullptr);
  // The site's two trucks, one pass each.
  EXPECT_EQ(preview->Pages().Count(), 2);
  delete preview;

  Click(Window, "Button2");
  QWidget *designer = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frDesigner") && w->isVisible()) designer = w;
  ASSERT_NE(designer, nullptr);
  delete designer;
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
}

// Trucks whose numbers hold the same digits get the same bar code; saving the second asks
// first, naming both, whether the truck is in the list or belongs to another centre. No keeps
// it pending (its bar code can be changed), Yes saves it.
TEST_P(TruckRegisterTest, ATruckWhoseBarCodeAnotherHasIsWarnedAboutWhenSaved) {
  struct TCase {
    const char *Number;
    const char *Clash;  // the message's first line, nullptr when no other truck has the bar code
  };
  // The digits decide: "粤AD10001" gives 10001 and so 100010, the code of "粤A10001", while
  // "粤A10003" gives 100030, which no other truck has.
  const TCase cases[] = {
      {"粤AD10001", "详细：班车\"粤AD10001\"的条形码\"100010\"与班车\"粤A10001\"相同"},
      // Not in this centre's list: found on the server.
      {"粤BX20001", "详细：班车\"粤BX20001\"的条形码\"200010\"与班车\"粤B20001\"相同"},
      {"粤A10003", nullptr},
  };
  OpenRegister();
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Number);
    const QString number = QString::fromUtf8(c.Number);
    const QString saved = QStringLiteral("select TRUCK_BARCODE from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = %1").arg(Text(number));
    // The toolbar's "新增" inserts; the number is typed and its bar code made on leaving it.
    Cds()->Insert();
    TypeNumberAndLeave(number);
    // No comes first because it must leave the record pending; the Yes pass then clicks save again
    // on that same record.
    for (const TMsgResult answer : {TMsgResult::No, TMsgResult::Yes}) {
      Boxes.clear();
      // Only the yes-or-no question gets the answer under test; other boxes take their default.
      // The answer is captured by value because the responder stays installed after this pass of
      // the loop.
      TMessageBoxService::SetResponder([this, answer](const TMessageBoxRequest &r) {
        Boxes.append(r);
        return r.Buttons == TMsgButtons::YesNo ? answer : r.DefaultButton;
      });
      Click(Window, "Button3");
      // Without a clash the first click has already saved the truck, so the second pass is
      // skipped: it would find nothing pending and get a different message.
      if (!c.Clash) {
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("详细：数据保存成功！")});
        break;
      }
      ASSERT_FALSE(Boxes.isEmpty());
      EXPECT_EQ(Boxes[0].Text, QString::fromUtf8(c.Clash) + QStringLiteral("\n扫描条形码时无法区分这些班车，确定仍要保存吗？"));
      EXPECT_EQ(Boxes[0].Buttons, TMsgButtons::YesNo);
      EXPECT_EQ(Boxes[0].DefaultButton, TMsgResult::No);
      if (answer == TMsgResult::No) {
        EXPECT_EQ(Boxes.size(), 1);
        EXPECT_EQ(Cds()->ChangeCount(), 1);
        // The question comes before anything is sent, so after No the server must not know the
        // plate.
        EXPECT_TRUE(Rows(saved).isEmpty());
      } else {
        EXPECT_EQ(BoxTexts().value(1), QStringLiteral("详细：数据保存成功！"));
      }
    }
    EXPECT_EQ(Cds()->ChangeCount(), 0);
    EXPECT_EQ(Rows(saved).size(), 1);
  }
}

// Runs each test once per backend. GetParam() tells a test which one it is on where the expected
// server message differs.
INSTANTIATE_TEST_SUITE_P(Backends, TruckRegisterTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

int main(int argc, char **argv) {
  // Qt needs the application object before the first widget is created, so it is built before the
  // tests run and lives until they have finished.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
