// The yard through the entry window: the IO board simulator over real sockets, the LED board
// on a real pseudo-terminal, espeak-ng writing its prompt to a WAV file; coils read back with
// mbpoll, a client that shares no code with ours. Driven by the window's own controls.
#include "weighing/entry/TEntryStation.h"

#include "devices/io/TIoSimProcess.h"
#include "evidence/TEvidenceVerifier.h"
#include "devices/video/TCameraSimProcess.h"
#include "devices/led/TLedSimProcess.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TRadioGroup.h"
#include "weighing/Ufrm_calWeightInput.h"
#include "yard/TYardStation.h"
#include "yard/TYardVoice.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTcpServer>
#include <QTimer>

#include <functional>

namespace {

class YardWindowTest : public EntryWindowTest {
protected:
  void SetUp() override {
    EntryWindowTest::SetUp();
    Io = std::make_unique<TIoSimProcess>();
    Led = std::make_unique<TLedSimProcess>();
  }
  void TearDown() override {
    EntryWindowTest::TearDown();
    Led.reset();
    Io.reset();
  }

  void WriteYardIni(const QByteArray &more = {}) const {
    WriteStationFile(QStringLiteral("Scan/Yard.ini"),
                     "[IoBoard]\nHost=127.0.0.1\nPort=" + QByteArray::number(Io->Port()) +
                         "\nTimeout=200\nRetrySeconds=1\n\n[Led]\nDevice=" + Led->Path().toUtf8() +
                         "\n\n[Voice]\nEnabled=1\nWaveFile=yard.wav\n" + more);
  }

  bool WaitFor(const std::function<bool()> &condition, int ms = 5000) const {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms) Wait(50);
    return condition();
  }
  bool WaitForStatus(const QString &part) const {
    return WaitFor([&] { return Window->lblStatus->text().contains(part); });
  }
  std::vector<int> Coils() const { return MbpollRead(Io->Port(), 1, 0, 0, 4); }  // entry, exit, red, green
  bool WaitForCoils(const std::vector<int> &want) const {
    return WaitFor([&] { return Coils() == want; });
  }
  std::string Status() const { return Window->lblStatus->text().toStdString(); }

  std::unique_ptr<TIoSimProcess> Io;
  std::unique_ptr<TLedSimProcess> Led;
};

const std::vector<int> kIdle{1, 0, 1, 0}, kOnDeck{0, 0, 1, 0}, kSaved{0, 1, 0, 1};

}  // namespace

TEST_P(YardWindowTest, ATruckDrivesOnStandsIsSavedAndDrivesOff) {
  WriteYardIni();
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：空闲  光栅 前○ 后○"))) << Status();
  ASSERT_TRUE(WaitForCoils(kIdle));

  Io->Command("input 0 1");  // the front wheels break the front beam
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅  光栅 前● 后○"))) << Status();
  EXPECT_TRUE(WaitForCoils(kOnDeck));
  Indicator->Send(QStringLiteral("150.00"));
  Io->Command("input 1 1");
  Io->Command("input 0 0");
  Wait(500);
  EXPECT_TRUE(Window->lblStatus->text().contains(QStringLiteral("场地：上磅"))) << Status();  // a beam still broken
  Io->Command("input 1 0");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：停稳  光栅 前○ 后○"))) << Status();
  EXPECT_EQ(Coils(), kOnDeck);

  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t9000")});
  EXPECT_EQ(Coils(), kSaved);  // set by the save itself, not by a later tick
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：已保存"))) << Status();

  // The driver hears the net weight: the prompt written as a WAV file.
  ASSERT_NE(Window->FYard->Voice(), nullptr);
  EXPECT_EQ(Window->FYard->Voice()->LastText(), QStringLiteral("粤A60000，净重9000公斤，请通行"));
  EXPECT_TRUE(Window->FYard->Voice()->WaitDone(10000));
  EXPECT_TRUE(Window->FYard->Voice()->Error().isEmpty()) << Window->FYard->Voice()->Error().toStdString();
  const QFileInfo wave(StationFile(QStringLiteral("yard.wav")));
  EXPECT_GT(wave.size(), 1000);

  Io->Command("input 0 1");  // driving off
  Indicator->Send(QStringLiteral("080.00"));
  Wait(400);
  EXPECT_EQ(Coils(), kSaved);  // the exit stays open while the truck is on the deck
  Indicator->Send(QStringLiteral("000.00"));
  Io->Command("input 0 0");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：空闲"))) << Status();
  EXPECT_TRUE(WaitForCoils(kIdle));

  // Each coil switched once per state; what goes off goes off before anything goes on.
  EXPECT_EQ(Io->CoilLines(), (QStringList{QStringLiteral("coil 0 = 1"), QStringLiteral("coil 2 = 1"),  // idle
                                          QStringLiteral("coil 0 = 0"),                                // on the deck
                                          QStringLiteral("coil 2 = 0"), QStringLiteral("coil 1 = 1"),
                                          QStringLiteral("coil 3 = 1"),  // saved
                                          QStringLiteral("coil 1 = 0"), QStringLiteral("coil 3 = 0"),
                                          QStringLiteral("coil 0 = 1"), QStringLiteral("coil 2 = 1")}))
      << Io->CoilLines().join(QLatin1Char(',')).toStdString();
  // The LED board's lines as the states came.
  const QStringList shown = Led->Lines(5);
  EXPECT_EQ(shown.first(), QStringLiteral("欢迎过磅 | 请上磅"));
  EXPECT_TRUE(shown.contains(QStringLiteral("0kg | 请停稳"))) << shown.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("15000kg | 正在称重"))) << shown.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("粤A60000 净重9000kg | 请通行"))) << shown.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(shown.last(), QStringLiteral("欢迎过磅 | 请上磅"));
  // Every transition logged with its time.
  const QStringList log = Window->FYard->Sequence().Log();
  ASSERT_GE(log.size(), 4);
  EXPECT_TRUE(log[0].contains(QStringLiteral("空闲 → 上磅（光栅遮挡）"))) << log[0].toStdString();
  EXPECT_TRUE(log.last().contains(QStringLiteral("已保存 → 空闲（车辆下磅）"))) << log.last().toStdString();
}

