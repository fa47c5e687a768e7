/*
 * Drives data-aware controls with simulated keys and checks both what they show and what reaches
 * the dataset. Typed text first stays pending in the control; leaving it, posting the dataset or
 * calling UpdateRecord writes it to the field, and Escape discards it. The DataControls fixture
 * binds four controls to one record, with a second dataset supplying the lookup rows. Separate
 * tests at the end cover the radio group's click events and the screen cursor.
 */
#include "UiTestSupport.h"

#include "platform/base/Exception.h"
#include "platform/db/TField.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/TFocus.h"
#include "platform/ui/TRadioGroup.h"
#include "platform/ui/TScreen.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One record (NAME, WEIGHT, WEIGHT_DATE, SITE) shown in a window of data-aware controls.
class DataControls : public TAppHolder, public ::testing::Test {
protected:
  void SetUp() override {
    TestApp();
    cds.CreateDataSet({Def("NAME", TFieldType::ftString), Def("WEIGHT", TFieldType::ftFloat),
                       Def("WEIGHT_DATE", TFieldType::ftDateTime), Def("SITE", TFieldType::ftString)});
    // WEIGHT and WEIGHT_DATE are left unset, so they start as NULL. The record is posted before
    // the controls are bound, so each test starts in browse state.
    cds.Append();
    cds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("粤B12345"));
    cds.FieldByName(QStringLiteral("SITE"))->SetAsString(QStringLiteral("北京"));
    cds.Post();
    ds.SetDataSet(&cds);
    FillSites(sites);
    dsSites.SetDataSet(&sites);

    auto *layout = new QVBoxLayout(&window);
    edtName = new TDBEditEh(&window);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->SetDataSource(&ds);
    edtName->SetDataField(QStringLiteral("NAME"));
    edtWeight = new TDBNumberEditEh(&window);
    edtWeight->SetDataSource(&ds);
    edtWeight->SetDataField(QStringLiteral("WEIGHT"));
    edtWeight->SetMaxValue(100000);
    edtDate = new TDBDateTimeEditEh(&window);
    edtDate->SetDataSource(&ds);
    edtDate->SetDataField(QStringLiteral("WEIGHT_DATE"));
    cbbSite = new TDBLookupComboboxEh(&window);
    cbbSite->setObjectName(QStringLiteral("DBLookupComboboxEh1"));
    cbbSite->SetListSource(&dsSites);
    // Key and list field are the same here, so the record stores the site name itself. The test
    // with a separate key changes this to SITE_CODE.
    cbbSite->SetKeyField(QStringLiteral("SITE_NAME"));
    cbbSite->SetListField(QStringLiteral("SITE_NAME"));
    cbbSite->SetIndexField(QStringLiteral("SITE_CODE"));
    cbbSite->SetDataSource(&ds);
    cbbSite->SetDataField(QStringLiteral("SITE"));
    for (QWidget *w : {static_cast<QWidget *>(edtName), static_cast<QWidget *>(edtWeight),
                       static_cast<QWidget *>(edtDate), static_cast<QWidget *>(cbbSite)})
      layout->addWidget(w);
    window.show();
    Settle();
  }

  // Replaces the whole content of a control, leaving the new text pending. Everything is selected
  // first so that the typed text overwrites it; the combo box is not a QLineEdit, so it gets
  // Ctrl+A as a key press instead.
  void Type(QWidget *control, const QString &text) {
    FocusIn(control);
    if (auto *edit = qobject_cast<QLineEdit *>(control)) edit->selectAll();
    else SendKey(control, Qt::Key_A, Qt::ControlModifier);
    TypeText(control, text);
  }

  // Reads the field, not the control, so pending input does not show up here.
  QString Value(const char *field) { return cds.FieldByName(QString::fromUtf8(field))->AsString(); }

  // Members are destroyed in reverse order: the window goes first and deletes its child controls
  // while the datasets and data sources they are bound to still exist. Moving the window above
  // them would break that.
  TClientDataSet cds;
  TDataSource ds;
  TClientDataSet sites;
  TDataSource dsSites;
  QWidget window;
  // The window owns these controls as their parent, so the fixture does not delete them.
  TDBEditEh *edtName;
  TDBNumberEditEh *edtWeight;
  TDBDateTimeEditEh *edtDate;
  TDBLookupComboboxEh *cbbSite;
};

