// The picture upload under faults, through velmora-host: the FTP server killed (SIGKILL) in
// the middle of sending 100 pictures, and a backup folder that cannot take the pictures (a
// full disk, or a folder nobody may write in). No picture is lost: each is on the server
// under its record's path, or still in the picture folder for the next run, which
// completes; a path is recorded once per picture.

#include "faults/TFaultStation.h"

#include "peers/FtpPeer.h"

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
                    QStringLiteral("[Upload]\nSettingsKey=%1\n").arg(kPhrase));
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
    TOwnFtpServer server(Peer, {}, root.path());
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
// a place nobody may write: the pictures reach the server and their records, and every
// picture that could not be moved stays in the picture folder.
TEST_F(PictureServerFaultTest, ABackupFolderThatTakesNothingLosesNoPicture) {
  AddWeighings(10);
  const QString backup = QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/BAK"));
  QDir(backup).removeRecursively();
  QDir().mkpath(backup);
  bool mounted = false;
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
  } else {
    ASSERT_TRUE(QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  TOwnFtpServer server(Peer, {}, root.path());
  AddPictureComputer(server.Peer());
  TFaultHost host(Station->Path(), Upload);
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  const int waiting = int(Waiting().size()), onServer = int(FilesBelow(root.path()).size());
  const int recorded = RecordedPaths();
  QStringList backedUp = mounted ? BackedUp() : QStringList();
  backedUp.removeAll(QStringLiteral("filler"));
  // Whatever is in the backup is whole, and was taken out of the picture folder.
  for (const QString &name : backedUp)
    EXPECT_TRUE(ReadAll(backup + QLatin1Char('/') + name).endsWith("\xFF\xD9"))
        << name.toStdString();
  if (mounted) ::umount2(QFile::encodeName(backup).constData(), MNT_DETACH);
  EXPECT_EQ(Lost(root.path()), 0);
  EXPECT_EQ(onServer, 20);
  EXPECT_EQ(recorded, 20);
  EXPECT_EQ(waiting + int(backedUp.size()), 20);
  std::cout << "[ figures ] backup folder " << (mounted ? "on a full 40 KiB tmpfs" : "that cannot be written") << ": "
            << onServer << " pictures on the server, " << recorded << " paths recorded, " << backedUp.size()
            << " backed up, " << waiting << " kept in the picture folder, " << Lost(root.path()) << " lost\n";
}

}  // namespace
