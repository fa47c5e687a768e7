// The entry window with an indicator that speaks a table format: the mark beside the gross
// weight follows the indicator's own flags, and its figures reach the status line.
#include "weighing/entry/TEntryStation.h"

#include "platform/db/TClientDataSetEx.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>

namespace {

class EntryScaleFormatTest : public EntryWindowTest {
protected:
  void UseFormat(const QByteArray &format, const QByteArray &more = {}) const {
    WriteStationFile(QStringLiteral("Scan/ScanConfig.ini"),
                     "[SerialPort]\nDevice=" + Indicator->Path().toUtf8() +
                         "\n\n[ElectronicWeigh]\nIntervalTime=100\nStableReadings=3\nFormat=" + format + "\n" + more);
  }

  bool WaitFor(const std::function<bool()> &condition) const {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 5000) Wait(50);
    return condition();
  }
};

const QByteArray STX("\x02", 1), ETX("\x03", 1);

}  // namespace

TEST_P(EntryScaleFormatTest, TheMarkFollowsTheIndicatorsOwnFlags) {
  UseFormat("stx-status");
  Tfrm_calWeightInput *w = OpenWindow();
  // The same weight poll after poll: the station's own window would call it stable, the
  // indicator says it is in motion.
  Indicator->SendFrame(STX + "+15000.0M" + ETX);
  ASSERT_TRUE(WaitFor([&] { return w->DBNumberEditEh1->text() == QStringLiteral("15000"); }))
      << w->DBNumberEditEh1->text().toStdString();
  Wait(600);
  EXPECT_EQ(w->lblStable->text(), QStringLiteral("○ 波动"));

  Indicator->SendFrame(STX + "+15000.0G" + ETX);
  EXPECT_TRUE(WaitFor([&] { return w->lblStable->text() == QStringLiteral("● 稳定"); }));
  EXPECT_TRUE(w->lblStatus->text().contains(QStringLiteral("帧/秒 校验错误 0 失步 0"))) << w->lblStatus->text().toStdString();

  // Overload and error: no weight is shown, only what the indicator says.
  Indicator->SendFrame(STX + "+99999.9O" + ETX);
  EXPECT_TRUE(WaitFor([&] { return w->lblStable->text() == QStringLiteral("超载"); }));
  EXPECT_EQ(w->DBNumberEditEh1->text(), QString());
  EXPECT_TRUE(w->lblStatus->text().startsWith(QStringLiteral("磅秤：超载"))) << w->lblStatus->text().toStdString();
  Indicator->SendFrame(STX + "+-------E" + ETX);
  EXPECT_TRUE(WaitFor([&] { return w->lblStable->text() == QStringLiteral("仪表错误"); }));
  EXPECT_EQ(w->DBNumberEditEh1->text(), QString());
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
}

TEST_P(EntryScaleFormatTest, WithoutAMotionFlagTheStationsWindowDecides) {
  UseFormat("stx-decimals");
  Tfrm_calWeightInput *w = OpenWindow();
  Indicator->SendFrame(STX + "+0150000" + "1F" + ETX);  // 15000 kg, no decimals
  ASSERT_TRUE(WaitFor([&] { return w->DBNumberEditEh1->text() == QStringLiteral("15000"); }))
      << w->DBNumberEditEh1->text().toStdString();
  EXPECT_TRUE(WaitFor([&] { return w->lblStable->text() == QStringLiteral("● 稳定"); }));
  // A broken checksum is never a weight: the last good frame ages out and nothing is shown.
  Indicator->SendFrame(STX + "+0160000" + "00" + ETX);
  Wait(2600);
  EXPECT_NE(w->DBNumberEditEh1->text(), QStringLiteral("16000"));
  EXPECT_TRUE(w->lblStatus->text().startsWith(QStringLiteral("磅秤：无数据"))) << w->lblStatus->text().toStdString();
  EXPECT_FALSE(w->lblStatus->text().contains(QStringLiteral("校验错误 0 "))) << w->lblStatus->text().toStdString();
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, EntryScaleFormatTest, ::testing::Values(TBackend::Sqlite), BackendName);

