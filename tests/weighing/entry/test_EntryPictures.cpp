// The entry window's pictures: the two cameras of the camera simulator write a picture pair
// per saved weighing, named by its key, only while the video is on.

#include "weighing/entry/TEntryStation.h"

#include "devices/video/TCameraSimProcess.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/ui/TRadioGroup.h"
#include "platform/ui/UiTestSupport.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

namespace {

// Sorted by name, so for one key "_1.jpg" comes before "_2.jpg" and the whole list can be compared
// at once. A folder that does not exist also gives an empty list.
QStringList Pictures(const QString &folder) {
  return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

}  // namespace

using EntryPicturesTest = EntryWindowTest;

// The first save runs with the video off and must leave the folder empty. That is why the exact
// comparison after the second save proves that both files came from that weighing.
TEST_P(EntryPicturesTest, PicturesAreTakenOnlyWithTheVideoOnAndNamedByTheKey) {
  TCameraSimProcess camera({QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("352x288")});
  ASSERT_TRUE(camera.IsRunning());
  // Written before the window opens, because opening it reads the camera settings. The port has to
  // come from the running simulator.
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                       .toUtf8());
  Tfrm_calWeightInput *w = OpenWindow();
  const QString folder = StationFile(QStringLiteral("TruckPicture/UNPUT"));
  // With this box ticked the gross weight is typed by hand; unticked, the next scale reading would
  // overwrite what TypeGross entered.
  w->chk1->setChecked(true);

  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_TRUE(Pictures(folder).isEmpty()) << Pictures(folder).join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：关闭")));

  // Index 0 turns the video on, index 1 turns it off again further down.
  w->rg2->SetItemIndex(0);
  EXPECT_TRUE(w->FVideoOn);
  // The wait ends after 8 seconds at the latest and does not fail by itself. A channel that never
  // comes up is caught by the two expectations after the loop, which print the status line.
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
  // The key is read from the table because after a sent save the window already stands on a new
  // record. Asserting exactly one row makes keys[0] valid below.
  const QStringList keys = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where TRUCK_NUMBER = '粤B12377'"));
  ASSERT_EQ(keys.size(), 1);
  EXPECT_EQ(Pictures(folder), (QStringList{keys[0] + QStringLiteral("_1.jpg"), keys[0] + QStringLiteral("_2.jpg")}));
  for (const QString &name : Pictures(folder)) {
    SCOPED_TRACE(name.toStdString());
    // Naming the format makes Qt decode the content as JPEG, so a file that merely carries the
    // extension gives a null image. The expected size is the one passed to the simulator with
    // --size.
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
  // The status has to show a failed login, not a picture, so a fixed wait is used here instead of
  // polling for the normal state.
  Wait(500);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：未登录"))) << w->lblStatus->text().toStdString();
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  // The weighing itself is unaffected by the cameras: gross 15000 less the truck's tare 6000 gives
  // 9000.
  EXPECT_EQ(Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("9000")});
  EXPECT_TRUE(Pictures(StationFile(QStringLiteral("TruckPicture/UNPUT"))).isEmpty());
  // The save question is the one box shown, so the failed login is reported on the status line and
  // not by a message.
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
  // Answering No leaves the record posted in the window but not sent, which gives the close below
  // something to ask about.
  Save(TMsgResult::No);
  w->rg2->SetItemIndex(0);
  QElapsedTimer clock;
  clock.start();
  while (!w->lblStatus->text().contains(QStringLiteral("摄像机1：正常")) && clock.elapsed() < 8000) Wait(100);
  ASSERT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：正常"))) << w->lblStatus->text().toStdString();
  Boxes.clear();
  // Two answers are needed: one for the window's own question about unsaved weighings, one for the
  // base window's question. Cancel to both keeps the window open.
  Answers = {TMsgResult::Cancel, TMsgResult::Cancel};
  EXPECT_FALSE(w->Close());
  EXPECT_EQ(frm_calWeightInput, w);
  EXPECT_EQ(Boxes.size(), 2u);
  Wait(300);
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("摄像机1：关闭"))) << w->lblStatus->text().toStdString();
  // The refused close has stopped the video but kept the pending weighing.
  EXPECT_EQ(w->cdsInput->ChangeCount(), 1);
}

