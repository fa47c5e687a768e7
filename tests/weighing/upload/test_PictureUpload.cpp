// The picture upload of the entry window, run on its datasets against vsftpd and pyftpdlib.
#include "tests/weighing/upload/UploadStation.h"

#include "peers/SilentFtpServer.h"
#include "peers/TestPeers.h"
#include "platform/base/Exception.h"
#include "platform/ftp/TIdFTP.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kComputer = QStringLiteral("南区图片机");
const QString kNoPictures = QStringLiteral("计重收费录单 | information | 详细：没有要上传的图片。");
const QString kConnectFailed = QStringLiteral("Velmora | none | 链接图片服务器失败,上传终止,请选择其他图片服务器。");

QString Summary(int total, int failed, int invalid) {
  return QStringLiteral("Velmora | none | 共上传%1文件，其中%2个上传失败, %3个文件无效").arg(total).arg(failed).arg(invalid);
}

// The summary's own line for sent pictures that did not reach the backup folder.
QString NotBackedUp(int count) {
  return QStringLiteral("\n其中%1个文件已上传，但未能移入备份文件夹，仍留在本地，下次上传时再移入").arg(count);
}

QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below a folder, relative path -> bytes.
QMap<QString, QByteArray> Tree(const QString &root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(path.mid(root.size() + 1), ReadAll(path));
  }
  return files;
}

class Upload : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    Peer = TFtpPeer::Load(QLatin1String(GetParam()));
    Base = Peer.MakeFolder();
    Station.AddPictureComputer(kComputer, QStringLiteral("PC7"), Peer, Base);
  }
  QString Remote(const QString &relative) const { return Peer.LocalPath(Base + QLatin1Char('/') + relative); }
  QString Backup(const QString &relative) const { return PictureBackupFolder() + relative; }

  TFtpPeer Peer;
  QString Base;
  TUploadStation Station;
};

// Five days, two sites, two pictures a weighing, one of them in a subfolder: every picture
// lands where its record's path says, with its bytes, and a copy lies in the backup folder.
TEST_P(Upload, AWholeRunSendsEveryPictureWhereItsPathSays) {
  struct TWeighing {
    const char *Key, *Site;
  };
  const TWeighing weighings[] = {{"202612010830001", "510101"}, {"202612010931002", "510101"},
                                 {"202612021000003", "510101"}, {"202612150700004", "510101"},
                                 {"202701030815005", "510101"}, {"202612010830106", "520202"},
                                 {"202612310101107", "520202"}};
  QMap<QString, QByteArray> sent;
  int seed = 0, total = 0;
  for (const char *site : {"510101", "520202"}) {
    Station.SetSiteCode(QLatin1String(site));
    for (const TWeighing &w : weighings) {
      if (qstrcmp(w.Site, site) != 0) continue;
      const QString key = QLatin1String(w.Key);
      Station.AddWeighing(key);
      for (int channel : {1, 2}) {
        const QString name = key + QStringLiteral("_%1.jpg").arg(channel);
        const QByteArray bytes = PictureBytes(20000 + 500 * seed, seed);
        ++seed;
        Station.AddPicture(name, bytes, seed % 3 == 0 ? QStringLiteral("older/deeper") : QString());
        sent.insert(QStringLiteral("TruckPicture/%1/%2/%3/%4").arg(key.left(6), key.left(8), QLatin1String(site), name),
                    bytes);
        ++total;
      }
    }
    Station.Boxes.clear();
    Station.Upload(kComputer);
    EXPECT_EQ(Station.Boxes, QStringList{Summary(total, 0, 0)});
    total = 0;
  }

  EXPECT_EQ(Tree(Peer.LocalPath(Base)), sent);
  QMap<QString, QByteArray> backups;
  for (auto it = sent.begin(); it != sent.end(); ++it)
    backups.insert(it.key().mid(QStringLiteral("TruckPicture/").size()), it.value());
  EXPECT_EQ(Tree(PictureBackupFolder().chopped(1)), backups);
  EXPECT_EQ(Station.Pictures(), QStringList());
  for (const TWeighing &w : weighings) {
    const QString key = QLatin1String(w.Key);
    const QString folder = QStringLiteral("PC7\\TruckPicture\\%1\\%2\\%3\\").arg(key.left(6), key.left(8), QLatin1String(w.Site));
    EXPECT_EQ(Station.PathOf(key, 1), folder + key + QStringLiteral("_1.jpg"));
    EXPECT_EQ(Station.PathOf(key, 2), folder + key + QStringLiteral("_2.jpg"));
  }
}

