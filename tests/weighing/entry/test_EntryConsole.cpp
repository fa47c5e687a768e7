// The operator's console of the entry window ([Console] Extended=1 of velmora.ini): the
// result before saving, the records waiting for the server, missing pictures, the health
// line and the keys; and, without the setting, the window as it always was.
#include "weighing/entry/TEntryStation.h"

#include "devices/video/TCameraSimProcess.h"
#include "framework/frame_DataView.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/TRadioGroup.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>

namespace {

class EntryConsoleTest : public EntryWindowTest {
protected:
  // The setting is appended after SetUp has written velmora.ini and before the window opens; a
  // test wanting the console must call this instead of OpenWindow.
  Tfrm_calWeightInput *OpenConsole() {
    QFile ini(StationFile(QStringLiteral("velmora.ini")));
    EXPECT_TRUE(ini.open(QIODevice::Append));
    ini.write("\n[Console]\nExtended=1\n");
    ini.close();
    Tfrm_calWeightInput *w = OpenWindow();
    EXPECT_NE(w, nullptr) << BoxTexts().join(QLatin1Char('\n')).toStdString();
    return w;
  }
  // Polls every 50 ms for up to about 5 seconds while events keep running. The condition is
  // evaluated once more at the end, so a change during the last wait still counts.
  bool WaitFor(const std::function<bool()> &condition) const {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 5000) Wait(50);
    return condition();
  }
  // Makes inserts fail inside the database while the connection stays good. On PostgreSQL
  // switching off drops only the trigger and leaves the function, so switch it on no more than
  // once per test.
  void Refuse(bool on) {
    if (GetParam() == TBackend::Sqlite)
      Execute(on ? QStringLiteral("create trigger refuse_weighings before insert on TAB_VELMORA_MANAGER "
                                  "begin select raise(abort, '服务器暂停服务'); end")
                 : QStringLiteral("drop trigger refuse_weighings"));
    else if (on) {
      Execute(QStringLiteral("create function refuse_weighings() returns trigger language plpgsql as "
                             "$$ begin raise exception '服务器暂停服务'; end $$"));
      Execute(QStringLiteral("create trigger refuse_weighings before insert on TAB_VELMORA_MANAGER "
                             "for each row execute function refuse_weighings()"));
    } else {
      Execute(QStringLiteral("drop trigger refuse_weighings on TAB_VELMORA_MANAGER"));
    }
  }
  // The colour the grid paints near the right end of a row's first cell.
  QColor RowColour(int row) const {
    TDBGridEh *grid = Window->DataView1->DataViewGrid;
    // Grabbing the viewport gives an image in the same coordinates as visualRect; the pixel sits 2
    // in from the cell's corner, clear of the grid line.
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    return image.pixelColor(cell.right() - 2, cell.center().y() - 2);
  }
};

// Compares channels instead of one exact shade: (255, 230, 150) passes, while white or any grey
// fails because its channels are equal.
bool Amber(const QColor &c) { return c.red() > c.blue() + 40 && c.green() > c.blue() + 10; }

}  // namespace

TEST_P(EntryConsoleTest, TheResultShownBeforeTheSaveIsWhatTheRecordHolds) {
  Tfrm_calWeightInput *w = OpenConsole();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->lblResult->isVisible());
  // 150.00 units of 100 kg are 15000 kg; less the tare of 6000 that leaves 9000 net.
  Indicator->Send(QStringLiteral("0150.00"));
  ASSERT_TRUE(WaitFor([&] { return w->DBNumberEditEh1->text() == QStringLiteral("15000"); }));
  TypeTruck(QStringLiteral("粤A60000"));  // tare 6000
  // The test host's fee routine charges 0.02 a kilogram and 1 besides.
  EXPECT_TRUE(WaitFor([&] { return w->lblResult->text() == QStringLiteral("净重 9000 kg    计重费 181.00 元"); }))
      << w->lblResult->text().toStdString();
  // It follows the gross weight.
  Indicator->Send(QStringLiteral("0160.00"));
  // 16000 - 6000 = 10000 net, and 10000 * 0.02 + 1 = 201. The indicator keeps sending this
  // reading, so the save below must store the same pair.
  EXPECT_TRUE(WaitFor([&] { return w->lblResult->text() == QStringLiteral("净重 10000 kg    计重费 201.00 元"); }))
      << w->lblResult->text().toStdString();
  // Tare and owning site are readable, not greyed out.
  const QPalette tare = w->DBEditEh6->palette();
  EXPECT_EQ(tare.color(QPalette::Disabled, QPalette::Text), tare.color(QPalette::Active, QPalette::Text));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT, WEIGHT_FEE from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("10000\t201")});
}

