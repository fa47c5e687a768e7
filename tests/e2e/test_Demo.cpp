// scripts/demo as a newcomer runs it: the whole local station comes up (database, the
// indicator on a pseudo-terminal, two camera channels, the pictures' web server, the FTP
// picture server, the host), a scenario weighs with the video on and uploads the pictures,
// looks at a demo weighing's pictures, and the simulators are gone once the host has exited.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(Demo, BringsUpTheWholeStationAndStopsTheSimulatorsWithTheHost) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString script = home.filePath(QStringLiteral("scenario.txt"));
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("exec frm_calWeightInput111\n"
               "click frm_calWeightInput.rg2:1\n"
               "wait 2500\n"
               "show frm_calWeightInput.DBNumberEditEh1\n"
               "show frm_calWeightInput.lblStatus\n"
               "type frm_calWeightInput.DBLookupComboboxEh3 粤A12345\n"
               "leave frm_calWeightInput.DBLookupComboboxEh3\n"
               "answer Yes\n"
               "click frm_calWeightInput.btnSave\n"
               "wait 500\n"
               "click frm_calWeightInput.btn5\n"
               "click frm_calWeightInput.rg2:2\n");
    // Yesterday's weighings entered at the site are among its latest, which have pictures.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    file.write(QStringLiteral("exec frm_velmoraQuery111\n"
                              "type frm_velmoraQuery.DBDateTimeEditEh1 %1 00:00:00\n"
                              "type frm_velmoraQuery.DBDateTimeEditEh2 %1 23:59:59\n"
                              "type frm_velmoraQuery.DBLookupComboboxEh2 广州天河站\n"
                              "click frm_Main.btnQuery\n"
                              "dblclick frm_velmoraQuery.DataViewGrid 1\n"
                              "wait 2000\n"
                              "show frm_velmoraQuery.wb1\n"
                              "show frm_velmoraQuery.wb2\n"
                              // Today's weighing, its pictures taken by the cameras and sent by
                              // "上传图片" to the FTP server, read back over the web server.
                              "type frm_velmoraQuery.DBDateTimeEditEh1 %2 00:00:00\n"
                              "type frm_velmoraQuery.DBDateTimeEditEh2 %2 23:59:59\n"
                              "click frm_Main.btnQuery\n"
                              "dblclick frm_velmoraQuery.DataViewGrid 1\n"
                              "wait 2000\n"
                              "show frm_velmoraQuery.wb1\n"
                              "show frm_velmoraQuery.wb2\n"
                              "quit\n")
                   .arg(yesterday, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
                   .toUtf8());
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORA_BUILD"), QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("..")));
  environment.insert(QStringLiteral("VELMORA_DEMO_HOME"), home.filePath(QStringLiteral("station")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("VELMORA_DEMO_PROFILE"), QStringLiteral("0s:15000"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.remove(QStringLiteral("VELMORA_CAMERA_PASSWORD"));
  QProcess demo;
  demo.setProcessEnvironment(environment);
  demo.start(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/demo"), {QStringLiteral("--script"), script});
  ASSERT_TRUE(demo.waitForFinished(180000)) << "the demo did not end";
  const QString out = QString::fromUtf8(demo.readAllStandardOutput());
  const QString err = QString::fromUtf8(demo.readAllStandardError());
  ASSERT_EQ(demo.exitCode(), 0) << out.toStdString() << err.toStdString();

  // The indicator's 15000 kg (noise of 2 kg) reached the gross weight.
  const QRegularExpressionMatch gross =
      QRegularExpression(QStringLiteral("show: frm_calWeightInput.DBNumberEditEh1 \\| ([0-9.]+) \\|")).match(out);
  ASSERT_TRUE(gross.hasMatch()) << out.toStdString();
  EXPECT_NEAR(gross.captured(1).toDouble(), 15000, 3);
  EXPECT_TRUE(out.contains(QStringLiteral("摄像机1：正常"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("摄像机2：正常"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("script: line"))) << out.toStdString();
  // A demo weighing's pictures, then those of the weighing just made.
  for (const char *view : {"wb1", "wb2"})
    EXPECT_EQ(out.count(QStringLiteral("show: frm_velmoraQuery.%1 | shown | enabled=yes | visible=yes")
                            .arg(QLatin1String(view))),
              2)
        << out.toStdString();

  // "上传图片" sent the pair to the demo's own FTP server, under its station's key phrase.
  EXPECT_TRUE(out.contains(QStringLiteral("box: Velmora | none | 共上传2文件，其中0个上传失败, 0个文件无效 | OK")))
      << out.toStdString();
  // Today's folder: the demo's own weighings, with pictures already, are of earlier days.
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  const QStringList sent = QDir(home.filePath(QStringLiteral("station/PictureServer/TruckPicture/%1/%2/510101")
                                                  .arg(today.left(6), today)))
                               .entryList({QStringLiteral("*.jpg")}, QDir::Files);
  EXPECT_EQ(sent.size(), 2) << out.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("密钥"))) << err.toStdString();

  // TRUCK.ini points at the simulator, its password protected.
  QFile truck(home.filePath(QStringLiteral("station/TRUCK.ini")));
  ASSERT_TRUE(truck.open(QIODevice::ReadOnly));
  EXPECT_TRUE(truck.readAll().contains("PASSWORD=sodium:"));

  QFile pids(home.filePath(QStringLiteral("station/run/peers.pids")));
  ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = pids.readAll().split('\n');
  int peers = 0;
  for (const QByteArray &line : lines) {
    if (line.trimmed().isEmpty()) continue;
    ++peers;
    EXPECT_NE(::kill(line.trimmed().toInt(), 0), 0) << "simulator " << line.toStdString() << " still runs";
  }
  EXPECT_EQ(peers, 4);
}

}  // namespace