TEST_P(Upload, AnEmptyPictureFolderOnlySaysSo) {
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{kNoPictures});
  EXPECT_FALSE(Station.cdstemp.Active());
}

// A reply time-out of one second leaves a normal run alone: each wait is for one reply.
TEST_P(Upload, AShortReplyTimeOutLeavesAWholeRunAlone) {
  Station.SetUploadSetting(QStringLiteral("ReplyTimeout"), QStringLiteral("1"));
  TIdFTP ftp;
  Station.Window.IdFTP1 = &ftp;
  QMap<QString, QByteArray> sent;
  int seed = 0;
  for (const char *key : {"202612010830001", "202612010931002", "202612020830003"}) {
    Station.AddWeighing(QLatin1String(key));
    for (int channel : {1, 2}) {
      const QString name = QLatin1String(key) + QStringLiteral("_%1.jpg").arg(channel);
      const QByteArray bytes = PictureBytes(25000, ++seed);
      Station.AddPicture(name, bytes);
      sent.insert(QStringLiteral("TruckPicture/%1/%2/510101/%3").arg(name.left(6), name.left(8), name), bytes);
    }
  }
  Station.Upload(kComputer);
  EXPECT_EQ(ftp.ReplyTimeout(), 1);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(6, 0, 0)});
  EXPECT_EQ(Tree(Peer.LocalPath(Base)), sent);
  EXPECT_EQ(Station.Pictures(), QStringList());
  EXPECT_EQ(Tree(PictureBackupFolder().chopped(1)).size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Servers, Upload, testing::Values("vsftpd", "pyftpdlib"),
                         [](const auto &info) { return std::string(info.param); });

class UploadToVsftpd : public Upload {};

TEST_P(UploadToVsftpd, TheSizeLimitSends30720BytesAndKeeps30721) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddWeighing(QStringLiteral("202612010830002"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), PictureBytes(30720, 1));
  Station.AddPicture(QStringLiteral("202612010830002_1.jpg"), PictureBytes(30721, 2));
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 1, 0)});
  EXPECT_EQ(Station.Pictures(), QStringList{QStringLiteral("202612010830002_1.jpg")});
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261201/510101/202612010830001_1.jpg"))), PictureBytes(30720, 1));
  EXPECT_FALSE(QFileInfo::exists(Remote(QStringLiteral("TruckPicture/202612/20261201/510101/202612010830002_1.jpg"))));
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830002"), 1), QStringLiteral("<null>"));
}

TEST_P(UploadToVsftpd, PicturesWithoutAWaitingRecordAreDeletedWithoutACopy) {
  Station.AddWeighing(QStringLiteral("202612010830001"), QStringLiteral("PC7\\old_1.jpg"));
  Station.AddWeighing(QStringLiteral("202612010830002"), QString(), QStringLiteral("PC7\\old_2.jpg"));
  Station.AddPicture(QStringLiteral("202612010830001_2.jpg"), "a");         // record has a path 1
  Station.AddPicture(QStringLiteral("202612010830002_1.jpg"), "b");         // record has a path 2
  Station.AddPicture(QStringLiteral("202612019999999_1.jpg"), "c");         // no record
  Station.AddPicture(QStringLiteral("nounderscore.jpg"), "d");              // no key
  Station.AddPicture(QStringLiteral("it's_1.jpg"), "e");                    // a quote in the key
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(5, 0, 5)});
  EXPECT_EQ(Station.Pictures(), QStringList());
  EXPECT_TRUE(Tree(PictureBackupFolder().chopped(1)).isEmpty());
  EXPECT_TRUE(Tree(Peer.LocalPath(Base)).isEmpty());
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 2), QStringLiteral("<null>"));
}

