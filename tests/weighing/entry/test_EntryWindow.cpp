// The weighing entry window through the real plug-in, on SQLite and on PostgreSQL: the
// record rules from the first new row to the save, the truck pick list, the video settings
// in TRUCK.ini and the closing question.

#include "weighing/entry/TEntryStation.h"

#include "framework/frame_DataView.h"
#include "host/HostGlobals.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ini/TIniFile.h"
#include "platform/secret/UserSecret.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/base/Exception.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/TRadioGroup.h"
#include "platform/ui/TTimer.h"
#include "platform/ui/UiTestSupport.h"
#include "weighing/UDVRClass.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSoundEffect>
#include <QDir>
#include <QUrl>

namespace {

// The window's title, and also the caption of its own warning boxes.
const QString kCaption = QStringLiteral("计重收费录单");
const QString kWeightWarning = QStringLiteral("详细：毛重或车重数据错误，请检查");
// Asked before posted records are sent. The tests count it to tell how often a save got that far.
const QString kSaveQuestion = QStringLiteral("确定要存储此录单信息吗?");

// Reads the current record. The QVariant keeps null apart from 0, which the tests on defaults and
// on the key rely on.
QVariant FieldValue(TClientDataSet *ds, const char *field) { return ds->FieldByName(QLatin1String(field))->Value(); }

// The control or a part of it (a combo box's edit, a grid's viewport) has the focus.
bool HasFocus(QWidget *control) {
  // Qt reports the innermost widget with the focus, which may be a child of the control. It is
  // null when no widget has the focus, and the result is then false.
  QWidget *focus = QApplication::focusWidget();
  return focus && (focus == control || control->isAncestorOf(focus));
}

}  // namespace

TEST_P(EntryWindowTest, TheWindowOpensWithOneNewRecordAndItsDefaults) {
  Tfrm_calWeightInput *w = OpenWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(w->Caption(), kCaption);
  EXPECT_EQ(w->RightsText(), QStringLiteral("111"));
  // The condition 1=2 matches no row, so the query brings the fields without any stored weighing.
  EXPECT_EQ(w->cdsInput->CommandText(), QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "));
  ASSERT_EQ(w->cdsInput->State(), dsInsert);
  // The new record is not counted until it is posted.
  EXPECT_EQ(w->cdsInput->RecordCount(), 0);
  for (const char *field : {"REAL_WEIGHT", "ORIG_WEIGHT", "WEIGHT", "WEIGHT_FEE"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(FieldValue(w->cdsInput, field).toDouble(), 0.0);
    // A null also converts to 0.0, so the check above alone would not show that the default was
    // really set.
    EXPECT_FALSE(FieldValue(w->cdsInput, field).isNull());
  }
  EXPECT_EQ(FieldValue(w->cdsInput, "OPTSITE").toString(), QStringLiteral("广州天河站"));
  EXPECT_EQ(FieldValue(w->cdsInput, "OPTMAN").toString(), QStringLiteral("张三"));
  // The key is given when the record is posted, not when it is begun.
  EXPECT_TRUE(FieldValue(w->cdsInput, "GUID").isNull());
  EXPECT_TRUE(HasFocus(w->DBLookupComboboxEh3));
  // Entering: the gross weight and the truck box take input; tare, site and net only show.
  EXPECT_FALSE(w->DBNumberEditEh1->ReadOnly());
  EXPECT_FALSE(w->DBLookupComboboxEh3->ReadOnly());
  EXPECT_FALSE(w->DBEditEh6->isEnabled());
  EXPECT_FALSE(w->DBNumberEditEh2->isEnabled());
  EXPECT_FALSE(static_cast<QWidget *>(w->DBLookupComboboxEh1)->isEnabled());
  // The trucks of the operator's site only, and the picture computers in use.
  EXPECT_EQ(w->cdsTruck->RecordCount(), 3);
  EXPECT_EQ(w->cdsTruckEx->RecordCount(), 3);
  // Picture computers that are out of use are left out; the test on the saved picture server shows
  // what happens when such a one is named in the file.
  EXPECT_EQ(w->cbb1->count(), 2);
  EXPECT_FALSE(w->pnl1->isVisible());
  EXPECT_FALSE(w->pnl5->isVisible());
  EXPECT_TRUE(QFileInfo(StationFile(QStringLiteral("TruckPicture/UNPUT"))).isDir());
}

TEST_P(EntryWindowTest, GrossMinusTareIsTheNetWeightAndTheFeeIsAskedWithIt) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  // Entering a full number from the list is enough to copy the truck's tare, owner site, driver
  // and phone into the record, and no pick list opens for it.
  TypeTruck(QStringLiteral("粤A60000"));
  EXPECT_EQ(FieldValue(w->cdsInput, "ORIG_WEIGHT").toDouble(), 6000.0);
  EXPECT_EQ(FieldValue(w->cdsInput, "OWNER_SITE").toString(), QStringLiteral("广州白云站"));
  EXPECT_EQ(FieldValue(w->cdsInput, "TRUCK_MAN").toString(), QStringLiteral("李四"));
  EXPECT_EQ(FieldValue(w->cdsInput, "TRUCK_PHONE").toString(), QStringLiteral("13800000001"));
  EXPECT_FALSE(w->pnl5->isVisible());
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);

  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  ASSERT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(FeeCalls[0].Count, 12);
  EXPECT_EQ(FeeCalls[0].Direction, QStringLiteral("进港"));
  // The fee routine gets the net weight: 15000 - 6000 = 9000.
  EXPECT_EQ(FeeCalls[0].Weight, 9000.0);
  EXPECT_EQ(FeeCalls[0].Kind, QStringLiteral("整车称重"));
  EXPECT_EQ(FeeCalls[0].OwnerSite, QStringLiteral("广州白云站"));
  EXPECT_TRUE(FeeCalls[0].OthersZero);

  // The columns come back joined by tabs in the order of this select, so the positions used on the
  // split cells below depend on it.
  const QStringList rows = Rows(QStringLiteral(
      "select GUID, OPTTIME, CENTER_SITE, TRUCK_NUMBER, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, OWNER_SITE, "
      "OPTSITE, OPTMAN, TRUCK_MAN from TAB_VELMORA_MANAGER"));
  ASSERT_EQ(rows.size(), 1);
  const QStringList cells = rows[0].split(QLatin1Char('\t'));
  const QString guid = cells[0];
  // A key is a 14-digit time followed by a number of one to four digits without leading zeros,
  // hence 15 to 18 digits.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{15,18}$")).match(guid).hasMatch()) << guid.toStdString();
  const QDateTime opttime = QDateTime::fromString(cells[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // The key and OPTTIME must come from the same moment; two separate clock readings could differ
  // by a second.
  EXPECT_EQ(guid.left(14), opttime.toString(QStringLiteral("yyyyMMddHHmmss")));
  EXPECT_EQ(cells.mid(2), (QStringList{QStringLiteral("进港"), QStringLiteral("粤A60000"), QStringLiteral("15000"),
                                       QStringLiteral("6000"), QStringLiteral("9000"), QStringLiteral("181"),
                                       QStringLiteral("广州白云站"), QStringLiteral("广州天河站"), QStringLiteral("张三"),
                                       QStringLiteral("李四")}));
  // Sent, and a new record is being entered.
  EXPECT_EQ(w->cdsInput->ChangeCount(), 0);
  EXPECT_EQ(w->cdsInput->State(), dsInsert);
  // The record just sent stays in the window's dataset and is counted, while the new one being
  // entered is not.
  EXPECT_EQ(w->cdsInput->RecordCount(), 1);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("（1条）"))) << w->lblStatus->text().toStdString();
}