TEST_F(DataControls, EditShowsTheFieldAndWritesTypedTextWhenLeftOrPosted) {
  EXPECT_EQ(edtName->text(), QStringLiteral("粤B12345"));
  Type(edtName, QStringLiteral("粤B99999"));
  EXPECT_EQ(cds.State(), dsEdit);                       // typing started the edit
  EXPECT_EQ(Value("NAME"), QStringLiteral("粤B12345"));  // not taken in yet
  ASSERT_TRUE(SelectNextControl(edtName));                // leaving takes it in
  EXPECT_EQ(Value("NAME"), QStringLiteral("粤B99999"));

  Type(edtName, QStringLiteral("粤C00001"));
  cds.Post();  // a post takes pending input in first
  EXPECT_EQ(cds.State(), dsBrowse);
  EXPECT_EQ(Value("NAME"), QStringLiteral("粤C00001"));
}

TEST_F(DataControls, EscapeTakesPendingInputBack) {
  Type(edtName, QStringLiteral("xx"));
  SendKey(edtName, Qt::Key_Escape);
  EXPECT_EQ(edtName->text(), QStringLiteral("粤B12345"));
  // After Escape nothing is pending, so an explicit update must not write the discarded "xx" to
  // the field.
  edtName->UpdateRecord();
  EXPECT_EQ(Value("NAME"), QStringLiteral("粤B12345"));
}

TEST_F(DataControls, ReadOnlyControlsRefuseInputAndLeaveTheRecordAlone) {
  edtName->SetReadOnly(true);
  cbbSite->SetReadOnly(true);
  EXPECT_TRUE(edtName->property("readOnly").toBool());
  EXPECT_TRUE(cbbSite->property("ReadOnly").toBool());
  Type(edtName, QStringLiteral("粤B99999"));
  Type(cbbSite, QStringLiteral("上海"));
  // Setting the text from code is refused just like typing, so a read-only combo keeps 北京 in both
  // the control and the record.
  cbbSite->SetText(QStringLiteral("上海"));
  EXPECT_EQ(edtName->text(), QStringLiteral("粤B12345"));
  EXPECT_EQ(cbbSite->Text(), QStringLiteral("北京"));
  EXPECT_EQ(cds.State(), dsBrowse);
  EXPECT_EQ(Value("SITE"), QStringLiteral("北京"));
}

TEST_F(DataControls, ADatasetThatCannotEditRefusesTyping) {
  // Without automatic editing, a key press cannot move the dataset from browse to edit state, so
  // the control must reject the text rather than show input it could not store.
  ds.SetAutoEdit(false);
  Type(edtName, QStringLiteral("abc"));
  EXPECT_EQ(edtName->text(), QStringLiteral("粤B12345"));
  EXPECT_EQ(cds.State(), dsBrowse);
}

TEST_F(DataControls, NumberEditKeepsToItsMaximumAndWritesNullForNothing) {
  Type(edtWeight, QStringLiteral("150000"));
  // 150000 exceeds the maximum of 100000 set in SetUp. The update throws before writing, so the
  // field keeps its initial NULL.
  EXPECT_THROW(edtWeight->UpdateRecord(), Exception);
  EXPECT_TRUE(cds.FieldByName(QStringLiteral("WEIGHT"))->IsNull());
  EXPECT_TRUE(edtWeight->Modified());  // the input stays to be corrected

  Type(edtWeight, QStringLiteral("abc"));  // letters never go in
  // The old number was fully selected when the letters arrived. Their refusal must leave the
  // selection in place rather than delete it, hence 150000 is still shown.
  EXPECT_EQ(edtWeight->text(), QStringLiteral("150000"));
  Type(edtWeight, QStringLiteral("12.5"));
  edtWeight->UpdateRecord();
  EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("WEIGHT"))->AsFloat(), 12.5);

  // Typing an empty text only focuses the control and selects its content; the Delete key that
  // follows removes it. The emptied control then writes NULL, not 0.
  Type(edtWeight, QString());
  SendKey(edtWeight, Qt::Key_Delete);
  edtWeight->UpdateRecord();
  EXPECT_TRUE(cds.FieldByName(QStringLiteral("WEIGHT"))->IsNull());
}