TEST_P(UploadToVsftpd, ANameWithoutChannelOneGoesToThePathOfChannelTwo) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_front.jpg"), "front");
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(1, 0, 0)});
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 2),
            QStringLiteral("PC7\\TruckPicture\\202612\\20261201\\510101\\202612010830001_2.jpg"));
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261201/510101/202612010830001_front.jpg"))), "front");
}

TEST_P(UploadToVsftpd, AnExistingBackupIsReplaced) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "new picture");
  QDir().mkpath(Backup(QStringLiteral("202612/20261201/510101")));
  QFile old(Backup(QStringLiteral("202612/20261201/510101/202612010830001_1.jpg")));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older and longer picture");
  old.close();
  Station.Upload(kComputer);
  EXPECT_EQ(ReadAll(Backup(QStringLiteral("202612/20261201/510101/202612010830001_1.jpg"))), "new picture");
}

TEST_P(UploadToVsftpd, EveryConnectionFailureShowsTheBoxAndTouchesNothing) {
  const struct {
    const char *Case;
    QString Computer, Phrase, User, Dir;
  } cases[] = {
      {"wrong settings key phrase", QStringLiteral("错误密钥"), QStringLiteral("{00000000-0000-0000-0000-000000000000}"), {}, Base},
      {"refused login", QStringLiteral("拒绝登录"), TUploadStation::kPhrase, QStringLiteral("nosuchuser"), Base},
      {"missing base directory", QStringLiteral("无目录"), TUploadStation::kPhrase, {}, Base + QStringLiteral("/missing")},
  };
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "picture");
  int id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    Station.AddPictureComputer(c.Computer, QStringLiteral("X%1").arg(++id), Peer, c.Dir, c.Phrase, c.User);
    Station.Boxes.clear();
    Station.Upload(c.Computer);
    EXPECT_EQ(Station.Boxes, QStringList{kConnectFailed});
    EXPECT_EQ(Station.Pictures(), QStringList{QStringLiteral("202612010830001_1.jpg")});
    EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
  }
}

TEST_P(UploadToVsftpd, WithoutItsPictureComputerEveryWaitingPictureFails) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "picture");
  Station.AddPicture(QStringLiteral("202612019999999_1.jpg"), "no record");
  Station.Upload(QStringLiteral("没有这台"));
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 1, 1)});
  EXPECT_EQ(Station.Pictures(), QStringList{QStringLiteral("202612010830001_1.jpg")});
}

// A weighing posted in the window but not yet sent has no record on the server yet: its
// pictures wait for it instead of being thrown away.
TEST_P(UploadToVsftpd, PicturesOfAWeighingStillPendingInTheWindowAreKept) {
  Station.cdsInput.SetCommandText(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "));
  Station.cdsInput.Open();
  Station.cdsInput.Append();
  Station.cdsInput.FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("202612010830009"));
  Station.cdsInput.Post();
  Station.AddPicture(QStringLiteral("202612010830009_1.jpg"), "one");
  Station.AddPicture(QStringLiteral("202612010830009_2.jpg"), "two");
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 2, 0)});
  EXPECT_EQ(Station.Pictures().size(), 2);

  Station.cdsInput.ApplyUpdates(0);
  Station.Boxes.clear();
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 0, 0)});
  EXPECT_EQ(Station.Pictures(), QStringList());
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830009"), 2),
            QStringLiteral("PC7\\TruckPicture\\202612\\20261201\\510101\\202612010830009_2.jpg"));
}

// The paths reach the records only in the apply at the end; while it fails, the pictures
// stay, and the next run sends them again over the copies already on the server.
TEST_P(UploadToVsftpd, AFailedApplyKeepsThePicturesForTheNextRun) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "one");
  Station.AddPicture(QStringLiteral("202612010830001_2.jpg"), "two");
  Station.Server().Execute(QStringLiteral("CREATE TRIGGER refuse_paths BEFORE UPDATE ON TAB_VELMORA_MANAGER "
                                          "BEGIN SELECT RAISE(ABORT, 'paths refused'); END"));
  EXPECT_THROW(Station.Upload(kComputer), Exception);
  EXPECT_EQ(Station.Boxes, QStringList());
  EXPECT_EQ(Station.Pictures().size(), 2);
  EXPECT_TRUE(Tree(PictureBackupFolder().chopped(1)).isEmpty());
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));

  Station.Server().Execute(QStringLiteral("DROP TRIGGER refuse_paths"));
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 0, 0)});
  EXPECT_EQ(Station.Pictures(), QStringList());
  EXPECT_EQ(Tree(PictureBackupFolder().chopped(1)).size(), 2);
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261201/510101/202612010830001_2.jpg"))), "two");
}