// One weighing that must raise the weight warning. Name labels the failure trace. Truck is UTF-8
// text, and Gross is both typed into the box and compared with the stored row, so it must be
// written the way the database prints it.
struct TWarningCase {
  const char *Name;
  const char *Truck;
  const char *Gross;
};

// Check plays one case from opening the window to clearing up. It closes the window and empties
// the boxes, the recorded fee calls and the table, so that the counts of the next case start from
// zero.
class EntryWarningTest : public EntryWindowTest {
protected:
  void Check(const TWarningCase &c) {
    SCOPED_TRACE(c.Name);
    Tfrm_calWeightInput *w = OpenWindow();
    w->chk1->setChecked(true);
    TypeTruck(QString::fromUtf8(c.Truck));
    TypeGross(QLatin1String(c.Gross));
    Save(TMsgResult::Yes);
    // The warning does not stop the save: it comes first, when the record is posted, and the usual
    // question follows. Asserting the size makes both indexes below valid.
    ASSERT_EQ(Boxes.size(), 2u) << BoxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Boxes[0].Text, kWeightWarning);
    EXPECT_EQ(Boxes[0].Caption, kCaption);
    EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
    EXPECT_EQ(Boxes[1].Text, kSaveQuestion);
    ASSERT_EQ(FeeCalls.size(), 1u);
    // The fee routine is still called once, but with net weight 0.
    EXPECT_EQ(FeeCalls[0].Weight, 0.0);
    const QStringList rows = Rows(QStringLiteral("select TRUCK_NUMBER, REAL_WEIGHT, WEIGHT from TAB_VELMORA_MANAGER"));
    // The gross is stored as typed and just the net is set to zero, for example truck 粤A60000 with
    // 6000 and 0.
    EXPECT_EQ(rows, QStringList{QString::fromUtf8(c.Truck) + QLatin1Char('\t') + QLatin1String(c.Gross) +
                                QStringLiteral("\t0")});
    CloseAll();
    Boxes.clear();
    FeeCalls.clear();
    Execute(QStringLiteral("delete from TAB_VELMORA_MANAGER"));
  }
};

TEST_P(EntryWarningTest, AWeightThatCannotBeRightWarnsAndPostsNetWeightZeroWithTheFeeStillAsked) {
  // Three ways to an unusable net weight: 6000 - 6000 leaves nothing, a listed truck has no tare
  // on record, and an unknown truck brings no tare at all. In the last two, 15000 - 0 would pass
  // the whole gross off as net.
  const TWarningCase cases[] = {
      {"gross equal to the tare", "粤A60000", "6000"},
      {"a truck with tare 0", "粤A12301", "15000"},
      {"a truck not in the list", "粤Z00000", "15000"},
  };
  for (const TWarningCase &c : cases) Check(c);
}

