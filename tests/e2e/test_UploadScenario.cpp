// The road of one weighing to the picture server, as a station runs it: velmora-host weighs
// a truck with the camera simulator's pictures, "上传图片" sends them to vsftpd.
#include "devices/video/TCameraSimProcess.h"
#include "peers/FtpPeer.h"
#include "tests/e2e/TScriptStation.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kPhrase = QStringLiteral("{0E5A4C3B-2D1F-4A6B-8C7D-9E0F1A2B3C4D}");
// The picture computer's record and TRUCK.ini's [COMPUTNAME] both carry this name, and the two
// have to match. The stored picture paths start with the record's id, PC9, not with this name.
const QString kComputer = QStringLiteral("测试图片机");

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

// A file that cannot be opened yields a marker with its path instead of empty bytes. Two missing
// files therefore never compare equal, and the failure output names the one that is absent.
QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

// Paths come back relative to root and sorted, because QDirIterator promises no order. A root that
// does not exist gives an empty list, the same as an empty folder.
QStringList FilesBelow(const QString &root) {
  QStringList files;
  // Hidden files are listed too, so a leftover dot file makes an exact comparison fail. The cut at
  // root.size() + 1 drops the separator as well, so root must be passed without a trailing slash.
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(root.size() + 1);
  files.sort();
  return files;
}

// velmora-admin picture-computer add, the password on standard input as an operator gives it.
void AddPictureComputer(const TScriptStation &station, const TFtpPeer &peer, const QString &baseDir) {
  // The ASSERT macros below return without a value, so this helper has to stay void.
  QProcess admin;
  admin.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-admin"),
              {QStringLiteral("--home"), station.Path(), QStringLiteral("picture-computer"), QStringLiteral("add"),
               QStringLiteral("--name"), kComputer, QStringLiteral("--id"), QStringLiteral("PC9"),
               QStringLiteral("--ftp-host"), peer.Host, QStringLiteral("--ftp-user"), peer.User,
               QStringLiteral("--ftp-port"), QString::number(peer.Port), QStringLiteral("--ftp-max-size"),
               QStringLiteral("30"), QStringLiteral("--ftp-dir"), baseDir});
  ASSERT_TRUE(admin.waitForStarted());
  admin.write(peer.Password.toUtf8() + '\n');
  // Closing the channel after the password line gives the tool an end of input, so a further read
  // cannot block until the timeout.
  admin.closeWriteChannel();
  ASSERT_TRUE(admin.waitForFinished(60000));
  ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
}

// A station with a picture computer on vsftpd, the camera simulator in TRUCK.ini and the
// demo's sites and trucks.
class UploadScenario : public testing::Test {
protected:
  // The order matters: the peer's data is needed to make the folder, and both are needed to
  // register the picture computer. TRUCK.ini comes last because it records the port of the running
  // camera simulator.
  void SetUp() override {
    peer = TFtpPeer::Load(QStringLiteral("vsftpd"));
    base = peer.MakeFolder();
    station.Admin({QStringLiteral("seed"), QStringLiteral("--demo")});
    AddPictureComputer(station, peer, base);
    ASSERT_TRUE(camera.IsRunning());
    QFile truckIni(station.Path() + QStringLiteral("/TRUCK.ini"));
    ASSERT_TRUE(truckIni.open(QIODevice::WriteOnly));
    // The first arg fills %1 with the port; the second replaces %2 to %4 in a single pass, so a
    // percent sign inside a value is not taken for a placeholder. The file is flushed and closed
    // when truckIni goes out of scope, before a test runs the station.
    truckIni.write(QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n[COMPUTNAME]\nNAME=%4\n")
                       .arg(camera.Port())
                       .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password), kComputer)
                       .toUtf8());
  }

  TFtpPeer peer;
  QString base;
  TScriptStation station{TScriptBackend::Sqlite, QStringLiteral("[Upload]\nSettingsKey=%1\n").arg(kPhrase)};
  TCameraSimProcess camera{{QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("352x288")}};
};

// Both tests start with these steps, which save a weighing and leave its pictures unsent. There is
// no "quit" at the end: each test appends its own way of sending and then quits. The gross is
// typed, since this station has no scale simulator. "answer Yes" stands before the click that
// raises the question.
const char *kWeighTruck =
    "exec frm_calWeightInput111\n"
    "click frm_calWeightInput.rg2:1\n"
    "wait 2500\n"
    "check frm_calWeightInput.chk1 on\n"
    "type frm_calWeightInput.DBLookupComboboxEh3 粤A11223\n"
    "leave frm_calWeightInput.DBLookupComboboxEh3\n"
    "type frm_calWeightInput.DBNumberEditEh1 9000\n"
    "leave frm_calWeightInput.DBNumberEditEh1\n"
    "answer Yes\n"
    "click frm_calWeightInput.btnSave\n"
    "wait 500\n";