// A file that fails after its folder was entered leaves the connection there; the next
// file still lands where its path says. Its partner, sent, keeps its record's paths empty
// and stays, so that the pair goes again together.
TEST_P(UploadToVsftpd, AFileFailingHalfWayMovesNeitherTheNextOneNorItsPartner) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddWeighing(QStringLiteral("202701150830002"));
  // A folder in the way of the second picture of the first weighing makes its STOR fail.
  const QString blocked = Remote(QStringLiteral("TruckPicture/202612/20261201/510101/202612010830001_2.jpg"));
  ASSERT_TRUE(QDir().mkpath(blocked));
  // Made here, as root: the server's own user must still be able to write in them.
  for (const char *dir : {"TruckPicture", "TruckPicture/202612", "TruckPicture/202612/20261201",
                          "TruckPicture/202612/20261201/510101"})
    QFile::setPermissions(Remote(QLatin1String(dir)), QFileDevice::Permissions(0x7777));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "a1");
  Station.AddPicture(QStringLiteral("202612010830001_2.jpg"), "a2");
  Station.AddPicture(QStringLiteral("202701150830002_1.jpg"), "b1");
  Station.AddPicture(QStringLiteral("202701150830002_2.jpg"), "b2");
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(4, 2, 0)});
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202701/20270115/510101/202701150830002_1.jpg"))), "b1");
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202701/20270115/510101/202701150830002_2.jpg"))), "b2");
  EXPECT_EQ(Station.Pictures(), (QStringList{QStringLiteral("202612010830001_1.jpg"), QStringLiteral("202612010830001_2.jpg")}));
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 2), QStringLiteral("<null>"));

  ASSERT_TRUE(QDir(blocked).removeRecursively());
  Station.Boxes.clear();
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 0, 0)});
  EXPECT_EQ(Station.Pictures(), QStringList());
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261201/510101/202612010830001_2.jpg"))), "a2");
  EXPECT_NE(Station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
}

TEST_P(UploadToVsftpd, WithoutASiteCodeThePicturesLieInTheDayFolder) {
  Station.SetSiteCode(QString());
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddWeighing(QStringLiteral("202612020830002"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "a1");
  Station.AddPicture(QStringLiteral("202612020830002_1.jpg"), "b1");
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 0, 0)});
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261201/202612010830001_1.jpg"))), "a1");
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261202/202612020830002_1.jpg"))), "b1");
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612020830002"), 1),
            QStringLiteral("PC7\\TruckPicture\\202612\\20261202\\\\202612020830002_1.jpg"));
}

// More keys than one statement takes: the selection is split and still finds every record.
TEST_P(UploadToVsftpd, ALongKeyListIsSelectedInParts) {
  for (int i = 0; i < 700; ++i) {
    const QString key = QStringLiteral("20261201%1").arg(i, 7, 10, QLatin1Char('0'));
    if (i % 2 == 0) Station.AddWeighing(key);
    Station.AddPicture(key + QStringLiteral("_1.jpg"), "x");
  }
  Station.Upload(QStringLiteral("没有这台"));  // unconnected: selected pictures fail and stay
  EXPECT_EQ(Station.Boxes, QStringList{Summary(700, 350, 350)});
  EXPECT_EQ(Station.Pictures().size(), 350);
}