TEST_P(EntryConsoleTest, WaitingRecordsAreCountedAndMarkedAcrossAFailedAndASuccessfulSave) {
  Tfrm_calWeightInput *w = OpenConsole();
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("待发送：0条"))) << w->lblStatus->text().toStdString();
  Refuse(true);
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  EXPECT_FALSE(SaveFailing(TMsgResult::Yes).isEmpty());
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("待发送：1条"))) << w->lblStatus->text().toStdString();
  EXPECT_TRUE(w->lblHealth->text().contains(QStringLiteral("待发送1条"))) << w->lblHealth->text().toStdString();
  // Lets the grid repaint before its pixels are read.
  Wait(100);
  EXPECT_TRUE(Amber(RowColour(0))) << RowColour(0).name().toStdString();

  Refuse(false);
  // The record refused earlier is sent now without being typed again, and the query finds exactly
  // that one row, so the new line below it was not stored.
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("粤A60000")});
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("待发送：0条"))) << w->lblStatus->text().toStdString();
  Wait(100);
  EXPECT_FALSE(Amber(RowColour(0))) << RowColour(0).name().toStdString();
}

TEST_P(EntryConsoleTest, AWeighingWhosePicturesCouldNotBeTakenIsSaidAndMarked) {
  TCameraSimProcess camera;
  ASSERT_TRUE(camera.IsRunning());
  // Written before the window opens. The port is the simulator's own, and the wrong password
  // leaves the camera reachable but not logged in.
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=admin\nPASSWORD=wrong\n").arg(camera.Port()).toUtf8());
  Tfrm_calWeightInput *w = OpenConsole();
  w->chk1->setChecked(true);
  w->rg2->SetItemIndex(0);
  Wait(500);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  // The key is made during the save, so it is read back from the server to build the expected
  // status text.
  const QStringList keys = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER"));
  ASSERT_EQ(keys.size(), 1);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("图片未拍到：%1 缺第1路、第2路").arg(keys[0])))
      << w->lblStatus->text().toStdString();
  EXPECT_TRUE(w->lblHealth->text().contains(QStringLiteral("摄像机1 未登录"))) << w->lblHealth->text().toStdString();
  EXPECT_TRUE(w->lblHealth->text().contains(QStringLiteral("color:#c00000"))) << w->lblHealth->text().toStdString();
  // The row's foot carries the red mark.
  TDBGridEh *grid = w->DataView1->DataViewGrid;
  const QImage image = grid->viewport()->grab().toImage();
  const QRect cell = grid->visualRect(grid->model()->index(0, 0));
  // One pixel above the cell's bottom edge, in the middle. Red above 150 together with green below
  // 60 rules out white and every grey.
  const QColor foot = image.pixelColor(cell.center().x(), cell.bottom() - 1);
  EXPECT_GT(foot.red(), 150);
  EXPECT_LT(foot.green(), 60);
}

TEST_P(EntryConsoleTest, ATruckIsWeighedWithTheKeyboardOnly) {
  Tfrm_calWeightInput *w = OpenConsole();
  Indicator->Send(QStringLiteral("0150.00"));
  ASSERT_TRUE(WaitFor([&] { return w->DBNumberEditEh1->text() == QStringLiteral("15000"); }));
  // The keys go to the line edit inside the combo box, and the typing helpers are avoided because
  // they move focus by themselves.
  auto *truck = static_cast<QWidget *>(w->DBLookupComboboxEh3)->findChild<QLineEdit *>();
  ASSERT_NE(truck, nullptr);
  truck->setFocus();
  TypeText(truck, QStringLiteral("粤A60000"));
  QTest::keyClick(truck, Qt::Key_Return);  // Enter moves on and fills the truck's data
  EXPECT_TRUE(WaitFor([&] { return w->DBEditEh6->text() == QStringLiteral("6000"); })) << w->DBEditEh6->text().toStdString();
  // Queued before the key press, since the save question may be asked while the key is still being
  // handled.
  Answers.push_back(TMsgResult::Yes);
  // Sent to whatever holds the focus after Enter, as a real keyboard would; the window is only the
  // fallback when nothing has it.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_F2);
  // Polls the table, so the test passes only when the row has really arrived; 15000 - 6000 gives
  // the 9000 checked next.
  EXPECT_TRUE(WaitFor([&] { return Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER")).size() == 1; }));
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("9000")});
  EXPECT_EQ(w->btnSave->toolTip(), QStringLiteral("保存（F2）"));
}

TEST_P(EntryConsoleTest, WithoutTheSettingTheWindowIsAsItWas) {
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_FALSE(w->lblResult->isVisible());
  EXPECT_FALSE(w->lblHealth->isVisible());
  Indicator->Send(QStringLiteral("0150.00"));
  ASSERT_TRUE(WaitFor([&] { return w->DBNumberEditEh1->text() == QStringLiteral("15000"); }));
  TypeTruck(QStringLiteral("粤A60000"));
  // Something that must not happen can only be checked after giving it time: with a truck and a
  // live weight present, a preview would have called the fee routine by now.
  Wait(300);
  EXPECT_TRUE(FeeCalls.empty());  // nothing priced before the save
  EXPECT_FALSE(w->lblStatus->text().contains(QStringLiteral("待发送"))) << w->lblStatus->text().toStdString();
  Save(TMsgResult::Yes);
  // The single call belongs to the save itself.
  EXPECT_EQ(FeeCalls.size(), 1u);
}

// Runs each test above once per backend, with the backend's name at the end of the test name.
INSTANTIATE_TEST_SUITE_P(Backends, EntryConsoleTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);
