// A truck weighed end to end: velmora-host runs a scenario on a station whose indicator is
// the scale simulator on a pseudo-terminal and whose cameras are the camera simulator; the
// server then holds the weighing and the picture folder its two pictures.

#include "e2e/TScaleSimProcess.h"
#include "e2e/TScriptStation.h"

#include "devices/video/TCameraSimProcess.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QRegularExpression>

namespace {

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

// The mean colour of a part of a picture.
QColor Mean(const QImage &image, const QRect &rect) {
  // The sums are 64-bit, so adding up a large area cannot overflow.
  qint64 r = 0, g = 0, b = 0, n = 0;
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <= in
  // both loops.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    }
  // An empty rectangle leaves n at 0; the invalid colour returned then avoids a division by zero.
  return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

class WeighingScenarioTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  // XDG_CONFIG_HOME is set before the station is created, so whatever the station starts inherits
  // the temporary folder and not the user's own configuration.
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    // The station is an optional because it needs the test's parameter and the environment set
    // above. The camera password goes into these settings; TRUCK.ini in the first test names the
    // user without one.
    Station.emplace(GetParam(), QStringLiteral("[Tariff]\nInboundRate=0.02\nOutboundRate=0.03\nMinimumFee=5\n"
                                               "[Camera]\nPassword=%1\n")
                                    .arg(QLatin1String(TCameraSimProcess::Password)));
    Station->Sql(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values "
                                "('510101', '广州天河站', '华南转运中心')"));
    // The original weight of 6000 is the tare that the tests below subtract from the gross.
    Station->Sql(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, "
                                "TRUCK_MAN, TRUCK_PHONE) values ('粤A60000', '广州天河站', '广州天河站', 6000, '李四', "
                                "'13800000001')"));
  }
  // The station goes first, while the variable still points at the temporary folder it was created
  // with.
  void TearDown() override {
    Station.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }

  // The name is relative to the station's folder, and missing parent folders such as Scan are
  // created. The file closes on return, so its text is on disk before the station is run.
  void WriteFile(const QString &name, const QString &text) {
    const QString path = QDir(Station->Path()).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  // Declared before Station and so destroyed after it: the folder outlives the station that uses
  // it.
  QTemporaryDir Config;
  std::optional<TScriptStation> Station;
};

}  // namespace