// The selection reads the window's pending key list, which the scan rebuilt: every picture's
// key quoted, a quote inside doubled, each key once; no file that is no picture, no picture
// of a hidden folder.
TEST_P(UploadToVsftpd, TheSelectionReadsTheWindowsPendingKeyList) {
  const QString quoted = QStringLiteral("2026120108'0002");
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddWeighing(quoted);
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "a");
  Station.AddPicture(QStringLiteral("202612010830001_2.jpg"), "b");
  Station.AddPicture(quoted + QStringLiteral("_2.jpg"), "c", QStringLiteral("sub"));
  Station.AddPicture(QStringLiteral("plain_1.jpg"), "d", QStringLiteral(".hidden"));
  Station.AddPicture(QStringLiteral("notes.txt"), "e");
  Station.PendingKeys = QStringLiteral(",'left over from an earlier scan'");
  Station.Upload(kComputer);
  EXPECT_EQ(Station.PendingKeys, QStringLiteral(",'202612010830001','202612010830001','2026120108''0002'"));
  EXPECT_TRUE(Station.cdstemp.CommandText().contains(QStringLiteral("a.GUID in ('202612010830001','2026120108''0002')")))
      << Station.cdstemp.CommandText().toStdString();
  EXPECT_EQ(Station.Boxes, QStringList{Summary(3, 0, 0)});
  EXPECT_EQ(Station.PathOf(quoted, 2), QStringLiteral("PC7\\TruckPicture\\202612\\20261201\\510101\\2026120108'0002_2.jpg"));
  EXPECT_EQ(ReadAll(Remote(QStringLiteral("TruckPicture/202612/20261201/510101/2026120108'0002_2.jpg"))), "c");
  EXPECT_EQ(Station.Pictures(), (QStringList{QStringLiteral(".hidden/plain_1.jpg"), QStringLiteral("notes.txt")}));
}

// A backup folder that takes nothing (here a file stands in its place): the pictures are sent
// and recorded, stay in the picture folder, and the summary says so on a line of its own.
// The next run finds their paths recorded and moves them, without sending them again; a
// picture whose record names another file is still invalid.
TEST_P(UploadToVsftpd, APictureWhoseBackupFailedIsMovedByTheNextRunNotDeleted) {
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "one");
  Station.AddPicture(QStringLiteral("202612010830001_2.jpg"), "two", QStringLiteral("sub"));
  const QString blocker = PictureBackupFolder().chopped(1);
  QDir(blocker).removeRecursively();
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(2, 0, 0) + NotBackedUp(2)});
  EXPECT_EQ(Station.Pictures(), (QStringList{QStringLiteral("202612010830001_1.jpg"), QStringLiteral("sub/202612010830001_2.jpg")}));
  const QString folder = QStringLiteral("PC7\\TruckPicture\\202612\\20261201\\510101\\");
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), folder + QStringLiteral("202612010830001_1.jpg"));
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 2), folder + QStringLiteral("202612010830001_2.jpg"));
  EXPECT_EQ(Tree(Peer.LocalPath(Base)).size(), 2);

  ASSERT_TRUE(QFile::remove(blocker));
  ASSERT_TRUE(QDir(Peer.LocalPath(Base + QStringLiteral("/TruckPicture"))).removeRecursively());
  Station.AddWeighing(QStringLiteral("202612010830003"), folder + QStringLiteral("202612010830004_1.jpg"));
  Station.AddPicture(QStringLiteral("202612010830003_1.jpg"), "not the one recorded");
  Station.Boxes.clear();
  Station.Upload(kComputer);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(3, 0, 1)});
  EXPECT_EQ(Station.Pictures(), QStringList());
  EXPECT_EQ(ReadAll(Backup(QStringLiteral("202612/20261201/510101/202612010830001_1.jpg"))), "one");
  EXPECT_EQ(ReadAll(Backup(QStringLiteral("202612/20261201/510101/202612010830001_2.jpg"))), "two");
  EXPECT_EQ(Tree(PictureBackupFolder().chopped(1)).size(), 2);
  EXPECT_TRUE(Tree(Peer.LocalPath(Base)).isEmpty());
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), folder + QStringLiteral("202612010830001_1.jpg"));
}