TEST_P(EntryWindowTest, OutboundIsTheDirectionAndTheFeeRoutinesThirdArgument) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  // Index 1 is outbound. The tests that leave this group alone get inbound.
  w->rg1->SetItemIndex(1);
  TypeTruck(QStringLiteral("粤B12377"));
  TypeGross(QStringLiteral("12000"));
  Save(TMsgResult::Yes);
  ASSERT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(FeeCalls[0].Direction, QStringLiteral("出港"));
  // Gross 12000 less this truck's tare 5000.
  EXPECT_EQ(FeeCalls[0].Weight, 7000.0);
  EXPECT_EQ(Rows(QStringLiteral("select CENTER_SITE, WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("出港\t7000")});
}

TEST_P(EntryWindowTest, NoKeepsTheRecordPendingAndTheNextSaveAsksAgainWithoutANewPost) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::No);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  // No refuses the sending, not the posting: the record stays in the window as one unsent change
  // and the table remains empty.
  EXPECT_EQ(w->cdsInput->ChangeCount(), 1);
  // No new record is begun while one is pending, so the next save finds nothing to post.
  EXPECT_EQ(w->cdsInput->State(), dsBrowse);
  EXPECT_TRUE(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty());
  // Posted records cannot be changed here.
  EXPECT_TRUE(w->DBNumberEditEh1->ReadOnly());
  EXPECT_TRUE(w->DBLookupComboboxEh3->ReadOnly());
  // Remembered to show that the second save sends this very record and does not draw another key.
  const QString guid = FieldValue(w->cdsInput, "GUID").toString();

  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), (QStringList{kSaveQuestion, kSaveQuestion}));
  // Still one call: the fee is asked when a record is posted, and the second save posts nothing.
  EXPECT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")), QStringList{guid});
  EXPECT_EQ(w->cdsInput->State(), dsInsert);
}

TEST_P(EntryWindowTest, TheScaleReadingTimesAHundredIsTheGrossWeightUnlessTypedByHand) {
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  // The reading 12.34 times 100 gives 1234 kg.
  Indicator->Send(QStringLiteral("0012.34"));
  // Polls for up to 5 seconds. If the weight never arrives, the expectation after the loop fails,
  // not the loop.
  QElapsedTimer clock;
  clock.start();
  while (FieldValue(w->cdsInput, "REAL_WEIGHT").toDouble() != 1234.0 && clock.elapsed() < 5000) Wait(50);
  EXPECT_EQ(FieldValue(w->cdsInput, "REAL_WEIGHT").toDouble(), 1234.0);
  EXPECT_EQ(w->DBNumberEditEh1->text(), QStringLiteral("1234"));
  // The same reading several polls running: the scale has settled.
  Wait(600);
  EXPECT_EQ(w->lblStable->text(), QStringLiteral("● 稳定"));
  EXPECT_TRUE(w->lblStatus->text().startsWith(QStringLiteral("磅秤：读数 1234 kg"))) << w->lblStatus->text().toStdString();

  w->chk1->setChecked(true);
  TypeGross(QStringLiteral("500"));
  // Several scale ticks pass here, and none of them may replace the typed 500 with the indicator's
  // 1234.
  Wait(600);
  EXPECT_EQ(FieldValue(w->cdsInput, "REAL_WEIGHT").toDouble(), 500.0);
  // In hand mode there is no scale reading to judge, so the mark is empty.
  EXPECT_EQ(w->lblStable->text(), QString());

  // Back to the scale: its reading overwrites the typed one at the next tick.
  w->chk1->setChecked(false);
  // 150.00 times 100 gives 15000 kg.
  Indicator->Send(QStringLiteral("0150.00"));
  clock.restart();
  while (FieldValue(w->cdsInput, "REAL_WEIGHT").toDouble() != 15000.0 && clock.elapsed() < 5000) Wait(50);
  EXPECT_EQ(FieldValue(w->cdsInput, "REAL_WEIGHT").toDouble(), 15000.0);
}

// "=41e1" reads reversed as 1e14: no weight an indicator sends. Each such reading is no data,
// counted on the status line, and no tick fails on it.
TEST_P(EntryWindowTest, AReadingOutOfRangeIsNoDataCountedOnTheStatusLineAndNeverAnError) {
  Tfrm_calWeightInput *w = OpenWindow();
  // A good weight is shown first, so that the bad reading has something to replace; otherwise the
  // 0 expected below would prove nothing.
  Indicator->Send(QStringLiteral("0150.00"));
  QElapsedTimer clock;
  clock.start();
  while (w->DBNumberEditEh1->text() != QStringLiteral("15000") && clock.elapsed() < 5000) Wait(50);
  ASSERT_EQ(w->DBNumberEditEh1->text(), QStringLiteral("15000"));

  Indicator->Send(QStringLiteral("1e14"));
  Wait(1000);  // about ten ticks
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  // The last good weight must not stay in the box, where it could be saved as if it were current.
  EXPECT_EQ(w->DBNumberEditEh1->text(), QStringLiteral("0"));
  EXPECT_EQ(w->lblStable->text(), QString());
  // The pattern captures the count from the status line.
  const QRegularExpressionMatch counted =
      QRegularExpression(QStringLiteral("^磅秤：无数据（读数超出范围(\\d+)次）")).match(w->lblStatus->text());
  ASSERT_TRUE(counted.hasMatch()) << w->lblStatus->text().toStdString();
  // A lower bound of three out of about ten ticks keeps the test from depending on the exact speed
  // of the machine.
  EXPECT_GE(counted.captured(1).toInt(), 3);

  // A sane frame reads as before.
  Indicator->Send(QStringLiteral("0120.00"));
  clock.restart();
  while (w->DBNumberEditEh1->text() != QStringLiteral("12000") && clock.elapsed() < 5000) Wait(50);
  EXPECT_EQ(w->DBNumberEditEh1->text(), QStringLiteral("12000"));
  EXPECT_TRUE(w->lblStatus->text().startsWith(QStringLiteral("磅秤：读数 12000 kg"))) << w->lblStatus->text().toStdString();
}