// "打印磅单" after a save: the ticket of that weighing, with its key as a Code 128 that reads
// back, its weights and both camera pictures; before any save there is nothing to print.
TEST_P(EntryPicturesTest, TheTicketOfTheLastSavedWeighingPrintsWithItsBarCodeAndPictures) {
  TCameraSimProcess camera({QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("352x288")});
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                       .toUtf8());
  ASSERT_TRUE(QDir().mkpath(StationFile(QStringLiteral("Report"))));
  // QFile::copy does not overwrite, so this also fails if a ticket layout is already there. The
  // source path depends on the environment variable being set.
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/data/Report/VelmoraTicket.frf"),
                          StationFile(QStringLiteral("Report/VelmoraTicket.frf"))));
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  // Looks among the visible top-level widgets by object name, so a hidden preview counts as none.
  // The result is null while nothing is shown.
  const auto preview = []() -> TfrPreviewForm * {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QLatin1String("frPreview") && widget->isVisible()) return qobject_cast<TfrPreviewForm *>(widget);
    return nullptr;
  };
  // Nothing saved yet.
  Answers.push_back(TMsgResult::OK);
  w->btnTicket->click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：没有可打印的数据！"));
  EXPECT_EQ(preview(), nullptr);
  Boxes.clear();

  w->rg2->SetItemIndex(0);
  QElapsedTimer clock;
  clock.start();
  // Both channels must be up before the save, since the ticket is expected to carry two pictures.
  while (!(w->lblStatus->text().contains(QStringLiteral("摄像机1：正常")) &&
           w->lblStatus->text().contains(QStringLiteral("摄像机2：正常"))) &&
         clock.elapsed() < 8000)
    Wait(100);
  TypeTruck(QStringLiteral("粤B12377"));
  TypeGross(QStringLiteral("12000"));
  Save(TMsgResult::Yes);
  const QStringList keys = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where TRUCK_NUMBER = '粤B12377'"));
  ASSERT_EQ(keys.size(), 1);
  // The stored net weight is the reference for the ticket. Going through a double and 'g'
  // formatting drops trailing zeros, so "7000.00" and "7000" compare alike.
  const QStringList net = Rows(QStringLiteral("select WEIGHT from TAB_VELMORA_MANAGER where GUID = '%1'").arg(keys[0]));
  Boxes.clear();
  w->btnTicket->click();
  EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? std::string() : Boxes[0].Text.toStdString());
  TfrPreviewForm *shown = preview();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->Pages().Count(), 1);
  // The page is a reference into the preview, and the hash below holds pointers to that page's
  // objects. The preview must therefore live until the last check, which is why it is deleted at
  // the very end.
  const TfrPreparedPage &page = shown->Pages().Pages[0];
  QHash<QString, const TfrObject *> objects;
  for (const TfrObject &o : page.Objects) objects[o.Name] = &o;
  // Checked before use, because operator[] on a missing name would insert and return a null
  // pointer.
  ASSERT_TRUE(objects.contains(QStringLiteral("Key")) && objects.contains(QStringLiteral("Picture2")));
  EXPECT_EQ(objects[QStringLiteral("Key")]->Text, QStringLiteral("单号：") + keys[0]);
  EXPECT_EQ(objects[QStringLiteral("Truck")]->Text, QStringLiteral("车牌号码：粤B12377"));
  EXPECT_TRUE(objects[QStringLiteral("Net")]->Text.startsWith(QStringLiteral("净重：") + QString::number(net[0].toDouble(), 'g', 15)))
      << objects[QStringLiteral("Net")]->Text.toStdString();
  EXPECT_EQ(objects[QStringLiteral("Operator")]->Text, QStringLiteral("司磅员：张三"));
  for (const char *name : {"Picture1", "Picture2"}) EXPECT_EQ(objects[QLatin1String(name)]->Picture.size(), QSize(352, 288)) << name;
  // The bars read back as the key.
  QImage image(QSize(qRound(page.Size.width() * 8), qRound(page.Size.height() * 8)), QImage::Format_RGB32);
  // A new QImage has undefined pixels, and the bar code reader needs a white ground. The image is
  // 8 pixels per page unit, the same scale that PaintPage is given; a different one would clip or
  // shrink the page.
  image.fill(Qt::white);
  QPainter painter(&image);
  TfrPagePainter::PaintPage(painter, page, 8);
  // Painting must be finished before the image is saved.
  painter.end();
  const QString png = StationFile(QStringLiteral("ticket.png"));
  ASSERT_TRUE(image.save(png));
  QProcess zbar;
  // The external zbarimg program must be on the path; if it cannot start, waitForFinished returns
  // false and the assertion stops the test.
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), png});
  ASSERT_TRUE(zbar.waitForFinished(60000));
  // zbarimg prints the symbol type, a colon and the data, so this checks the kind of bar code as
  // well as the key. Trimming removes the line end.
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QStringLiteral("CODE-128:") + keys[0]);
  delete shown;
}


// Runs the tests above once on each of the two databases.
INSTANTIATE_TEST_SUITE_P(Backends, EntryPicturesTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