TEST_F(DataControls, DateTimeEditParsesDatesAndRefusesOtherText) {
  Type(edtDate, QStringLiteral("2024-05-06 07:08:09"));
  edtDate->UpdateRecord();
  EXPECT_EQ(cds.FieldByName(QStringLiteral("WEIGHT_DATE"))->AsDateTime(),
            QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
  Type(edtDate, QStringLiteral("2024-13-40"));
  // Month 13 and day 40 do not exist, so the update throws and the field keeps the value written
  // before.
  EXPECT_THROW(edtDate->UpdateRecord(), Exception);
  EXPECT_EQ(cds.FieldByName(QStringLiteral("WEIGHT_DATE"))->AsDateTime(),
            QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));

  edtDate->SetKind(TDateTimeKind::dtkDateEh);
  // Changing the kind shows the field's value again without its time part, replacing the refused
  // text that was still in the control.
  EXPECT_EQ(edtDate->text(), QStringLiteral("2024-05-06"));
}

TEST_F(DataControls, LookupComboWritesTheKeyOfTheTypedOrPickedRow) {
  EXPECT_EQ(cbbSite->Text(), QStringLiteral("北京"));
  Type(cbbSite, QStringLiteral("上海"));
  cbbSite->UpdateRecord();
  EXPECT_EQ(Value("SITE"), QStringLiteral("上海"));

  // A text that names no row writes NULL and stays for the exit handler to resolve.
  Type(cbbSite, QStringLiteral("755"));
  // 755 is the SITE_CODE of 深圳, but the lookup compares names here, so the code matches no row
  // even though it is the index field.
  cbbSite->UpdateRecord();
  EXPECT_TRUE(cds.FieldByName(QStringLiteral("SITE"))->IsNull());
  EXPECT_EQ(cbbSite->Text(), QStringLiteral("755"));

  // Picking from the drop-down writes at once.
  const int index = cbbSite->findText(QStringLiteral("深圳"));
  ASSERT_GE(index, 0);
  cbbSite->setCurrentIndex(index);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it to
  // stand for a pick from the list. The field then changes without an UpdateRecord call.
  Q_EMIT cbbSite->activated(index);
  EXPECT_EQ(Value("SITE"), QStringLiteral("深圳"));
  EXPECT_FALSE(cbbSite->Modified());
}

TEST_F(DataControls, LookupComboWithSeparateKeyShowsTheListTextOfTheKey) {
  // From here the record stores the code while the control shows the name: typing 深圳 finds the row
  // whose SITE_CODE is 755 and writes 755.
  cbbSite->SetKeyField(QStringLiteral("SITE_CODE"));
  cbbSite->SetDropDownColumns({{QStringLiteral("SITE_CODE"), QStringLiteral("编码"), 40},
                               {QStringLiteral("SITE_NAME"), QStringLiteral("名称"), 80}});
  cbbSite->SetDropDownShowTitles(true);
  // With several columns the drop-down view is a table, whose headers and widths come from the
  // column definitions above.
  auto *table = qobject_cast<QTableView *>(cbbSite->view());
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->horizontalHeader()->isHidden());
  EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("编码"));
  EXPECT_EQ(table->columnWidth(1), 80);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("755"));
  Type(cbbSite, QStringLiteral("深圳"));
  cbbSite->UpdateRecord();
  EXPECT_EQ(Value("SITE"), QStringLiteral("755"));
  EXPECT_EQ(cbbSite->KeyValue().toString(), QStringLiteral("755"));
  // Posting makes the control show the record again, which is where a stored 755 could wrongly
  // replace the name.
  cds.Post();
  EXPECT_EQ(cbbSite->Text(), QStringLiteral("深圳"));  // shown by its list text, not the key
}