// Unattended: a registered truck in place is saved without the question, and let out.
TEST_P(YardWindowTest, AutoSaveSavesARegisteredTruckInPlace) {
  WriteYardIni("\n[Yard]\nAutoSave=1\n");
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForCoils(kIdle));
  Io->Command("input 0 1");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅"))) << Status();
  TypeTruck(QStringLiteral("粤B12377"));  // the plate the driver gives, as a camera would read it
  Indicator->Send(QStringLiteral("150.00"));
  Wait(400);
  EXPECT_TRUE(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty());  // not while a beam is broken
  Io->Command("input 0 0");
  ASSERT_TRUE(WaitFor([&] { return !Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty(); }));
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤B12377\t10000")});
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(WaitForCoils(kSaved));
  EXPECT_TRUE(WaitForStatus(QStringLiteral("场地：已保存"))) << Status();
  EXPECT_TRUE(Led->Lines(3).contains(QStringLiteral("粤B12377 净重10000kg | 请通行")))
      << Led->Lines().join(QLatin1Char(',')).toStdString();
  // Standing on, the truck is not saved a second time.
  Wait(600);
  EXPECT_EQ(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).size(), 1);

  // An unregistered truck is left to the operator.
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：空闲"))) << Status();
  TypeTruck(QStringLiteral("粤Z99999"));
  Indicator->Send(QStringLiteral("150.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：停稳"))) << Status();
  Wait(400);
  EXPECT_EQ(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).size(), 1);
}

// The plate the camera reads: an empty truck box takes it when it is a registered truck; a
// different truck typed is warned about, and AutoSave leaves it to the operator.
TEST_P(YardWindowTest, ThePlateFromTheCameraFillsTheTruckBoxOrIsWarnedAbout) {
  TCameraSimProcess camera({QStringLiteral("--plate"), QStringLiteral("粤A60000")});
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                       .toUtf8());
  WriteYardIni("\n[Plate]\nEnabled=1\n\n[Yard]\nAutoSave=1\n");
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForCoils(kIdle));
  Io->Command("input 0 1");
  Indicator->Send(QStringLiteral("150.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅"))) << Status();
  EXPECT_TRUE(Window->DBLookupComboboxEh3->Text().isEmpty());
  Io->Command("input 0 0");
  // In place: the plate fills the box with the truck's data, and AutoSave saves it.
  ASSERT_TRUE(WaitFor([&] { return !Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty(); }))
      << Status();
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, ORIG_WEIGHT, WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t6000\t9000")});
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();

  // The next truck: the operator typed another than the camera reads.
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：空闲"))) << Status();
  TypeTruck(QStringLiteral("粤B12377"));
  Indicator->Send(QStringLiteral("150.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("车牌识别：粤A60000"))) << Status();
  EXPECT_TRUE(WaitFor([&] { return !Boxes.empty(); }));
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("详细：摄像机识别的车牌粤A60000与班车牌号粤B12377不同，请核对。")});
  Wait(400);
  EXPECT_EQ(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).size(), 1);  // no automatic save
  EXPECT_EQ(Window->DBLookupComboboxEh3->Text(), QStringLiteral("粤B12377"));
}