TEST_P(WeighingScenarioTest, ATruckIsWeighedWithItsTwoPicturesAndTheFeeOfTheTariff) {
  TScaleSimProcess scale(15000);
  TCameraSimProcess camera;
  ASSERT_TRUE(camera.IsRunning());
  // The serial device is the simulator's pseudo-terminal. The script's wait of 600 before it reads
  // the gross is three times the interval set here.
  WriteFile(QStringLiteral("Scan/ScanConfig.ini"),
            QStringLiteral("[SerialPort]\nDevice=%1\n\n[ElectronicWeigh]\nIntervalTime=200\n").arg(scale.Path));
  WriteFile(QStringLiteral("TRUCK.ini"), QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\n")
                                             .arg(camera.Port())
                                             .arg(QLatin1String(TCameraSimProcess::User)));
  const QString dark = QDir(Station->Path()).filePath(QStringLiteral("dark.png"));
  const QString live = QDir(Station->Path()).filePath(QStringLiteral("live.png"));

  // No step types a gross: the value has to come from the scale. The first screenshot is taken
  // before rg2 is clicked and the second after the save, so the two can be compared for the video.
  const QStringList out = Station->Run(QStringLiteral(
      "exec frm_calWeightInput111\n"
      "wait 300\n"
      "screenshot %1\n"
      "click frm_calWeightInput.rg2:1\n"
      "wait 1500\n"
      "type frm_calWeightInput.DBLookupComboboxEh3 粤A60000\n"
      "leave frm_calWeightInput.DBLookupComboboxEh3\n"
      "wait 600\n"
      "show frm_calWeightInput.DBNumberEditEh1\n"
      "show frm_calWeightInput.DBEditEh6\n"
      "show frm_calWeightInput.lblStatus\n"
      "answer Yes\n"
      "click frm_Main.btnSave\n"
      "wait 300\n"
      "screenshot %2\n"
      "quit\n")
                                           .arg(dark, live));
  // A line with either prefix fails the test with its own text, even if the later checks would
  // pass.
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }
  // Comparing the complete list also rules out the serial port warning, which the tests without a
  // device expect as their first box.
  const QStringList boxes = out.filter(QRegularExpression(QStringLiteral("^box: ")));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("box: 提示 | question | 确定要存储此录单信息吗? | Yes")}) << Joined(out).toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral(
      "show: frm_calWeightInput.DBNumberEditEh1 | 15000 | enabled=yes | visible=yes | readonly=no")))
      << Joined(out).toStdString();
  // The script shows the label once; the size check guards the access to status[0].
  const QStringList status = out.filter(QStringLiteral("show: frm_calWeightInput.lblStatus"));
  ASSERT_EQ(status.size(), 1);
  EXPECT_TRUE(status[0].contains(QStringLiteral("摄像机1：正常")) && status[0].contains(QStringLiteral("摄像机2：正常")))
      << status[0].toStdString();

  const QStringList rows = Station->Query(QStringLiteral(
      "select GUID, OPTTIME, CENTER_SITE, REAL_WEIGHT, WEIGHT, WEIGHT_FEE, TRUCK_NUMBER from TAB_VELMORA_MANAGER"));
  ASSERT_EQ(rows.size(), 1) << Joined(out).toStdString();
  const QStringList cells = rows[0].split(QLatin1Char('\t'));
  ASSERT_EQ(cells.size(), 7);
  const QString guid = cells[0];
  // A GUID is 14 digits of time followed by one to four more.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{15,18}$")).match(guid).hasMatch()) << guid.toStdString();
  // An OPTTIME of 2026-03-10 08:00:00 must give a GUID starting with 20260310080000. A time that
  // does not parse turns into an empty string and fails the comparison.
  EXPECT_EQ(guid.left(14),
            QDateTime::fromString(cells[1], QStringLiteral("yyyy-MM-dd HH:mm:ss")).toString(QStringLiteral("yyyyMMddHHmmss")));
  // Net is 15000 - 6000 = 9000, and the inbound fee is 9000 × 0.02 = 180, above the minimum of 5.
  // The outbound rate would give 270, so the fee also shows which rate was taken.
  EXPECT_EQ(cells.mid(2), (QStringList{QStringLiteral("进港"), QStringLiteral("15000"), QStringLiteral("9000"),
                                       QStringLiteral("180"), QStringLiteral("粤A60000")}));

  // Nothing in this scenario sends the pictures, so they must still be waiting in UNPUT under the
  // weighing's GUID.
  const QDir pictures(QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/UNPUT")));
  EXPECT_EQ(pictures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name),
            (QStringList{guid + QStringLiteral("_1.jpg"), guid + QStringLiteral("_2.jpg")}));
  for (const char *suffix : {"_1.jpg", "_2.jpg"}) {
    SCOPED_TRACE(suffix);
    // Decoding the file catches a truncated or empty picture that a check of names would let
    // through.
    EXPECT_FALSE(QImage(pictures.filePath(guid + QLatin1String(suffix)), "JPEG").isNull());
  }

  // The left panel: dark before the video, then the two live pictures, channel 1 (bluish)
  // above channel 2 (reddish).
  const QImage before = QImage(dark).convertToFormat(QImage::Format_RGB32);
  // Both screenshots become RGB32, so their pixels are opaque and can be compared directly with a
  // qRgb value.
  const QImage after = QImage(live).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(before.isNull());
  // The panel is located in the first screenshot and measured in the second, so the coordinates
  // hold only if the sizes agree.
  ASSERT_EQ(before.size(), after.size());
  QRect panel;
  const QRgb panelColour = qRgb(0x28, 0x28, 0x28);
  // The panel is the bounding box of the pixels with exactly its background colour. It starts as a
  // null rectangle, which the first match replaces. A matching pixel elsewhere in the window would
  // widen the box.
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) == panelColour) panel |= QRect(x, y, 1, 1);
  // With no match the box stays empty and the test stops here, before any colour is averaged.
  ASSERT_GT(panel.width(), 100);
  ASSERT_GT(panel.height(), 200);
  const QRect inner = panel.adjusted(4, 4, -4, -4);
  // The halves leave out the seam between the pictures. With an inner area of 400 rows from 0, the
  // upper part covers rows 0 to 195 and the lower part rows 203 to 398.
  const QRect top(inner.left(), inner.top(), inner.width(), inner.height() / 2 - 4);
  const QRect bottom(inner.left(), inner.center().y() + 4, inner.width(), inner.height() / 2 - 4);
  const QColor upper = Mean(after, top);
  const QColor lower = Mean(after, bottom);
  // Grey has equal red and blue, so the margin of 10 rejects an empty panel and also catches
  // swapped channels.
  EXPECT_GT(upper.blue(), upper.red() + 10) << upper.name().toStdString();
  EXPECT_GT(lower.red(), lower.blue() + 10) << lower.name().toStdString();
  // The panel's own grey, 0x28, has a lightness of 40; above 60 means that a picture covers it.
  EXPECT_GT(upper.lightness(), 60);
  EXPECT_GT(lower.lightness(), 60);
}