TEST_F(DataControls, LookupComboEventsRun) {
  int exits = 0, changes = 0, clicks = 0;
  cbbSite->OnExit = [&](QObject *) { ++exits; };
  cbbSite->OnChange = [&](QObject *) { ++changes; };
  cbbSite->SetEditButtonVisible(true);
  cbbSite->OnButtonClick = [&](QObject *, bool &) { ++clicks; };
  Type(cbbSite, QStringLiteral("上海"));
  // Only a lower bound is checked, since one replacement of the text may report more than one
  // change.
  EXPECT_GE(changes, 1);
  // Moving the focus away both writes the pending text and runs the exit handler, which must
  // happen once.
  SelectNextControl(cbbSite);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(Value("SITE"), QStringLiteral("上海"));  // written before the exit handler ran
  cbbSite->ClickEditButton();
  EXPECT_EQ(clicks, 1);
}

// A KeyDown handler that zeroes the key consumes the press; text that arrives without a key
// code still reaches the control.
TEST_F(DataControls, AKeyDownHandlerConsumesAKeyOnlyByZeroingIt) {
  QList<int> seen;
  // The key is passed by reference, so the handler's change is visible to the control after the
  // call. X is zeroed, while Y passes through unchanged.
  const auto handler = [&](QObject *, int &key, Qt::KeyboardModifiers) {
    seen << key;
    if (key == Qt::Key_X) key = 0;
  };
  edtName->OnKeyDown = handler;
  cbbSite->OnKeyDown = handler;
  for (QWidget *control : {static_cast<QWidget *>(edtName), static_cast<QWidget *>(cbbSite)}) {
    SCOPED_TRACE(control->metaObject()->className());
    seen.clear();
    // This text is sent with key code 0. The control must not take that for a key the handler has
    // zeroed, or the text would be lost.
    Type(control, QStringLiteral("上海"));
    SendKey(control, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    SendKey(control, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    const QString text = control == edtName ? edtName->text() : cbbSite->Text();
    // 上海 goes in, x is consumed and y is appended, giving 上海y. The handler still saw both keys,
    // because it runs before the control acts on them.
    EXPECT_EQ(text, QStringLiteral("上海y"));
    // The list is searched rather than compared whole, because other presses such as the combo
    // box's Ctrl+A can be in it too.
    EXPECT_TRUE(seen.contains(Qt::Key_X));
    EXPECT_TRUE(seen.contains(Qt::Key_Y));
  }
}

TEST(RadioGroup, IndexFollowsClicksAndSettingItRunsOnClick) {
  TestApp();
  TRadioGroup rg1;
  rg1.SetItems({QStringLiteral("进港"), QStringLiteral("出港")});
  int clicks = 0;
  rg1.OnClick = [&](QObject *) { ++clicks; };
  // An index of -1 means that no button is checked, which is the state before the first choice.
  EXPECT_EQ(rg1.ItemIndex(), -1);
  rg1.Button(1)->click();
  EXPECT_EQ(rg1.ItemIndex(), 1);
  EXPECT_EQ(rg1.ItemText(), QStringLiteral("出港"));
  rg1.setProperty("ItemIndex", 0);  // how a scripted run picks an item
  EXPECT_TRUE(rg1.Button(0)->isChecked());
  EXPECT_FALSE(rg1.Button(1)->isChecked());
  rg1.SetItemIndex(-1);
  EXPECT_FALSE(rg1.Button(0)->isChecked());
  // The three calls come from the button click to index 1, the property change to 0 and the reset
  // to -1. Changes made from code therefore count as clicks too.
  EXPECT_EQ(clicks, 3);
  rg1.SetItemIndex(-1);  // no change, no click
  EXPECT_EQ(clicks, 3);
}

TEST(Screen, BusyCursorOverridesTheApplicationCursorUntilTheDefaultReturns) {
  TestApp();
  TScreen screen;
  screen.SetCursor(crBusy);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  screen.SetCursor(crBusy);  // no stacking: one default puts it back
  // Qt keeps override cursors on a stack. Had the second busy call pushed another one, this single
  // return to the default would leave a wait cursor behind and the null check below would fail.
  screen.SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
