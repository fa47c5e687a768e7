// The entry window's pictures: the two cameras of the camera simulator write a picture pair
// per saved weighing, named by its key, only while the video is on.

#include "weighing/entry/TEntryStation.h"

#include "devices/video/TCameraSimProcess.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/ui/TRadioGroup.h"
#include "platform/ui/UiTestSupport.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

namespace {

QStringList Pictures(const QString &folder) {
  return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

}  // namespace

using EntryPicturesTest = EntryWindowTest;

TEST_P(EntryPicturesTest, PicturesAreTakenOnlyWithTheVideoOnAndNamedByTheKey) {
  TCameraSimProcess camera({QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("352x288")});
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                       .toUtf8());
  Tfrm_calWeightInput *w = OpenWindow();
  const QString folder = StationFile(QStringLiteral("TruckPicture/UNPUT"));
  w->chk1->setChecked(true);

  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_TRUE(Pictures(folder).isEmpty()) << Pictures(folder).join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：关闭")));

  w->rg2->SetItemIndex(0);
  EXPECT_TRUE(w->FVideoOn);
  QElapsedTimer clock;
  clock.start();
  // The two channels start side by side: either may be first.
  while (!(w->lblStatus->text().contains(QStringLiteral("摄像机1：正常")) &&
           w->lblStatus->text().contains(QStringLiteral("摄像机2：正常"))) &&
         clock.elapsed() < 8000)
    Wait(100);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：正常"))) << w->lblStatus->text().toStdString();
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机2：正常"))) << w->lblStatus->text().toStdString();

  TypeTruck(QStringLiteral("粤B12377"));
  TypeGross(QStringLiteral("12000"));
  Save(TMsgResult::Yes);
  const QStringList keys = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where TRUCK_NUMBER = '粤B12377'"));
  ASSERT_EQ(keys.size(), 1);
  EXPECT_EQ(Pictures(folder), (QStringList{keys[0] + QStringLiteral("_1.jpg"), keys[0] + QStringLiteral("_2.jpg")}));
  for (const QString &name : Pictures(folder)) {
    SCOPED_TRACE(name.toStdString());
    const QImage picture(QDir(folder).filePath(name), "JPEG");
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(352, 288));
  }

  w->rg2->SetItemIndex(1);
  EXPECT_FALSE(w->FVideoOn);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：关闭")));
}

TEST_P(EntryPicturesTest, AWrongPasswordLeavesBothCamerasDarkAndTheSaveWithoutPictures) {
  TCameraSimProcess camera;
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=admin\nPASSWORD=wrong\n").arg(camera.Port()).toUtf8());
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  w->rg2->SetItemIndex(0);
  Wait(500);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：未登录"))) << w->lblStatus->text().toStdString();
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("9000")});
  EXPECT_TRUE(Pictures(StationFile(QStringLiteral("TruckPicture/UNPUT"))).isEmpty());
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("确定要存储此录单信息吗?")});
}

// The base window's question keeps the window open after the cameras were let go: the video
// stays off until the window is opened again.
TEST_P(EntryPicturesTest, AWindowKeptOpenByTheLastQuestionHasItsVideoStopped) {
  TCameraSimProcess camera;
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"), QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                                                    .arg(camera.Port())
                                                    .arg(QLatin1String(TCameraSimProcess::User),
                                                         QLatin1String(TCameraSimProcess::Password))
                                                    .toUtf8());
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::No);
  w->rg2->SetItemIndex(0);
  QElapsedTimer clock;
  clock.start();
  while (!w->lblStatus->text().contains(QStringLiteral("摄像机1：正常")) && clock.elapsed() < 8000) Wait(100);
  ASSERT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：正常"))) << w->lblStatus->text().toStdString();
  Boxes.clear();
  Answers = {TMsgResult::Cancel, TMsgResult::Cancel};
  EXPECT_FALSE(w->Close());
  EXPECT_EQ(frm_calWeightInput, w);
  EXPECT_EQ(Boxes.size(), 2u);
  Wait(300);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：关闭"))) << w->lblStatus->text().toStdString();
  EXPECT_EQ(w->cdsInput->ChangeCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryPicturesTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
