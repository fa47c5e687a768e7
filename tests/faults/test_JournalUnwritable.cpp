// A post that cannot be journalled (the journal on a read-only file, the station folder on a
// full disk) is refused with the reason and the folder: the record stays in entry, nothing
// of it reaches the server or stays in memory as pending, its pictures are gone, and once
// the disk takes writes again the same record is saved once.

#include "faults/TFaultStation.h"

#include "devices/video/TCameraSimProcess.h"

#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString kRefused = QStringLiteral("称重记录无法写入本机称重日志，没有保存，仍在录入中。请检查站点文件夹 ");

QString Refusal(const QString &folder) { return QStringLiteral("error: ") + kRefused + folder; }

// Everything of a scripted weighing up to the click, and what the entry shows after it.
QString WeighAndShow(const QString &answer) {
  return WeighingScript(QStringLiteral("粤A60000"), 15000, answer) +
         QStringLiteral("show frm_calWeightInput.DBLookupComboboxEh3\nshow frm_calWeightInput.DBNumberEditEh1\n");
}

class JournalUnwritableTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
  QTemporaryDir Config;
};

TEST_F(JournalUnwritableTest, AReadOnlyJournalRefusesThePostAndLeavesNoPicture) {
  TFaultStation station(TScriptBackend::Sqlite);
  TCameraSimProcess camera;
  ASSERT_TRUE(camera.IsRunning());
  station.UseCamera(camera);
  // The window makes its journal; then the file becomes one nobody may write, root included.
  station.Run(QStringLiteral("exec frm_calWeightInput111\nquit\n"));
  const QString journal = QDir(station.Path()).filePath(QStringLiteral("WeighingJournal.db"));
  ASSERT_TRUE(QFile::exists(journal));
  const QByteArray path = QFile::encodeName(journal);
  bool mounted = false;
  if (geteuid() == 0) {
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
    mounted = true;
    ASSERT_EQ(::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  } else {
    ASSERT_TRUE(QFile::setPermissions(journal, QFileDevice::ReadOwner));
  }

  TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\nclick frm_calWeightInput.rg2:1\nwait 1000\n") +
                                      WeighAndShow(QStringLiteral("Yes")) + QStringLiteral("quit\n"));
  const bool finished = host.Finish(60000);
  if (mounted) ::umount2(path.constData(), MNT_DETACH);
  EXPECT_TRUE(finished) << host.Output().toStdString();
  EXPECT_EQ(host.Count(Refusal(station.Path())), 1) << host.Output().toStdString();
  EXPECT_EQ(host.Count(kSaveAsked), 0) << host.Output().toStdString();
  // Still being entered, the operator's values in place.
  EXPECT_EQ(host.Count(QStringLiteral("show: frm_calWeightInput.DBLookupComboboxEh3 | 粤A60000 | enabled=yes | "
                                      "visible=yes | readonly=no")),
            1)
      << host.Output().toStdString();
  EXPECT_TRUE(station.Weighings().isEmpty());
  const QStringList left =
      QDir(QDir(station.Path()).filePath(QStringLiteral("TruckPicture/UNPUT"))).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
  std::cout << "[ figures ] read-only journal: the post refused, " << station.Weighings().size()
            << " records on the server, " << left.size() << " pictures left behind\n";
}

TEST_F(JournalUnwritableTest, AFullDiskRefusesThePostAndTheSameRecordIsSavedOnceThereIsRoom) {
  // The station folder on a small disk of its own (a tmpfs where the test may mount one), the
  // database on PostgreSQL.
  QTemporaryDir disk;
  ASSERT_TRUE(disk.isValid());
  const QByteArray diskPath = QFile::encodeName(disk.path());
  const bool mounted = geteuid() == 0 && ::mount("tmpfs", diskPath.constData(), "tmpfs", 0, "size=2m") == 0;
  const QByteArray tmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", diskPath);
  std::optional<TFaultStation> station;
  station.emplace(TScriptBackend::Postgres);
  qputenv("TMPDIR", tmp);
  if (tmp.isEmpty()) qunsetenv("TMPDIR");
  ASSERT_TRUE(station->Path().startsWith(disk.path()));

  TFaultHost host(station->Path(), QStringLiteral("exec frm_calWeightInput111\nwait 3000\n") +
                                       WeighAndShow(QStringLiteral("Yes")) +
                                       QStringLiteral("wait 5000\nanswer Yes\nclick frm_calWeightInput.btnSave\nquit\n"));
  ASSERT_TRUE(host.WaitFor(QStringLiteral("open: frm_calWeightInput"))) << host.Output().toStdString();
  const QString fillerName = QDir(station->Path()).filePath(QStringLiteral("filler"));
  QFile filler(fillerName);
  if (mounted) {
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
    }
    filler.close();
  } else {
    // No mount here: a folder that takes no new file stands in for the full disk.
    ASSERT_TRUE(QFile::setPermissions(station->Path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  ASSERT_TRUE(host.WaitFor(Refusal(station->Path()))) << host.Output().toStdString();
  if (mounted)
    filler.remove();
  else
    QFile::setPermissions(station->Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();

  EXPECT_EQ(host.Count(QStringLiteral("show: frm_calWeightInput.DBLookupComboboxEh3 | 粤A60000 | enabled=yes | "
                                      "visible=yes | readonly=no")),
            1)
      << host.Output().toStdString();
  // Asked once: after the room came back, for the record as it had stayed in entry.
  EXPECT_EQ(host.Count(kSaveAsked + QStringLiteral(" | Yes")), 1) << host.Output().toStdString();
  const QStringList rows =
      station->Query(QStringLiteral("select TRUCK_NUMBER, REAL_WEIGHT, WEIGHT from TAB_VELMORA_MANAGER"));
  EXPECT_EQ(rows, QStringList{QStringLiteral("粤A60000\t15000\t9000")}) << host.Output().toStdString();
  std::cout << "[ figures ] station folder on a full " << (mounted ? "2 MiB tmpfs" : "folder") << ": the post refused, "
            << rows.size() << " record on the server after the room came back\n";
  station.reset();
  if (mounted) ::umount2(diskPath.constData(), MNT_DETACH);
}

}  // namespace