// With nothing pending, "保存" on a new record whose truck box is empty posts nothing: the
// operator is told to enter the truck, and the record stays being entered.
TEST_P(EntryWindowTest, AnUntouchedNewRecordIsNeverPostedAndTheOperatorIsToldWhy) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeGross(QStringLiteral("15000"));
  // Blanks count as an empty truck box.
  TypeTruck(QStringLiteral("   "));
  Save(TMsgResult::Yes);
  // The warning is the only box, so the save question was not reached even though a Yes had been
  // given for it.
  ASSERT_EQ(Boxes.size(), 1u) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：请先输入班车牌号。"));
  EXPECT_EQ(Boxes[0].Caption, kCaption);
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
  EXPECT_TRUE(FeeCalls.empty());
  EXPECT_EQ(w->cdsInput->State(), dsInsert);
  EXPECT_EQ(w->cdsInput->ChangeCount(), 0);
  // The focus goes back to the box that has to be filled in.
  EXPECT_TRUE(HasFocus(w->DBLookupComboboxEh3));
  EXPECT_TRUE(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty());

  // The truck typed, the same record goes through.
  Boxes.clear();
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  // The gross was not typed again, so the refused save has kept the 15000 entered before it.
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, REAL_WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t15000")});
}

// A gross weight below 0 or above the scale's capacity is refused when the record is
// posted, before its key, pictures and fee; the message names the value and the limit.
struct TCapacityCase {
  const char *Name;
  const char *Capacity;  // [ElectronicWeigh] Capacity; nullptr: none
  // Typed into the box and expected again in the refusal or in the stored row, so it must be
  // written exactly as those show it, such as 150000.5.
  const char *Gross;
  const char *Limit;  // in the refusal; nullptr: accepted
};

// Check opens the window once per case with its own scale settings, tries one save and clears
// everything afterwards. The refused cases and the accepted ones share this path and differ in
// whether Limit is set.
class EntryCapacityTest : public EntryWindowTest {
protected:
  void Check(const TCapacityCase &c) {
    SCOPED_TRACE(c.Name);
    QByteArray scan = QStringLiteral("[SerialPort]\nDevice=%1\n\n[ElectronicWeigh]\nIntervalTime=100\n")
                          .arg(Indicator->Path())
                          .toUtf8();
    // The text so far ends inside the [ElectronicWeigh] section, so an appended line belongs to
    // it. The file must be complete before the window opens.
    if (c.Capacity) scan += QByteArray("Capacity=") + c.Capacity + '\n';
    WriteStationFile(QStringLiteral("Scan/ScanConfig.ini"), scan);
    Tfrm_calWeightInput *w = OpenWindow();
    w->chk1->setChecked(true);
    TypeTruck(QStringLiteral("粤A60000"));
    TypeGross(QLatin1String(c.Gross));
    if (c.Limit) {
      // The refusal comes back as the result of SaveFailing, and the expectation after it checks
      // that no box was shown.
      EXPECT_EQ(SaveFailing(TMsgResult::Yes),
                QStringLiteral("毛重%1kg超出磅秤的称量范围（0至%2kg），不能保存，请检查毛重。")
                    .arg(QLatin1String(c.Gross), QLatin1String(c.Limit)));
      EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(FeeCalls.empty());
      // The record is still being entered and has no key, so the operator can correct the weight
      // and save again.
      EXPECT_EQ(w->cdsInput->State(), dsInsert);
      EXPECT_EQ(w->cdsInput->ChangeCount(), 0);
      EXPECT_TRUE(FieldValue(w->cdsInput, "GUID").isNull());
      EXPECT_TRUE(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty());
    } else {
      Save(TMsgResult::Yes);
      EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
      EXPECT_EQ(Rows(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER")), QStringList{QLatin1String(c.Gross)});
    }
    CloseAll();
    Boxes.clear();
    FeeCalls.clear();
    Execute(QStringLiteral("delete from TAB_VELMORA_MANAGER"));
  }
};

TEST_P(EntryCapacityTest, AGrossBelowZeroOrAboveTheCapacityIsRefusedWhenPosted) {
  // Both limits belong to the accepted range: 150000 passes and 150000.5 does not, 60000 passes
  // and 60001 does not. A capacity that is no number, or zero, falls back to 150000 and does not
  // switch the check off or refuse everything.
  const TCapacityCase cases[] = {
      {"below zero", nullptr, "-500", "150000"},
      {"the indicator's nine nines", nullptr, "999999999", "150000"},
      {"just above the default", nullptr, "150000.5", "150000"},
      {"the default itself", nullptr, "150000", nullptr},
      {"above a capacity set", "60000", "60001", "60000"},
      {"a capacity set itself", "60000", "60000", nullptr},
      {"a capacity that is no number", "lots", "150001", "150000"},
      {"a capacity of zero", "0", "150000", nullptr},
  };
  for (const TCapacityCase &c : cases) Check(c);
}

TEST_P(EntryWindowTest, AScaleThatCannotBeOpenedIsReportedWithItsReasonAndTheWindowStillWorks) {
  WriteStationFile(QStringLiteral("Scan/ScanConfig.ini"), "[SerialPort]\nDevice=/dev/velmora-no-such-port\n");
  Tfrm_calWeightInput *w = OpenWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  // The first line is fixed text. The second carries the reason for the failed opening, which may
  // vary, so just its beginning is checked.
  const QStringList lines = Boxes[0].Text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2) << Boxes[0].Text.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("详细：因为此串口已被占用、不存在或损坏，串口打开失败！"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("原因："))) << lines[1].toStdString();
  EXPECT_EQ(Boxes[0].Caption, kCaption);
  EXPECT_TRUE(w->lblStatus->text().startsWith(QStringLiteral("磅秤：串口未打开"))) << w->lblStatus->text().toStdString();
  // Typed by hand, the weighing goes through.
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("9000")});
}