// The acceptance rules of [Weighing], through "保存" as the operator presses it.
class EntryAcceptanceTest : public EntryScaleFormatTest {
protected:
  Tfrm_calWeightInput *Open(const QByteArray &rules) {
    UseFormat("stx-status", "\n[Weighing]\n" + rules);
    Tfrm_calWeightInput *w = OpenWindow();
    EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
    return w;
  }
  void Show(const QByteArray &frame, const QString &gross) {
    Indicator->SendFrame(frame);
    EXPECT_TRUE(WaitFor([&] { return Window->DBNumberEditEh1->text() == gross; }))
        << Window->DBNumberEditEh1->text().toStdString();
    Wait(300);  // the mark follows the same poll
  }
  int Weighings() const { return Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER")).size(); }
};

TEST_P(EntryAcceptanceTest, WithoutTheRulesEverySaveGoesThroughAsBefore) {
  Tfrm_calWeightInput *w = Open("");
  Show(STX + "+15000.0M" + ETX, QStringLiteral("15000"));
  EXPECT_EQ(w->lblStable->text(), QStringLiteral("○ 波动"));
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 2);
}

TEST_P(EntryAcceptanceTest, AWeightInMotionIsRefusedUntilItSettles) {
  Open("RequireStable=1\n");
  Show(STX + "+15000.0M" + ETX, QStringLiteral("15000"));
  TypeTruck(QStringLiteral("粤A60000"));
  EXPECT_EQ(SaveFailing(TMsgResult::Yes), QStringLiteral("重量未稳定，请稍候再保存"));
  EXPECT_EQ(Weighings(), 0);
  Show(STX + "+15000.0G" + ETX, QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 1);
}

TEST_P(EntryAcceptanceTest, AGrossBelowTheLeastIsRefused) {
  Tfrm_calWeightInput *w = Open("MinGross=1000\n");
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("500"));
  EXPECT_EQ(SaveFailing(TMsgResult::Yes), QStringLiteral("毛重500kg低于最小称重1000kg，不能保存。"));
  TypeGross(QStringLiteral("8000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 1);
}

TEST_P(EntryAcceptanceTest, TheNextWeighingWaitsForTheScaleToReturnToZero) {
  Open("ReturnToZero=50\n");
  Show(STX + "+15000.0G" + ETX, QStringLiteral("15000"));
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 1);
  // The same truck still on the deck: not a new weighing.
  TypeTruck(QStringLiteral("粤B12377"));
  EXPECT_EQ(SaveFailing(TMsgResult::Yes), QStringLiteral("上次称重后地磅未回零"));
  Show(STX + "+    0.0G" + ETX, QStringLiteral("0"));
  Show(STX + "+12000.0G" + ETX, QStringLiteral("12000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 2);
}

TEST_P(EntryAcceptanceTest, TheSameTruckAgainWithinTheMinutesAsksFirst) {
  Tfrm_calWeightInput *w = Open("ReweighMinutes=30\n");
  Show(STX + "+15000.0G" + ETX, QStringLiteral("15000"));
  TypeTruck(QStringLiteral("粤A60000"));
  Save(TMsgResult::Yes);
  ASSERT_EQ(Weighings(), 1);
  const auto grossShown = [&] { return w->DBNumberEditEh1->text() == QStringLiteral("15000"); };
  const QString earlier = Rows(QStringLiteral("select to_char(OPTTIME,'yyyy-mm-dd hh24:mi:ss') from TAB_VELMORA_MANAGER"))[0];

  Boxes.clear();
  ASSERT_TRUE(WaitFor(grossShown));  // the next record's gross from the scale
  TypeTruck(QStringLiteral("粤A60000"));
  Answers.push_back(TMsgResult::No);  // the question about the earlier weighing
  Save(TMsgResult::Yes);
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("班车粤A60000已于%1称重（净重9000kg），30分钟内再次称重，确定要保存吗?").arg(earlier))
      << Boxes[0].Text.toStdString();
  EXPECT_EQ(Weighings(), 1);
  EXPECT_EQ(w->cdsInput->State(), dsInsert);  // still being entered
  Answers.clear();  // the save question was never asked

  // Another truck is not asked about; the same one, answered yes, is weighed again.
  Boxes.clear();
  TypeTruck(QStringLiteral("粤B12377"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 2);
  EXPECT_EQ(Boxes.size(), 1u) << BoxTexts().join(QLatin1Char('\n')).toStdString();  // the save question only
  ASSERT_TRUE(WaitFor(grossShown));
  TypeTruck(QStringLiteral("粤A60000"));
  Answers.push_back(TMsgResult::Yes);
  Save(TMsgResult::Yes);
  EXPECT_EQ(Weighings(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryAcceptanceTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
