// scripts/demo as a newcomer runs it: the README's walk-through, exactly as the README has
// it, run from a folder of the user's own. The whole local station comes up (database, the
// indicator on a pseudo-terminal, two camera channels, the pictures' web server, the FTP
// picture server, the host), the walk-through weighs a truck of the demo station with the
// video on, uploads and shows its pictures; a demo weighing's pictures are looked at too, and
// the simulators are gone once the host has exited.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// The README's walk-through: the indented block that opens with its title comment, up to the
// first line that is not part of the block.
QStringList ReadmeWalkThrough() {
  QFile readme(QStringLiteral(VELMORA_SOURCE_DIR "/README.md"));
  if (!readme.open(QIODevice::ReadOnly)) return {};
  const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
  const QString indent = QStringLiteral("    ");
  qsizetype i = 0;
  while (i < lines.size() && !lines[i].startsWith(indent + QStringLiteral("# The walk-through"))) ++i;
  QStringList steps;
  for (; i < lines.size() && lines[i].startsWith(indent); ++i) steps << lines[i].mid(indent.size());
  return steps;
}

QString Admin(const QString &station, const QString &sql) {
  QProcess admin;
  admin.start(QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin")),
              {QStringLiteral("--home"), station, QStringLiteral("sql"), sql});
  EXPECT_TRUE(admin.waitForFinished(60000));
  EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
  return QString::fromUtf8(admin.readAllStandardOutput());
}