TEST_P(EntryWindowTest, APartOfANumberOpensThePickListAndAChoiceFillsTheTruckOnLeaving) {
  Tfrm_calWeightInput *w = OpenWindow();
  // The typed part may stand anywhere in the number: "123" finds 粤A12301 and 粤B12377.
  TypeTruck(QStringLiteral("123"));
  ASSERT_TRUE(w->pnl5->isVisible());
  // Centred in the window, over everything else.
  EXPECT_EQ(w->pnl5->size(), QSize(313, 161));
  // Integer division, so with an odd remainder the panel sits half a pixel left of the true
  // centre.
  EXPECT_EQ(w->pnl5->x(), (w->width() - 313) / 2);
  EXPECT_EQ(w->pnl5->y(), (w->height() - 161) / 2);
  TDBGridEh *grid = w->DataView2->DataViewGrid;
  ASSERT_EQ(grid->RowCount(), 2);  // 粤C12399 belongs to another site
  EXPECT_EQ(grid->DisplayText(0, grid->Column(0)), QStringLiteral("粤A12301"));
  EXPECT_EQ(grid->DisplayText(1, grid->Column(0)), QStringLiteral("粤B12377"));
  EXPECT_TRUE(HasFocus(grid));
  // Nothing of the typed number's truck yet.
  EXPECT_EQ(FieldValue(w->cdsInput, "ORIG_WEIGHT").toDouble(), 0.0);

  // Record numbers start at 1, so 2 is the second row, 粤B12377.
  w->cdsTruckEx->SetRecNo(2);
  SendKey(grid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  Settle();
  EXPECT_FALSE(w->pnl5->isVisible());
  EXPECT_EQ(w->DBLookupComboboxEh3->Text(), QStringLiteral("粤B12377"));
  // Choosing a row puts the number into the box; the tare, site, driver and phone reach the record
  // when the box is left, as if the number had been typed in full.
  Leave(w->DBLookupComboboxEh3);
  EXPECT_EQ(FieldValue(w->cdsInput, "ORIG_WEIGHT").toDouble(), 5000.0);
  EXPECT_EQ(FieldValue(w->cdsInput, "OWNER_SITE").toString(), QStringLiteral("深圳南山站"));
  EXPECT_EQ(FieldValue(w->cdsInput, "TRUCK_MAN").toString(), QStringLiteral("赵六"));
  EXPECT_EQ(FieldValue(w->cdsInput, "TRUCK_PHONE").toString(), QStringLiteral("13800000003"));

  // "X" closes the list and gives the box the focus.
  TypeTruck(QStringLiteral("A1"));
  ASSERT_TRUE(w->pnl5->isVisible());
  // "A1" occurs in 粤A12301 but not in 粤A60000, where a 6 follows the A.
  EXPECT_EQ(grid->RowCount(), 1);
  w->btn2->click();
  EXPECT_FALSE(w->pnl5->isVisible());
  EXPECT_TRUE(HasFocus(w->DBLookupComboboxEh3));
}

TEST_P(EntryWindowTest, BlanksOrANumberMatchingNothingOpenNoList) {
  Tfrm_calWeightInput *w = OpenWindow();
  // Blanks are no search text, and "粤Z9" is one that no truck contains. In both cases the box
  // keeps what was typed.
  for (const QString &text : {QStringLiteral("   "), QStringLiteral("粤Z9")}) {
    SCOPED_TRACE(text.toStdString());
    TypeTruck(text);
    EXPECT_FALSE(w->pnl5->isVisible());
    EXPECT_EQ(w->DBLookupComboboxEh3->Text(), text);
  }
  // The record keeps the typed number, without truck data.
  EXPECT_EQ(FieldValue(w->cdsInput, "TRUCK_NUMBER").toString(), QStringLiteral("粤Z9"));
  EXPECT_EQ(FieldValue(w->cdsInput, "ORIG_WEIGHT").toDouble(), 0.0);
}

TEST_P(EntryWindowTest, AKeyTakenOnTheServerIsDrawnAgain) {
  Tfrm_calWeightInput *w = OpenWindow();
  // The key's time is the server's minute with the local seconds: keep clear of a minute's
  // end, where the two clocks may stand in different minutes.
  while (QTime::currentTime().second() >= 50) Wait(200);
  // Every random part of the next seconds is taken but one: the draw must find it.
  const QDateTime now = GetServerDateTime();
  // Eight seconds are filled because it is not known in which of them the save below will post. If
  // it came later than that, the draw would not be forced.
  for (int s = 0; s < 8; ++s) {
    const QString time = now.addSecs(s).toString(QStringLiteral("yyyyMMddHHmmss"));
    // The recursion counts i from 0 to 9998, and i is appended to the time unpadded. With 4321
    // left out, each second gets 9998 taken keys and one free one. The other columns stay null.
    Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID) with recursive n(i) as (select 0 union all "
                           "select i + 1 from n where i < 9998) select '%1' || i from n where i <> 4321")
                .arg(time));
  }
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  // The filler rows have no truck number, so this finds just the real weighing.
  const QStringList rows = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where TRUCK_NUMBER is not null"));
  ASSERT_EQ(rows.size(), 1) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(rows[0].endsWith(QStringLiteral("4321"))) << rows[0].toStdString();
  // 14 digits of time and the four of 4321.
  EXPECT_EQ(rows[0].size(), 18);
}