// The pick list and the closing question as an operator meets them in the shell.
TEST_P(WeighingScenarioTest, APickedTruckIsWeighedByHandAndSentWhenTheWindowCloses) {
  // No serial device is configured here, which is why the serial port warning is expected as the
  // first box.
  WriteFile(QStringLiteral("Scan/ScanConfig.ini"), QStringLiteral("[ElectronicWeigh]\nIntervalTime=200\n"));
  // "A60" is only part of a truck number, so leaving the field opens the pick list, and the double
  // click takes a truck from it. Leaving the field again fills in the tare. The save is then
  // refused with No, so the record is still unsaved when the window is closed.
  const QStringList out = Station->Run(QStringLiteral(
      "exec frm_calWeightInput111\n"
      "check frm_calWeightInput.chk1 on\n"
      "type frm_calWeightInput.DBLookupComboboxEh3 A60\n"
      "leave frm_calWeightInput.DBLookupComboboxEh3\n"
      "show frm_calWeightInput.pnl5\n"
      "dblclick frm_calWeightInput.DataView2 1\n"
      "show frm_calWeightInput.pnl5\n"
      "show frm_calWeightInput.DBLookupComboboxEh3\n"
      "leave frm_calWeightInput.DBLookupComboboxEh3\n"
      "show frm_calWeightInput.DBEditEh6\n"
      "type frm_calWeightInput.DBNumberEditEh1 12000\n"
      "leave frm_calWeightInput.DBNumberEditEh1\n"
      "answer No\n"
      "click frm_Main.btnSave\n"
      "answer OK\n"
      "close frm_calWeightInput\n"
      "quit\n"));
  // The helper fixes enabled=yes and readonly=no, so DBEditEh6, which is disabled, has to be
  // checked with its full line below.
  const auto shown = [&out](const char *control, const QString &text, bool visible) {
    return out.contains(QStringLiteral("show: frm_calWeightInput.%1 | %2 | enabled=yes | visible=%3 | readonly=no")
                            .arg(QLatin1String(control), text, visible ? QStringLiteral("yes") : QStringLiteral("no")));
  };
  // pnl5 is shown twice by the script: visible after the partial number and hidden after the pick.
  // Both lines must be present.
  EXPECT_TRUE(shown("pnl5", QString(), true)) << Joined(out).toStdString();
  EXPECT_TRUE(shown("pnl5", QString(), false)) << Joined(out).toStdString();
  EXPECT_TRUE(shown("DBLookupComboboxEh3", QStringLiteral("粤A60000"), true)) << Joined(out).toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("show: frm_calWeightInput.DBEditEh6 | 6000 | enabled=no | visible=yes | readonly=no")))
      << Joined(out).toStdString();
  const QStringList boxes = out.filter(QRegularExpression(QStringLiteral("^box: ")));
  ASSERT_GE(boxes.size(), 3) << Joined(out).toStdString();
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box: 计重收费录单 | warning | 详细：因为此串口已被占用")));
  EXPECT_EQ(boxes[1], QStringLiteral("box: 提示 | question | 确定要存储此录单信息吗? | No"));
  // Answering No kept the record pending, so closing asks about it once more, and OK saves it.
  EXPECT_EQ(boxes[2], QStringLiteral("box: 提示 | question | 称重记录未保存，是否现在保存？ | OK"));
  EXPECT_TRUE(out.contains(QStringLiteral("close: frm_calWeightInput")));
  // Net is 12000 - 6000 = 6000 and the fee 6000 × 0.02 = 120. The single row proves that the
  // refused save wrote nothing of its own.
  EXPECT_EQ(Station->Query(QStringLiteral("select TRUCK_NUMBER, REAL_WEIGHT, WEIGHT, WEIGHT_FEE from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t12000\t6000\t120")});
}