TEST_P(YardWindowTest, ASaveWhileABeamIsBrokenIsRefused) {
  WriteYardIni();
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("150.00"));
  Io->Command("input 1 1");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅  光栅 前○ 后●"))) << Status();
  TypeTruck(QStringLiteral("粤A60000"));
  EXPECT_EQ(SaveFailing(TMsgResult::Yes), QStringLiteral("车辆未完全上磅"));
  EXPECT_TRUE(Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).isEmpty());
  EXPECT_EQ(Coils(), kOnDeck);

  Io->Command("input 1 0");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：停稳"))) << Status();
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("粤A60000")});
  EXPECT_EQ(Coils(), kSaved);
}

TEST_P(YardWindowTest, ABoardThatStopsIsToldAndAManualSaveStillWorks) {
  WriteYardIni();
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("150.00"));
  Io->Command("input 0 1");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅  光栅 前●"))) << Status();

  Io->Pause();
  ASSERT_TRUE(WaitForStatus(QStringLiteral("IO板无响应，自动控制停用，请手工操作"))) << Status();
  // The last beam seen was broken, but a board that is away blocks no save by hand.
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t9000")});
  EXPECT_TRUE(WaitForStatus(QStringLiteral("场地：已保存  IO板无响应"))) << Status();

  // Back: retried, and given the state's lights and barriers at once.
  Io->Resume();
  Io->Command("input 0 0");
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：已保存  光栅 前○ 后○"))) << Status();
  EXPECT_TRUE(WaitForCoils(kSaved));
}

// A yard file without its own MinGross takes the station's [Weighing] MinGross: a truck
// lighter than that is no truck on the deck.
TEST_P(YardWindowTest, TheDeckIsEmptyBelowTheStationsMinGross) {
  QFile scan(StationFile(QStringLiteral("Scan/ScanConfig.ini")));
  ASSERT_TRUE(scan.open(QIODevice::Append));
  scan.write("\n[Weighing]\nMinGross=12000\n");
  scan.close();
  WriteYardIni();
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("100.00"));  // 10000 kg: above the yard's own default, below the station's
  ASSERT_TRUE(WaitForCoils(kIdle));
  Wait(600);
  EXPECT_TRUE(Window->lblStatus->text().contains(QStringLiteral("场地：空闲"))) << Status();
  Indicator->Send(QStringLiteral("150.00"));
  EXPECT_TRUE(WaitForStatus(QStringLiteral("场地：上磅"))) << Status();
}

// A board that takes the connection and never answers: each of its requests waits out its
// time-out away from the window, which goes on at its own pace, says so, and saves by hand.
TEST_P(YardWindowTest, ABoardThatNeverAnswersNeverHoldsTheWindow) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  WriteStationFile(QStringLiteral("Scan/Yard.ini"),
                   "[IoBoard]\nHost=127.0.0.1\nPort=" + QByteArray::number(silent.serverPort()) +
                       "\nTimeout=2000\nRetrySeconds=1\n");
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("150.00"));
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  beat.start(20);
  Wait(5000);
  beat.stop();
  EXPECT_LT(longest, 1000) << "the window stood still while the board was asked";
  EXPECT_TRUE(WaitForStatus(QStringLiteral("IO板无响应，自动控制停用，请手工操作（read inputs"))) << Status();
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, WEIGHT from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t9000")});
}

TEST_P(YardWindowTest, WithoutTheYardFileTheStationIsAsBefore) {
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("150.00"));
  Io->Command("input 0 1");
  Wait(600);
  EXPECT_EQ(Window->FYard, nullptr);
  EXPECT_FALSE(Window->lblStatus->text().contains(QStringLiteral("场地"))) << Status();
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("粤A60000")});
  EXPECT_TRUE(Io->CoilLines().isEmpty());
  EXPECT_TRUE(Led->Lines(0, 200).isEmpty());
}

