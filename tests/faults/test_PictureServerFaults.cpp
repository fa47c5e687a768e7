// The picture upload under faults, through velmora-host: the FTP server killed (SIGKILL) in
// the middle of sending 100 pictures, a backup folder that cannot take the pictures (a full
// disk, or a folder nobody may write in), and a server that stops answering after login. No
// picture is lost: each is on the server under its record's path, or still in the picture
// folder for the next run, which completes; a path is recorded once per picture.

#include "faults/TFaultStation.h"

#include "peers/FtpPeer.h"
#include "peers/SilentFtpServer.h"
#include "peers/TestPeers.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString kPhrase = QStringLiteral("{0E5A4C3B-2D1F-4A6B-8C7D-9E0F1A2B3C4D}");
const QString kComputer = QStringLiteral("图片机");
const QString kFolder = QStringLiteral("TruckPicture/202612/20261201/510101/");

QStringList FilesBelow(const QString &root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(root.size() + 1);
  files.sort();
  return files;
}

QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A picture's bytes: a JPEG's marks around a pattern of its own.
QByteArray PictureBytes(int n) {
  QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
  for (int i = 0; bytes.size() < 12000; ++i) bytes += char((i * 31 + n * 7) & 0xFF);
  return bytes + QByteArray("\xFF\xD9", 2);
}

class PictureServerFaultTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    Peer = TFtpPeer::Load(QStringLiteral("pyftpdlib"));
    Station.emplace(TScriptBackend::Sqlite, QStringLiteral("postgres"),
                    QStringLiteral("[Upload]\nSettingsKey=%1\n%2").arg(kPhrase, UploadSettings));
    QFile truck(QDir(Station->Path()).filePath(QStringLiteral("TRUCK.ini")));
    ASSERT_TRUE(truck.open(QIODevice::WriteOnly));
    truck.write(QStringLiteral("[COMPUTNAME]\nNAME=%1\n").arg(kComputer).toUtf8());
  }
  void TearDown() override {
    Station.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }

  // `weighings` records without picture paths, each with its two pictures waiting.
  void AddWeighings(int weighings) {
    QStringList values;
    for (int i = 0; i < weighings; ++i) {
      Keys << QStringLiteral("2026120108%1").arg(i, 6, 10, QLatin1Char('0'));
      values << QStringLiteral("('%1', to_date('2026-12-01 08:00:00','yyyy-mm-dd hh24:mi:ss'), '广州天河站', '粤A60000')")
                    .arg(Keys.back());
    }
    Station->Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, TRUCK_NUMBER) values ") +
                 values.join(QLatin1Char(',')));
    const QString folder = QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/UNPUT"));
    QDir().mkpath(folder);
    for (int i = 0; i < weighings; ++i)
      for (int channel : {1, 2}) {
        QFile file(folder + QStringLiteral("/%1_%2.jpg").arg(Keys[i]).arg(channel));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PictureBytes(2 * i + channel));
      }
  }
  void AddPictureComputer(const TFtpPeer &server) {
    QProcess admin;
    admin.start(TFaultHost::Bin("velmora-admin"),
                {QStringLiteral("--home"), Station->Path(), QStringLiteral("picture-computer"), QStringLiteral("add"),
                 QStringLiteral("--name"), kComputer, QStringLiteral("--id"), QStringLiteral("PC9"),
                 QStringLiteral("--ftp-host"), server.Host, QStringLiteral("--ftp-user"), server.User,
                 QStringLiteral("--ftp-port"), QString::number(server.Port), QStringLiteral("--ftp-max-size"),
                 QStringLiteral("30"), QStringLiteral("--ftp-dir"), QStringLiteral("/")});
    ASSERT_TRUE(admin.waitForStarted());
    admin.write(server.Password.toUtf8() + '\n');
    admin.closeWriteChannel();
    ASSERT_TRUE(admin.waitForFinished(60000));
    ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
  }
  QString Upload = QStringLiteral("exec frm_calWeightInput111\nclick frm_calWeightInput.btn5\nquit\n");

  // Pictures whose record holds their path, and how many paths are recorded in all.
  int RecordedPaths() {
    int paths = 0;
    for (const QString &row : Station->Query(QStringLiteral("select PIC_PATH1, PIC_PATH2 from TAB_VELMORA_MANAGER")))
      for (const QString &cell : row.split(QLatin1Char('\t')))
        if (!cell.isEmpty() && cell != QLatin1String("NULL") && cell != QLatin1String("<null>")) ++paths;
    return paths;
  }
  QStringList Waiting() { return FilesBelow(QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/UNPUT"))); }
  QStringList BackedUp() { return FilesBelow(QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/BAK"))); }

  // Every picture is whole on the server, or waits whole in the picture folder.
  int Lost(const QString &root) {
    int lost = 0;
    for (int i = 0; i < Keys.size(); ++i)
      for (int channel : {1, 2}) {
        const QString name = QStringLiteral("%1_%2.jpg").arg(Keys[i]).arg(channel);
        const QByteArray bytes = PictureBytes(2 * i + channel);
        const bool onServer = ReadAll(root + QLatin1Char('/') + kFolder + name) == bytes;
        const bool waiting =
            ReadAll(QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/UNPUT/") + name)) == bytes;
        if (!onServer && !waiting) ++lost;
      }
    return lost;
  }

  QString UploadSettings;  // more lines of the [Upload] section of velmora.ini
  QTemporaryDir Config;
  TFtpPeer Peer;
  std::optional<TFaultStation> Station;
  QStringList Keys;
};

TEST_F(PictureServerFaultTest, TheServerKilledInTheMiddleOfAHundredPicturesLosesNoneAndTheNextRunCompletes) {
  AddWeighings(50);
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  int port = 0, onServerAtKill = 0;
  {
    TOwnFtpServer server(Peer, {}, root.path(), RestartablePort());  // started again on its port below
    port = server.Peer().Port;
    AddPictureComputer(server.Peer());
    TFaultHost host(Station->Path(), Upload);
    QElapsedTimer waited;
    waited.start();
    const QString remote = root.filePath(kFolder);
    while (waited.elapsed() < 60000 && QDir(remote).entryList(QDir::Files).size() < 37) QThread::msleep(2);
    onServerAtKill = int(QDir(remote).entryList(QDir::Files).size());
    ASSERT_GE(onServerAtKill, 37) << host.Output().toStdString();
    server.Stop();  // SIGKILL, in the middle of whatever it was doing
    EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
    EXPECT_EQ(host.Count(QStringLiteral("共上传100文件")), 1) << host.Output().toStdString();
  }
  const int waiting = int(Waiting().size()), recorded = RecordedPaths(), backedUp = int(BackedUp().size());
  EXPECT_EQ(Lost(root.path()), 0);
  // What was sent and recorded left the picture folder for the backup; the rest waits.
  EXPECT_EQ(recorded, backedUp);
  EXPECT_EQ(recorded + waiting, 100);
  EXPECT_GT(waiting, 0);

  TOwnFtpServer again(Peer, {}, root.path(), port);
  TFaultHost host(Station->Path(), Upload, QStringLiteral("again.txt"));
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("共上传%1文件，其中0个上传失败, 0个文件无效").arg(waiting)), 1) << host.Output().toStdString();
  EXPECT_EQ(Lost(root.path()), 0);
  EXPECT_TRUE(Waiting().isEmpty());
  EXPECT_EQ(RecordedPaths(), 100);
  EXPECT_EQ(BackedUp().size(), 100);
  EXPECT_EQ(FilesBelow(root.path()).size(), 100);
  std::cout << "[ figures ] FTP server killed after " << onServerAtKill << " of 100 pictures: " << recorded
            << " recorded, " << waiting << " left waiting, 0 lost; the next run sent " << waiting
            << ", in the end 100 on the server, 100 paths recorded, 0 lost\n";
}

// The backup folder on a small full disk (a tmpfs, where the station may mount one) or in
// a place nobody may write: the pictures reach the server and their records, every picture
// that could not be moved stays in the picture folder, and the summary says how many on a
// line of its own. Once the folder takes files again, the next run moves them there: none is
// deleted, none is sent again.
TEST_F(PictureServerFaultTest, ABackupFolderThatTakesNothingLosesNoPictureAndTheNextRunMovesThem) {
  AddWeighings(10);
  const QString backup = QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/BAK"));
  QDir(backup).removeRecursively();
  QDir().mkpath(backup);
  bool mounted = false, linked = false;
  if (geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(backup).constData(), "tmpfs", 0, "size=40k") == 0) {
    mounted = true;
    // Room for the folders and one picture, not two.
    QFile filler(backup + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
    }
    filler.close();
    filler.resize(qMax<qint64>(0, filler.size() - 16384));
  } else if (geteuid() == 0) {
    // No mount here: a folder even root cannot create entries in.
    QDir(backup).removeRecursively();
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/1"), backup));
    linked = true;
  } else {
    ASSERT_TRUE(QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  struct TUnmount {
    QString Folder;
    bool Mounted;
    ~TUnmount() {
      if (Mounted) ::umount2(QFile::encodeName(Folder).constData(), MNT_DETACH);
    }
  } unmount{backup, mounted};
  auto backedUp = [&] {
    QStringList files = BackedUp();
    files.removeAll(QStringLiteral("filler"));
    return files;
  };
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  TOwnFtpServer server(Peer, {}, root.path());
  AddPictureComputer(server.Peer());
  int waiting = 0, movedFirst = 0;
  {
    TFaultHost host(Station->Path(), Upload);
    EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
    waiting = int(Waiting().size());
    movedFirst = int(backedUp().size());
    // Whatever is in the backup is whole, and was taken out of the picture folder.
    for (const QString &name : backedUp())
      EXPECT_TRUE(ReadAll(backup + QLatin1Char('/') + name).endsWith("\xFF\xD9")) << name.toStdString();
    EXPECT_EQ(Lost(root.path()), 0);
    EXPECT_EQ(FilesBelow(root.path()).size(), 20);
    EXPECT_EQ(RecordedPaths(), 20);
    EXPECT_EQ(waiting + movedFirst, 20);
    EXPECT_GT(waiting, 0);
    // The summary line as ever, and the pictures left behind on a line of their own.
    EXPECT_EQ(host.Count(QStringLiteral("共上传20文件，其中0个上传失败, 0个文件无效\\n其中%1个文件已上传，但未能移入备份文件夹")
                             .arg(waiting)),
              1)
        << host.Output().toStdString();
  }

  // The backup folder takes files again.
  if (mounted) {
    ASSERT_TRUE(QFile::remove(backup + QStringLiteral("/filler")));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(backup).constData(), "tmpfs", MS_REMOUNT, "size=4m"), 0);
  } else if (linked) {
    ASSERT_TRUE(QFile::remove(backup));
    ASSERT_TRUE(QDir().mkpath(backup));
  } else {
    ASSERT_TRUE(QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  const QStringList sentBefore = FilesBelow(root.path());
  TFaultHost again(Station->Path(), Upload, QStringLiteral("again.txt"));
  EXPECT_TRUE(again.Finish()) << again.Output().toStdString();
  EXPECT_EQ(again.Count(QStringLiteral("共上传%1文件，其中0个上传失败, 0个文件无效 |").arg(waiting)), 1)
      << again.Output().toStdString();
  const int movedAgain = waiting - int(Waiting().size()), finallyBackedUp = int(backedUp().size());
  EXPECT_TRUE(Waiting().isEmpty());
  EXPECT_EQ(finallyBackedUp, 20);
  for (int i = 0; i < Keys.size(); ++i)
    for (int channel : {1, 2}) {
      const QString name = QStringLiteral("%1_%2.jpg").arg(Keys[i]).arg(channel);
      EXPECT_EQ(ReadAll(backup + QStringLiteral("/202612/20261201/510101/") + name), PictureBytes(2 * i + channel))
          << name.toStdString();
    }
  EXPECT_EQ(FilesBelow(root.path()), sentBefore);
  EXPECT_EQ(RecordedPaths(), 20);
  std::cout << "[ figures ] backup folder " << (mounted ? "on a full 40 KiB tmpfs" : "that cannot be written")
            << ": 20 pictures on the server, 20 paths recorded, " << movedFirst << " backed up, " << waiting
            << " kept in the picture folder; the next run moved " << movedAgain << " of them, in the end "
            << finallyBackedUp << " backed up, " << Lost(root.path()) << " lost\n";
}

// A picture server that logs in and then never answers CWD: with a reply time-out of two
// seconds in velmora.ini the run ends as a failed connection and the host goes on to quit;
// the pictures are kept and no path is recorded.
class SilentPictureServerTest : public PictureServerFaultTest {
protected:
  SilentPictureServerTest() { UploadSettings = QStringLiteral("ReplyTimeout=2\n"); }
};

TEST_F(SilentPictureServerTest, TheRunEndsAsAFailedConnectionAndThePicturesAreKept) {
  AddWeighings(3);
  TSilentFtpServer silent;
  TFtpPeer peer;
  peer.Host = QStringLiteral("127.0.0.1");
  peer.Port = silent.Port();
  peer.User = QStringLiteral("velmora");
  peer.Password = QStringLiteral("secret");
  AddPictureComputer(peer);
  TFaultHost host(Station->Path(), Upload);
  EXPECT_TRUE(host.Finish(60000)) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("链接图片服务器失败,上传终止,请选择其他图片服务器。")), 1) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("共上传")), 0) << host.Output().toStdString();
  EXPECT_EQ(Waiting().size(), 6);
  EXPECT_EQ(RecordedPaths(), 0);
  EXPECT_TRUE(BackedUp().isEmpty());
  EXPECT_EQ(silent.Commands().count(QStringLiteral("CWD")), 1) << silent.Commands().join(QLatin1Char(' ')).toStdString();
}

}  // namespace