QStringList TopLevel(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(Demo, TheReadmesWalkThroughWeighsATruckOfTheStationAndShowsItsPictures) {
  const QStringList walkThrough = ReadmeWalkThrough();
  ASSERT_GT(walkThrough.size(), 5) << "README.md has no walk-through block";
  // The truck the walk-through types.
  QString truck;
  for (const QString &step : walkThrough)
    if (step.startsWith(QStringLiteral("type frm_calWeightInput.DBLookupComboboxEh3 ")))
      truck = step.section(QLatin1Char(' '), 2).trimmed();
  ASSERT_FALSE(truck.isEmpty()) << walkThrough.join(QLatin1Char('\n')).toStdString();

  QTemporaryDir home;  // the demo station and the user's key
  QTemporaryDir user;  // where the user stands: the script and its screenshot are theirs
  ASSERT_TRUE(home.isValid() && user.isValid());
  const QString shotName = QStringLiteral("walk-through-%1.png").arg(QFileInfo(user.path()).fileName());
  {
    QFile file(user.filePath(QStringLiteral("walk-through.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((walkThrough.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // Beyond the walk-through: yesterday's weighings entered at the site are among its
    // latest, which the demo gave pictures.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    file.write(QStringLiteral("type frm_velmoraQuery.DBDateTimeEditEh1 %1 00:00:00\n"
                              "type frm_velmoraQuery.DBDateTimeEditEh2 %1 23:59:59\n"
                              "type frm_velmoraQuery.DBLookupComboboxEh2 广州天河站\n"
                              "click frm_Main.btnQuery\n"
                              "dblclick frm_velmoraQuery.DataViewGrid 1\n"
                              "wait 2000\n"
                              "show frm_velmoraQuery.wb1\n"
                              "show frm_velmoraQuery.wb2\n"
                              "screenshot %2\n"
                              "quit\n")
                   .arg(yesterday, shotName)
                   .toUtf8());
  }
  const QStringList repositoryBefore = TopLevel(QStringLiteral(VELMORA_SOURCE_DIR));

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORA_BUILD"), QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("..")));
  environment.insert(QStringLiteral("VELMORA_DEMO_HOME"), home.filePath(QStringLiteral("station")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("VELMORA_DEMO_PROFILE"), QStringLiteral("0s:15000"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.remove(QStringLiteral("VELMORA_CAMERA_PASSWORD"));
  QProcess demo;
  demo.setProcessEnvironment(environment);
  demo.setWorkingDirectory(user.path());
  // As the README writes it: the script by a name relative to where the user stands.
  demo.start(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/demo"), {QStringLiteral("--script"), QStringLiteral("walk-through.txt")});
  ASSERT_TRUE(demo.waitForFinished(180000)) << "the demo did not end";
  const QString out = QString::fromUtf8(demo.readAllStandardOutput());
  const QString err = QString::fromUtf8(demo.readAllStandardError());
  ASSERT_EQ(demo.exitCode(), 0) << out.toStdString() << err.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("script: line"))) << out.toStdString();

  // The indicator's 15000 kg (noise of 2 kg) reached the gross weight; both cameras ran.
  const QRegularExpressionMatch gross =
      QRegularExpression(QStringLiteral("show: frm_calWeightInput.DBNumberEditEh1 \\| ([0-9.]+) \\|")).match(out);
  ASSERT_TRUE(gross.hasMatch()) << out.toStdString();
  EXPECT_NEAR(gross.captured(1).toDouble(), 15000, 3);
  EXPECT_TRUE(out.contains(QStringLiteral("摄像机1：正常"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("摄像机2：正常"))) << out.toStdString();
  // The truck is one of the station's own: no warning, and a real net weight and fee.
  for (const QString &line : out.split(QLatin1Char('\n')))
    EXPECT_FALSE(line.startsWith(QStringLiteral("box: ")) && line.contains(QStringLiteral(" | warning | ")))
        << line.toStdString();
  const QString station = home.filePath(QStringLiteral("station"));
  const QStringList tare = Admin(station, QStringLiteral("select ORIG_WEIGHT from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = '%1' "
                                                         "and OWNER_CENTER = '广州天河站'").arg(truck))
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(tare.size(), 2) << "the walk-through's truck " << truck.toStdString() << " is not the station's";
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  const QStringList saved =
      Admin(station, QStringLiteral("select TRUCK_NUMBER, CENTER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE "
                                    "from TAB_VELMORA_MANAGER where GUID like '%1%'").arg(today))
          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(saved.size(), 2) << saved.join(QLatin1Char('\n')).toStdString();
  const QStringList row = saved[1].split(QLatin1Char('\t'));
  ASSERT_EQ(row.size(), 6) << saved[1].toStdString();
  EXPECT_EQ(row[0], truck);
  EXPECT_EQ(row[3].toDouble(), tare[1].toDouble());
  const double net = row[4].toDouble();
  EXPECT_NEAR(net, row[2].toDouble() - row[3].toDouble(), 0.01);
  EXPECT_NEAR(net, 15000 - tare[1].toDouble(), 3);
  // The demo's [Tariff]: 0.02 per kg inbound, 0.03 outbound, at least 5.
  const double rate = row[1] == QStringLiteral("进港") ? 0.02 : 0.03;
  EXPECT_NEAR(row[5].toDouble(), std::max(5.0, net * rate), 0.01) << saved[1].toStdString();

  // "上传图片" sent the pair to the demo's own FTP server, under its station's key phrase,
  // into today's folder (the demo's own weighings, with pictures already, are of earlier days).
  EXPECT_TRUE(out.contains(QStringLiteral("box: Velmora | none | 共上传2文件，其中0个上传失败, 0个文件无效 | OK")))
      << out.toStdString();
  const QStringList sent = QDir(home.filePath(QStringLiteral("station/PictureServer/TruckPicture/%1/%2/510101")
                                                  .arg(today.left(6), today)))
                               .entryList({QStringLiteral("*.jpg")}, QDir::Files);
  EXPECT_EQ(sent.size(), 2) << out.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("密钥"))) << err.toStdString();
  // The weighing's pictures, read back over the web server, then those of a demo weighing.
  for (const char *view : {"wb1", "wb2"})
    EXPECT_EQ(out.count(QStringLiteral("show: frm_velmoraQuery.%1 | shown | enabled=yes | visible=yes")
                            .arg(QLatin1String(view))),
              2)
        << out.toStdString();

  // The screenshot went where the user stands; nothing was written into the repository.
  QFile shot(user.filePath(shotName));
  ASSERT_TRUE(shot.open(QIODevice::ReadOnly)) << "no screenshot in the user's folder";
  EXPECT_TRUE(shot.read(8).startsWith("\x89PNG"));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral(VELMORA_SOURCE_DIR "/") + shotName));
  EXPECT_EQ(TopLevel(QStringLiteral(VELMORA_SOURCE_DIR)), repositoryBefore);

  // TRUCK.ini points at the simulator, its password protected.
  QFile truckIni(home.filePath(QStringLiteral("station/TRUCK.ini")));
  ASSERT_TRUE(truckIni.open(QIODevice::ReadOnly));
  EXPECT_TRUE(truckIni.readAll().contains("PASSWORD=sodium:"));

  QFile pids(home.filePath(QStringLiteral("station/run/peers.pids")));
  ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = pids.readAll().split('\n');
  int peers = 0;
  for (const QByteArray &line : lines) {
    if (line.trimmed().isEmpty()) continue;
    ++peers;
    EXPECT_NE(::kill(line.trimmed().toInt(), 0), 0) << "simulator " << line.toStdString() << " still runs";
  }
  // The indicator, the camera, the pictures' web server, the FTP server and the yard's two boards.
  EXPECT_EQ(peers, 6);

  // The yard was on: its state on the status line; the saved weighing turned the light green,
  // was shown on the LED board and spoken (into a file where there is no sound device).
  EXPECT_TRUE(out.contains(QStringLiteral("\\n场地："))) << out.toStdString();
  const auto runFile = [&](const char *name) {
    QFile file(home.filePath(QStringLiteral("station/run/%1").arg(QLatin1String(name))));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  EXPECT_TRUE(runFile("yard_io.out").contains(QStringLiteral("coil 3 = 1"))) << runFile("yard_io.out").toStdString();
  EXPECT_TRUE(runFile("yard_led.out").contains(QStringLiteral("LED: %1 净重%2kg | 请通行").arg(truck).arg(net, 0, 'f', 0)))
      << runFile("yard_led.out").toStdString();
  if (QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcm*")}, QDir::System).isEmpty()) {
    EXPECT_GT(QFileInfo(home.filePath(QStringLiteral("station/run/voice.wav"))).size(), 1000);
  }
}

}  // namespace