// The reply time-out as the upload reads it from velmora.ini: a positive whole number of
// seconds, else 60.
TEST_P(UploadToVsftpd, TheReplyTimeOutComesFromTheStationSettings) {
  const struct {
    const char *Value;
    int Seconds;
  } cases[] = {{nullptr, 60}, {"7", 7}, {"0", 60}, {"-5", 60}, {"abc", 60}, {"2.5", 60}};
  TIdFTP ftp;
  Station.Window.IdFTP1 = &ftp;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "missing");
    if (c.Value) Station.SetUploadSetting(QStringLiteral("ReplyTimeout"), QLatin1String(c.Value));
    Station.AddWeighing(QStringLiteral("202612010830001"));
    Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "one");
    ftp.SetReplyTimeout(0);
    Station.Boxes.clear();
    Station.Upload(kComputer);
    EXPECT_EQ(Station.Boxes, QStringList{Summary(1, 0, 0)});
    EXPECT_EQ(ftp.ReplyTimeout(), c.Seconds);
    Station.Server().Execute(QStringLiteral("delete from TAB_VELMORA_MANAGER"));
  }
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, UploadToVsftpd, testing::Values("vsftpd"),
                         [](const auto &info) { return std::string(info.param); });

class UploadToPyftpdlib : public Upload {};