TEST_F(UploadScenario, AWeighedTrucksPicturesReachThePictureServerAndTheirRecord) {
  const QStringList out = station.Run(QString::fromUtf8(kWeighTruck) + QStringLiteral("click frm_calWeightInput.btn5\nquit\n"));

  // Today's: the demo seed holds the weighings of the days before.
  const QStringList rows = station.Query(
      QStringLiteral("select GUID, PIC_PATH1, PIC_PATH2 from TAB_VELMORA_MANAGER where TRUCK_NUMBER = '粤A11223' and "
                     "OPTTIME >= to_date('%1 00:00:00','yyyy-mm-dd hh24:mi:ss')")
          .arg(QDate::currentDate().toString(Qt::ISODate)));
  // One row is required before rows[0] is read; a second weighing of this truck today would also
  // fail here.
  ASSERT_EQ(rows.size(), 1) << Joined(out).toStdString();
  const QStringList row = rows[0].split(QLatin1Char('\t'));
  ASSERT_EQ(row.size(), 3);
  const QString key = row[0];
  // The folder is built from the key's leading digits: a key starting with 20260310 gives
  // TruckPicture\202603\20260310\510101\.
  const QString folder = QStringLiteral("TruckPicture\\%1\\%2\\510101\\").arg(key.left(6), key.left(8));
  // The sql command prints a backslash inside a value as "\\".
  auto stored = [](QString path) { return path.replace(QStringLiteral("\\\\"), QStringLiteral("\\")); };
  EXPECT_EQ(stored(row[1]), QStringLiteral("PC9\\") + folder + key + QStringLiteral("_1.jpg"));
  EXPECT_EQ(stored(row[2]), QStringLiteral("PC9\\") + folder + key + QStringLiteral("_2.jpg"));

  const QString remote = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The backup tree has no second TruckPicture level: TruckPicture/202603/20260310/510101/ on the
  // server corresponds to TruckPicture/BAK/202603/20260310/510101/ on the station.
  const QString backup = QString(remote).mid(QStringLiteral("TruckPicture/").size());
  // The whole list is compared, so an extra or partly named file left on the server fails as well
  // as a missing one.
  EXPECT_EQ(FilesBelow(peer.LocalPath(base)),
            (QStringList{remote + key + QStringLiteral("_1.jpg"), remote + key + QStringLiteral("_2.jpg")}));
  for (const char *channel : {"_1.jpg", "_2.jpg"}) {
    SCOPED_TRACE(channel);
    const QByteArray sent = ReadAll(peer.LocalPath(base + QLatin1Char('/') + remote + key + QLatin1String(channel)));
    // FF D8 opens every JPEG stream. The marker for a missing file starts with "<", so an absent
    // upload fails here too.
    EXPECT_TRUE(sent.startsWith("\xFF\xD8")) << "not a JPEG picture";
    EXPECT_EQ(ReadAll(station.Path() + QStringLiteral("/TruckPicture/BAK/") + backup + key + QLatin1String(channel)), sent);
  }
  // Sent pictures must have left the waiting folder, not merely been copied to BAK.
  EXPECT_EQ(FilesBelow(station.Path() + QStringLiteral("/TruckPicture/UNPUT")), QStringList());
  EXPECT_TRUE(out.contains(QStringLiteral("box: Velmora | none | 共上传2文件，其中0个上传失败, 0个文件无效 | OK")))
      << Joined(out).toStdString();
}

// Closing with pictures left asks first; Cancel keeps the window open with its pictures,
// OK sends them and the window closes.
TEST_F(UploadScenario, TheWindowClosesOnlyOnceItsPicturesHadTheirUpload) {
  // The text stops before the answer, so the same prefix finds both the cancelled and the accepted
  // question.
  const QString question =
      QStringLiteral("box: 提示 | question | 本地仍有未上传的称重图片，只有上传后才能关闭本窗体，是否现在上传？ | ");
  const QStringList out = station.Run(QString::fromUtf8(kWeighTruck) +
                                      QStringLiteral("answer Cancel\nclose frm_calWeightInput\n"
                                                     "show frm_calWeightInput.btn5\n"
                                                     "answer OK\nclose frm_calWeightInput\nquit\n"));
  // indexOf gives -1 for a line that is absent. With cancelled at least 0 and each later index
  // strictly greater than the one before, none of the four can be missing.
  const qsizetype cancelled = out.indexOf(question + QStringLiteral("Cancel"));
  const qsizetype accepted = out.indexOf(question + QStringLiteral("OK"));
  const qsizetype summary = out.indexOf(QStringLiteral("box: Velmora | none | 共上传2文件，其中0个上传失败, 0个文件无效 | OK"));
  const qsizetype closed = out.indexOf(QStringLiteral("close: frm_calWeightInput"));
  ASSERT_GE(cancelled, 0) << Joined(out).toStdString();
  // The button still answers "show" after Cancel, which proves that the window stayed open.
  EXPECT_TRUE(out.mid(cancelled).filter(QStringLiteral("show: frm_calWeightInput.btn5")).size() == 1) << Joined(out).toStdString();
  EXPECT_LT(cancelled, accepted);
  EXPECT_LT(accepted, summary);
  EXPECT_LT(summary, closed);
  EXPECT_EQ(FilesBelow(station.Path() + QStringLiteral("/TruckPicture/UNPUT")), QStringList());
  EXPECT_EQ(FilesBelow(peer.LocalPath(base)).size(), 2);
}

}  // namespace
