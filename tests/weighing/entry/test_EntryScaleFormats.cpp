// The entry window with an indicator that speaks a table format: the mark beside the gross
// weight follows the indicator's own flags, and its figures reach the status line.
#include "weighing/entry/TEntryStation.h"

#include "platform/ui/TDBNumberEditEh.h"
#include "weighing/Ufrm_calWeightInput.h"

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