// A server that keeps a stored file short: Put reports success, SIZE tells the truth.
TEST_P(UploadToPyftpdlib, AStoredFileCutShortCountsAsFailed) {
  Station.AddPictureComputer(QStringLiteral("截短"), QStringLiteral("PC8"), Peer, Base, TUploadStation::kPhrase,
                             ReadPeerEnv(QStringLiteral("pyftpdlib")).value(QStringLiteral("VELMORA_PYFTPD_TRUNCATE_USER")));
  Station.AddWeighing(QStringLiteral("202612010830001"));
  Station.AddPicture(QStringLiteral("202612010830001_1.jpg"), PictureBytes(25000, 3));
  Station.Upload(QStringLiteral("截短"));
  EXPECT_EQ(Station.Boxes, QStringList{Summary(1, 1, 0)});
  EXPECT_EQ(Station.Pictures(), QStringList{QStringLiteral("202612010830001_1.jpg")});
  EXPECT_EQ(Station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
  EXPECT_TRUE(Tree(PictureBackupFolder().chopped(1)).isEmpty());
}

// The server goes down after the third stored file, in the middle of a pair or between two:
// the files not sent stay, and so does the partner of a picture that did not get through;
// nothing is lost, and once the server is back the next run sends the rest.
TEST_P(UploadToPyftpdlib, AServerStoppedInTheMiddleLosesNothing) {
  QTemporaryDir root;
  int port = 0;
  QStringList keys;
  for (int i = 1; i <= 4; ++i) {
    keys << QStringLiteral("2026120108300%1").arg(i);
    Station.AddWeighing(keys.back());
    for (int channel : {1, 2})
      Station.AddPicture(keys.back() + QStringLiteral("_%1.jpg").arg(channel), PictureBytes(10000, 10 * i + channel));
  }
  {
    TOwnFtpServer server(Peer, {QStringLiteral("--stop-after"), QStringLiteral("3")}, root.path(),
                         RestartablePort());  // started again on its port below
    port = server.Peer().Port;
    Station.AddPictureComputer(QStringLiteral("会停的"), QStringLiteral("PC9"), server.Peer(), QStringLiteral("/"));
    Station.Upload(QStringLiteral("会停的"));
    EXPECT_TRUE(server.WaitForEnd(10000));
  }
  // At most the first pair got through whole; every record has both paths or none.
  int complete = 0;
  for (const QString &key : keys) {
    SCOPED_TRACE(key.toStdString());
    const bool first = Station.PathOf(key, 1) != QStringLiteral("<null>");
    EXPECT_EQ(first, Station.PathOf(key, 2) != QStringLiteral("<null>"));
    complete += first;
  }
  EXPECT_LE(complete, 1);
  EXPECT_EQ(Station.Boxes, QStringList{Summary(8, 8 - 2 * complete, 0)});
  EXPECT_EQ(Station.Pictures().size(), 8 - 2 * complete);

  TOwnFtpServer again(Peer, {}, root.path(), port);
  Station.Boxes.clear();
  Station.Upload(QStringLiteral("会停的"));
  EXPECT_EQ(Station.Boxes, QStringList{Summary(8 - 2 * complete, 0, 0)});
  EXPECT_EQ(Station.Pictures(), QStringList());
  for (int i = 1; i <= 4; ++i)
    for (int channel : {1, 2}) {
      SCOPED_TRACE(i * 10 + channel);
      const QString name = keys[i - 1] + QStringLiteral("_%1.jpg").arg(channel);
      EXPECT_EQ(ReadAll(root.filePath(QStringLiteral("TruckPicture/202612/20261201/510101/") + name)),
                PictureBytes(10000, 10 * i + channel));
      EXPECT_EQ(ReadAll(Backup(QStringLiteral("202612/20261201/510101/") + name)), PictureBytes(10000, 10 * i + channel));
      EXPECT_NE(Station.PathOf(keys[i - 1], channel), QStringLiteral("<null>"));
    }
}

INSTANTIATE_TEST_SUITE_P(Pyftpdlib, UploadToPyftpdlib, testing::Values("pyftpdlib"),
                         [](const auto &info) { return std::string(info.param); });

// A picture server that logs in and never answers CWD: the run ends after the reply time-out
// as a failed connection, and the pictures and their records are left as they were.
TFtpPeer SilentPeer(const TSilentFtpServer &silent) {
  TFtpPeer peer;
  peer.Host = QStringLiteral("127.0.0.1");
  peer.Port = silent.Port();
  peer.User = QStringLiteral("velmora");
  peer.Password = QStringLiteral("secret");
  return peer;
}

TEST(UploadToASilentServer, TheRunEndsAsAFailedConnectionAndKeepsThePictures) {
  TSilentFtpServer silent;
  TUploadStation station;
  station.SetUploadSetting(QStringLiteral("ReplyTimeout"), QStringLiteral("1"));
  station.AddPictureComputer(kComputer, QStringLiteral("PC7"), SilentPeer(silent), QStringLiteral("/pictures"));
  station.AddWeighing(QStringLiteral("202612010830001"));
  station.AddPicture(QStringLiteral("202612010830001_1.jpg"), "one");
  station.AddPicture(QStringLiteral("202612010830001_2.jpg"), "two");
  station.Upload(kComputer);
  EXPECT_EQ(station.Boxes, QStringList{kConnectFailed});
  EXPECT_EQ(station.Pictures(), (QStringList{QStringLiteral("202612010830001_1.jpg"), QStringLiteral("202612010830001_2.jpg")}));
  EXPECT_EQ(station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
  EXPECT_TRUE(Tree(PictureBackupFolder().chopped(1)).isEmpty());
  EXPECT_EQ(silent.Commands().count(QStringLiteral("CWD")), 1) << silent.Commands().join(QLatin1Char(' ')).toStdString();
}

// A server that falls silent after the base directory: the first picture waits out the reply
// time-out and the connection is dropped; the others fail at once, without a wait of their own.
// Every picture stays, no path is recorded.
TEST(UploadToASilentServer, AServerFallingSilentPartWayFailsTheRestAtOnce) {
  TSilentFtpServer silent(1);
  TUploadStation station;
  station.SetUploadSetting(QStringLiteral("ReplyTimeout"), QStringLiteral("1"));
  station.AddPictureComputer(kComputer, QStringLiteral("PC7"), SilentPeer(silent), QStringLiteral("/pictures"));
  for (const char *key : {"202612010830001", "202612020830002"}) {
    station.AddWeighing(QLatin1String(key));
    for (int channel : {1, 2}) station.AddPicture(QLatin1String(key) + QStringLiteral("_%1.jpg").arg(channel), "p");
  }
  station.Upload(kComputer);
  EXPECT_EQ(station.Boxes, QStringList{Summary(4, 4, 0)});
  EXPECT_EQ(station.Pictures().size(), 4);
  EXPECT_EQ(station.PathOf(QStringLiteral("202612010830001"), 1), QStringLiteral("<null>"));
  EXPECT_EQ(station.PathOf(QStringLiteral("202612020830002"), 2), QStringLiteral("<null>"));
  EXPECT_TRUE(Tree(PictureBackupFolder().chopped(1)).isEmpty());
  EXPECT_EQ(silent.Commands().count(QStringLiteral("CWD")), 2) << silent.Commands().join(QLatin1Char(' ')).toStdString();
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