// Records posted in one second with only three keys left there: none may take a key that an
// earlier one holds in the window.
TEST_P(EntryWindowTest, AKeyHeldByAPendingRecordIsDrawnAgain) {
  Tfrm_calWeightInput *w = OpenWindow();
  while (QTime::currentTime().second() >= 50) Wait(200);
  // For each of the eight seconds the parts 1234, 4321 and 7777 stay free. Three records posted
  // within one second need all of them, so a draw that looked only at the table could take one
  // twice.
  const QDateTime now = GetServerDateTime();
  for (int s = 0; s < 8; ++s)
    Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID) with recursive n(i) as (select 0 union all "
                           "select i + 1 from n where i < 9998) select '%1' || i from n where i not in (1234, 4321, 7777)")
                .arg(now.addSecs(s).toString(QStringLiteral("yyyyMMddHHmmss"))));
  w->chk1->setChecked(true);
  QStringList keys;
  for (const char *truck : {"粤A60000", "粤B12377", "粤A60000"}) {
    TypeTruck(QString::fromUtf8(truck));
    TypeGross(QStringLiteral("15000"));
    // With No the record stays in the window, where its key is not yet visible to a query on the
    // server.
    Save(TMsgResult::No);
    keys << FieldValue(w->cdsInput, "GUID").toString();
    // After No the window stays on the posted record, so the next one has to be begun here. None
    // is begun after the third, leaving exactly three changes to send.
    if (keys.size() < 3) w->cdsInput->Append();
  }
  ASSERT_EQ(w->cdsInput->ChangeCount(), 3);
  // A set drops duplicates, so three entries mean three different keys.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 3) << keys.join(QLatin1Char(' ')).toStdString();
  for (const QString &key : keys)
    EXPECT_TRUE(key.endsWith(QStringLiteral("1234")) || key.endsWith(QStringLiteral("4321")) ||
                key.endsWith(QStringLiteral("7777")))
        << key.toStdString();
  // One Yes sends all three pending records together.
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where TRUCK_NUMBER is not null")).size(), 3);
}

TEST_P(EntryWindowTest, WithoutAFeeRoutineTheFeeIsZeroAndTheOperatorIsToldOnce) {
  // The argument is the address of the fee routine as text, and "0" stands for none.
  Tfrm_calWeightInput *w = OpenWindow(QStringLiteral("0"));
  ASSERT_NE(w, nullptr);
  w->chk1->setChecked(true);
  for (int i = 0; i < 2; ++i) {
    TypeTruck(QStringLiteral("粤A60000"));
    TypeGross(QStringLiteral("15000"));
    Save(TMsgResult::Yes);
  }
  EXPECT_TRUE(FeeCalls.empty());
  const QStringList shown = BoxTexts();
  EXPECT_EQ(shown.count(kSaveQuestion), 2);
  // Two save questions and one notice. The notice comes first, at the first posting, and the
  // second weighing does not repeat it.
  EXPECT_EQ(shown.size(), 3) << shown.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(shown[0].contains(QStringLiteral("计费函数")));
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT, WEIGHT_FEE from TAB_VELMORA_MANAGER")),
            (QStringList{QStringLiteral("9000\t0"), QStringLiteral("9000\t0")}));
}

TEST_P(EntryWindowTest, AFeeRoutineAddressThatIsNoNumberStopsTheCreation) {
  // No window comes back, unlike with "0", which is a valid number and still opens one.
  EXPECT_EQ(OpenWindow(QStringLiteral("abc")), nullptr);
  ASSERT_FALSE(Boxes.empty());
  EXPECT_TRUE(Boxes.back().Text.startsWith(QStringLiteral("详细：因为"))) << Boxes.back().Text.toStdString();
  EXPECT_TRUE(Boxes.back().Text.contains(QStringLiteral("abc")));
  // The failure is reported under a caption of its own, not the window's title.
  EXPECT_EQ(Boxes.back().Caption, QStringLiteral("DLL调用"));
}

TEST_P(EntryWindowTest, ClosingOffersToSendPendingRecords) {
  // OK: sent, and the window goes.
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::No);
  Boxes.clear();
  // OK to the window's question sends the record, and since nothing is pending after that, the
  // close goes through.
  Answers = {TMsgResult::OK};
  EXPECT_TRUE(w->Close());
  // The global pointer is checked after the pending events have run, and the old pointer must not
  // be used from here on.
  Settle();
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("称重记录未保存，是否现在保存？"));
  EXPECT_EQ(Boxes[0].Caption, QStringLiteral("提示"));
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Question);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("粤A60000")});
  EXPECT_EQ(frm_calWeightInput, nullptr);

  // Cancel, then Cancel to the base window's question: the window stays with its record.
  w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤B12377"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::No);
  Boxes.clear();
  // The first Cancel declines to send the record, the second declines to close without it.
  Answers = {TMsgResult::Cancel, TMsgResult::Cancel};
  EXPECT_FALSE(w->Close());
  EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("称重记录未保存，是否现在保存？"),
                                     QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？")}));
  EXPECT_EQ(frm_calWeightInput, w);
  EXPECT_EQ(w->cdsInput->ChangeCount(), 1);
  // The one row is the weighing sent in the first half; 粤B12377 is still held in the window.
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER from TAB_VELMORA_MANAGER")).size(), 1);
}