TEST_P(YardWindowTest, AYardFileThatCannotBeUsedIsToldOnTheStatusLine) {
  WriteStationFile(QStringLiteral("Scan/Yard.ini"), "[IoBoard]\nHost=127.0.0.1\nPort=70000\n");
  Window = OpenWindow();
  EXPECT_TRUE(WaitForStatus(QStringLiteral("场地：设置有误，自动控制停用（Yard.ini的[IoBoard] Port应为1至65535的整数：70000）")))
      << Status();
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("粤A60000")});
}

// A station writing evidence keeps the plate the camera read with the weighing.
class YardEvidenceTest : public YardWindowTest {
protected:
  void SetUp() override {
    DatabaseExtra = QStringLiteral("\n[Evidence]\nEnabled=1\n");
    YardWindowTest::SetUp();
  }
};

// With pictures the plate kept is the one the camera read in the weighing's own picture,
// whatever it read when the truck came to stand.
TEST_P(YardEvidenceTest, ThePlateReadInTheWeighingsPictureIsTheOneKept) {
  TCameraSimProcess camera({QStringLiteral("--plate"), QStringLiteral("粤A60000"), QStringLiteral("--size"), QStringLiteral("352x288")});
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                       .toUtf8());
  WriteYardIni("\n[Plate]\nEnabled=1\n");
  Window = OpenWindow();
  Window->rg2->SetItemIndex(0);
  ASSERT_TRUE(WaitForStatus(QStringLiteral("摄像机1：正常"))) << Status();
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForCoils(kIdle));
  Io->Command("input 0 1");
  Indicator->Send(QStringLiteral("150.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅"))) << Status();
  Io->Command("input 0 0");
  ASSERT_TRUE(WaitFor([&] { return Window->DBLookupComboboxEh3->Text() == QStringLiteral("粤A60000"); })) << Status();
  // Another truck's plate in the camera's view by the time the picture is taken.
  ASSERT_TRUE(camera.SetPlate(QStringLiteral("粤B12377")));
  Save(TMsgResult::Yes);
  const QStringList evidence = Rows(QStringLiteral("select TRUCK_NUMBER, PLATE, PICTURES from TAB_VELMORA_EVIDENCE"));
  ASSERT_EQ(evidence.size(), 1) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  const QStringList values = evidence[0].split(QLatin1Char('\t'));
  EXPECT_EQ(values.mid(0, 2), (QStringList{QStringLiteral("粤A60000"), QStringLiteral("粤B12377")}));
  EXPECT_TRUE(values.value(2).contains(QStringLiteral("_1.jpg "))) << evidence[0].toStdString();
  EXPECT_TRUE(Window->lblStatus->text().contains(QStringLiteral("车牌识别：粤A60000"))) << Status();
  const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(*Server, {});
  EXPECT_TRUE(report.Clean()) << (report.First.empty() ? std::string() : report.First[0].Message.toStdString());
}

// Without pictures, the plate read when the truck stood in place is kept.
TEST_P(YardEvidenceTest, TheWeighingsEvidenceKeepsThePlateTheCameraRead) {
  TCameraSimProcess camera({QStringLiteral("--plate"), QStringLiteral("粤A60000")});
  ASSERT_TRUE(camera.IsRunning());
  WriteStationFile(QStringLiteral("TRUCK.ini"),
                   QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                       .toUtf8());
  WriteYardIni("\n[Plate]\nEnabled=1\n\n[Yard]\nAutoSave=1\n");
  Window = OpenWindow();
  Indicator->Send(QStringLiteral("000.00"));
  ASSERT_TRUE(WaitForCoils(kIdle));
  Io->Command("input 0 1");
  Indicator->Send(QStringLiteral("150.00"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("场地：上磅"))) << Status();
  Io->Command("input 0 0");
  ASSERT_TRUE(WaitFor([&] { return !Rows(QStringLiteral("select GUID from TAB_VELMORA_EVIDENCE")).isEmpty(); }))
      << Status() << BoxTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Rows(QStringLiteral("select TRUCK_NUMBER, PLATE from TAB_VELMORA_EVIDENCE")),
            QStringList{QStringLiteral("粤A60000\t粤A60000")});
  const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(*Server, {});
  EXPECT_TRUE(report.Clean()) << (report.First.empty() ? std::string() : report.First[0].Message.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, YardWindowTest, ::testing::Values(TBackend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, YardEvidenceTest, ::testing::Values(TBackend::Sqlite), BackendName);