// The toolbar's "新增" is not offered in the entry window: a record there is completed by
// "保存" and its question alone, so the record typed goes to the server once, asked about.
TEST_P(WeighingScenarioTest, TheToolbarsInsertIsNotOfferedInTheEntryWindow) {
  WriteFile(QStringLiteral("Scan/ScanConfig.ini"), QStringLiteral("[ElectronicWeigh]\nIntervalTime=200\n"));
  // The insert button is clicked although it is disabled, and the gross is shown right after to
  // prove that the record was left alone. Opening frm_Velmora111 at the end shows the same button
  // in another window.
  const QStringList out = Station->Run(QStringLiteral(
      "exec frm_calWeightInput111\n"
      "check frm_calWeightInput.chk1 on\n"
      "type frm_calWeightInput.DBLookupComboboxEh3 粤A60000\n"
      "leave frm_calWeightInput.DBLookupComboboxEh3\n"
      "type frm_calWeightInput.DBNumberEditEh1 12000\n"
      "leave frm_calWeightInput.DBNumberEditEh1\n"
      "show frm_Main.btnInsert\n"
      "click frm_Main.btnInsert\n"
      "show frm_calWeightInput.DBNumberEditEh1\n"
      "answer Yes\n"
      "click frm_Main.btnSave\n"
      "exec frm_Velmora111\n"
      "show frm_Main.btnInsert\n"
      "quit\n"));
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }
  // The two lines come in script order: first the entry window, then frm_Velmora111.
  const QStringList shown = out.filter(QStringLiteral("show: frm_Main.btnInsert"));
  ASSERT_EQ(shown.size(), 2) << Joined(out).toStdString();
  EXPECT_TRUE(shown[0].contains(QStringLiteral("enabled=no"))) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].contains(QStringLiteral("enabled=yes"))) << shown[1].toStdString();  // the register takes it
  EXPECT_TRUE(out.contains(QStringLiteral(
      "show: frm_calWeightInput.DBNumberEditEh1 | 12000 | enabled=yes | visible=yes | readonly=no")))
      << Joined(out).toStdString();
  const QStringList boxes = out.filter(QRegularExpression(QStringLiteral("^box: ")));
  // Exactly two boxes, the port warning and the save question, mean that the click on insert asked
  // nothing and saved nothing.
  ASSERT_EQ(boxes.size(), 2) << Joined(out).toStdString();
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box: 计重收费录单 | warning | 详细：因为此串口已被占用")));
  EXPECT_EQ(boxes[1], QStringLiteral("box: 提示 | question | 确定要存储此录单信息吗? | Yes"));
  // The query has no filter, so a second row written by the insert click would show up here.
  EXPECT_EQ(Station->Query(QStringLiteral("select TRUCK_NUMBER, REAL_WEIGHT, WEIGHT, WEIGHT_FEE from TAB_VELMORA_MANAGER")),
            QStringList{QStringLiteral("粤A60000\t12000\t6000\t120")});
}

// Each test above runs once per backend, so the scripts and queries have to work on both SQLite
// and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, WeighingScenarioTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);