// The video settings file: defaults, the saved picture server, the port, the password.
TEST_P(EntryWindowTest, AMissingTruckIniGivesTheDefaultsAndTheFirstPictureServer) {
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_EQ(w->edt1->text(), Tfrm_calWeightInput::DefaultCameraAddress());
  EXPECT_EQ(w->edt4->text(), QStringLiteral("8000"));
  EXPECT_EQ(w->edt2->text(), QStringLiteral("admin"));
  EXPECT_EQ(w->edt3->text(), QString());
  EXPECT_EQ(w->cbb1->currentText(), QStringLiteral("南区"));
  // The camera globals must agree with the boxes, so the defaults are checked in both places.
  EXPECT_EQ(CameraPort, 8000);
  EXPECT_EQ(CameraUser, QStringLiteral("admin"));
  EXPECT_EQ(w->edt3->echoMode(), QLineEdit::Password);
}

TEST_P(EntryWindowTest, TheSavedPictureServerIsChosenOnlyWhileItIsInUse) {
  // Pairs of the name in the file and the name chosen. A server out of use and an empty name both
  // fall back to the first one in the list.
  const std::pair<const char *, const char *> cases[] = {{"北区", "北区"}, {"停用", "南区"}, {"", "南区"}};
  for (const auto &[saved, chosen] : cases) {
    SCOPED_TRACE(saved);
    WriteStationFile(QStringLiteral("TRUCK.ini"), QByteArray("[COMPUTNAME]\nNAME=") + saved + "\n");
    Tfrm_calWeightInput *w = OpenWindow();
    EXPECT_EQ(w->cbb1->currentText(), QString::fromUtf8(chosen));
    // The name from the file is kept even when the box shows another server.
    EXPECT_EQ(w->FPictureServerName, QString::fromUtf8(saved));
    // Closing makes the next case open a new window, which reads the file again.
    CloseAll();
  }
}

TEST_P(EntryWindowTest, PortsAreReadAsSixteenBitsAndABadOneIsReadAsTheDefault) {
  // 70000 does not fit into 16 bits and wraps to 70000 - 65536 = 4464, while "abc" gives the
  // default 8000. The box shows the port after this conversion.
  const std::pair<const char *, uint16_t> cases[] = {{"8001", 8001}, {"abc", 8000}, {"70000", 4464}};
  for (const auto &[text, port] : cases) {
    SCOPED_TRACE(text);
    WriteStationFile(QStringLiteral("TRUCK.ini"), QByteArray("[VELMORA]\nIP=10.1.2.3\nPORT=") + text + "\n");
    Tfrm_calWeightInput *w = OpenWindow();
    EXPECT_EQ(CameraPort, port);
    EXPECT_EQ(CameraAddress, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(w->edt4->text(), QString::number(port));
    CloseAll();
  }
}

TEST_P(EntryWindowTest, APortThatIsNoNumberStopsTheSaveAfterTheAddress) {
  Tfrm_calWeightInput *w = OpenWindow();
  // The blanks around the address must be gone in the file.
  w->edt1->setText(QStringLiteral(" 10.9.9.9 "));
  w->edt4->setText(QStringLiteral("80a"));
  w->edt2->setText(QStringLiteral("op"));
  // Stopped by hand, so that finding it running at the end proves that the save button starts it
  // again even when the save breaks off.
  w->tmr1->SetEnabled(false);
  w->btn3->click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_TRUE(Boxes[0].Text.contains(QStringLiteral("80a"))) << Boxes[0].Text.toStdString();
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
  const TIniFile ini(Tfrm_calWeightInput::TruckIniFileName());
  EXPECT_EQ(ini.ReadString(QStringLiteral("VELMORA"), QStringLiteral("IP"), QString()), QStringLiteral("10.9.9.9"));
  // The address is written before the port is converted and the user name after it, so a bad port
  // leaves the file with the new address but without a name. The camera globals keep their old
  // values.
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("VELMORA"), QStringLiteral("NAME")));
  EXPECT_EQ(CameraAddress, Tfrm_calWeightInput::DefaultCameraAddress());
  EXPECT_EQ(CameraUser, QStringLiteral("admin"));
  EXPECT_TRUE(w->tmr1->Enabled());
}

TEST_P(EntryWindowTest, TheSavedPasswordIsProtectedAndReadBack) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->edt1->setText(QStringLiteral("127.0.0.1"));
  w->edt4->setText(QStringLiteral("8100"));
  w->edt2->setText(QStringLiteral("op"));
  w->edt3->setText(QStringLiteral("Cam-Secret-9"));
  w->cbb1->setCurrentIndex(1);
  w->btn3->click();
  ASSERT_EQ(BoxTexts(), QStringList{QStringLiteral("视频配置信息保存成功。")});
  EXPECT_EQ(CameraPassword, QStringLiteral("Cam-Secret-9"));
  EXPECT_EQ(CameraPort, 8100);
  QFile file(Tfrm_calWeightInput::TruckIniFileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  // The password must not appear in readable form, and the stored value must carry the prefix that
  // marks a protected one.
  EXPECT_FALSE(content.contains("Cam-Secret-9")) << content.constData();
  EXPECT_TRUE(content.contains("PASSWORD=sodium:")) << content.constData();
  EXPECT_TRUE(content.contains("[COMPUTNAME]"));
  EXPECT_TRUE(QFileInfo::exists(UserSecret::KeyFileName()));
  EXPECT_TRUE(UserSecret::KeyFileName().startsWith(Config.path()));
  CloseAll();

  // Emptied, so that the value found after reopening can come only from the file.
  CameraPassword.clear();
  w = OpenWindow();
  EXPECT_EQ(CameraPassword, QStringLiteral("Cam-Secret-9"));
  EXPECT_EQ(w->edt3->text(), QStringLiteral("Cam-Secret-9"));
  EXPECT_EQ(w->cbb1->currentText(), QStringLiteral("北区"));
}

TEST_P(EntryWindowTest, AClearPasswordOfAnOlderFileIsReadAndProtectedOnTheNextSave) {
  WriteStationFile(QStringLiteral("TRUCK.ini"), "[VELMORA]\nIP=127.0.0.1\nPORT=8000\nNAME=admin\nPASSWORD=old-clear-1\n");
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_EQ(CameraPassword, QStringLiteral("old-clear-1"));
  EXPECT_TRUE(Boxes.empty());
  // No box was touched: saving the settings as they were read is enough to replace the clear
  // password with a protected one.
  w->btn3->click();
  const TIniFile ini(Tfrm_calWeightInput::TruckIniFileName());
  const QString stored = ini.ReadString(QStringLiteral("VELMORA"), QStringLiteral("PASSWORD"), QString());
  EXPECT_TRUE(UserSecret::IsProtected(stored)) << stored.toStdString();
  EXPECT_EQ(UserSecret::Unprotect(stored), QStringLiteral("old-clear-1"));
}

TEST_P(EntryWindowTest, APasswordThatCannotBeOpenedIsReportedAndReadAsEmpty) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->edt3->setText(QStringLiteral("Cam-Secret-9"));
  w->btn3->click();
  CloseAll();
  // The protected text stays in TRUCK.ini, but without its key file it cannot be turned back.
  ASSERT_TRUE(QFile::remove(UserSecret::KeyFileName()));  // another user, or a lost key
  Boxes.clear();
  w = OpenWindow();
  EXPECT_EQ(CameraPassword, QString());
  EXPECT_EQ(w->edt3->text(), QString());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_TRUE(Boxes[0].Text.startsWith(QStringLiteral("详细：TRUCK.ini 中保存的摄像机密码无法解密")))
      << Boxes[0].Text.toStdString();
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
}

TEST_P(EntryWindowTest, WithoutAPasswordInTruckIniTheDeploymentSettingIsUsed) {
  // The present content is read in full before the file is written again, so the new section is
  // added to the station's other settings.
  WriteStationFile(QStringLiteral("velmora.ini"),
                   [this] {
                     QFile f(StationFile(QStringLiteral("velmora.ini")));
                     f.open(QIODevice::ReadOnly);
                     return f.readAll();
                   }() + "\n[Camera]\nPassword=from-ini-3\n");
  OpenWindow();
  EXPECT_EQ(CameraPassword, QStringLiteral("from-ini-3"));
  CloseAll();
  // The environment variable wins over the value in velmora.ini, which is still there.
  qputenv("VELMORA_CAMERA_PASSWORD", "from-env-4");
  OpenWindow();
  EXPECT_EQ(CameraPassword, QStringLiteral("from-env-4"));
  // The environment belongs to the whole process, so the variable would otherwise reach the tests
  // that run later.
  qunsetenv("VELMORA_CAMERA_PASSWORD");
}

TEST_P(EntryWindowTest, TheSettingsButtonShowsAndHidesThePanelAndTogglesItsCaption) {
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_EQ(w->btn4->text(), QStringLiteral("配置视频"));
  w->btn4->click();
  EXPECT_TRUE(w->pnl1->isVisible());
  EXPECT_EQ(w->btn4->text(), QStringLiteral("关闭配置"));
  EXPECT_TRUE(HasFocus(w->edt1));
  w->btn4->click();
  EXPECT_FALSE(w->pnl1->isVisible());
  // The caption after closing the panel has its words in another order than the one before the
  // first click, so the two are compared separately.
  EXPECT_EQ(w->btn4->text(), QStringLiteral("视频配置"));
}

TEST_P(EntryWindowTest, TheVideoPanelKeepsElevenToNineForEachPicture) {
  Tfrm_calWeightInput *w = OpenWindow();
  QMdiSubWindow *sub = w->SubWindow();
  ASSERT_NE(sub, nullptr);
  sub->showNormal();
  Settle();
  // The title bar and borders of the subwindow. Adding them to the wanted size gives the window
  // itself exactly 1100 by 600.
  const QSize frame = sub->size() - w->size();
  sub->resize(QSize(1100, 600) + frame);
  Settle();
  ASSERT_EQ(w->Panel4->height(), 600);
  // Each of the two pictures gets half the height, 300, and 300 * 11 / 9 is 366.7, cut to 366.
  EXPECT_EQ(w->Panel4->width(), 366);
}

TEST_P(EntryWindowTest, TheSoundButtonGivesTheTruckBoxTheFocus) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->btn1->click();  // no sound file: the platform's beep
  Settle();
  EXPECT_EQ(w->FSound, nullptr);
  EXPECT_TRUE(HasFocus(w->DBLookupComboboxEh3));
  const QString folder = Station.filePath(QStringLiteral("Images"));
  QDir().mkpath(folder);
  QFile::copy(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/data/sound/Right.wav"),
              folder + QStringLiteral("/Right.wav"));
  const QString previous = QDir::currentPath();
  // The sound file is looked for from the working directory, so the test moves there for the click
  // and then returns, to leave relative paths in later tests unaffected.
  QDir::setCurrent(Station.path());
  w->btn1->click();
  QDir::setCurrent(previous);
  ASSERT_NE(w->FSound, nullptr);
  EXPECT_EQ(w->FSound->source(), QUrl::fromLocalFile(folder + QStringLiteral("/Right.wav")));
}

// Runs each test of this fixture on both databases.
INSTANTIATE_TEST_SUITE_P(Backends, EntryWindowTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
// Tests of a derived fixture form a suite of their own, so they need their own instantiation; the
// one for EntryWindowTest does not cover them.
INSTANTIATE_TEST_SUITE_P(Backends, EntryWarningTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, EntryCapacityTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
