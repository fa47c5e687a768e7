/*
 * Checks the warnings about settings files whose secrets other users can read. Each test writes
 * files with a chosen text and mode into a temporary station folder, then compares what
 * ExposedSecrets returns for one path or for the whole folder. An empty result means there is
 * nothing to warn about. XDG_CONFIG_HOME points to a second temporary folder, where UserSecret
 * keeps its key file, so protecting a password here leaves the user's own key alone.
 */
#include "platform/secret/ExposedSecrets.h"

#include "platform/secret/UserSecret.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

namespace {

class ExposedSecretsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Station.isValid());
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
  }
  // The environment belongs to the whole process: left set, it would point later tests to a
  // deleted folder.
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  QString Write(const char *name, const QByteArray &bytes, mode_t mode) const {
    const QString path = Station.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // Set explicitly because the mode of a new file depends on the umask, and truncating an
    // existing file keeps its old mode.
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
  }

  QTemporaryDir Station, Config;
};

}  // namespace

// The host said nothing about a camera password others could read, and the admin named only
// the database password and the settings key: every secret the file holds is named now.
TEST_F(ExposedSecretsTest, EverySecretOfAFileOthersCanReadIsNamedWithTheChmodThatFixesIt) {
  // The file name decides which keys count as secrets, and an empty password is none. In the third
  // case SettingsKey stands before the camera password in the file but is expected after it, so
  // the order is not the file's.
  const struct {
    const char *Name;
    const char *File;
    QByteArray Text;
    mode_t Mode;
    std::vector<const char *> Named;  // empty: no warning
  } cases[] = {
      {"camera password, world-readable", "velmora.ini", "[Camera]\nPassword=cam-1\n", 0644, {"[Camera] Password"}},
      {"camera password, group-readable", "velmora.ini", "[Camera]\nPassword=cam-1\n", 0640, {"[Camera] Password"}},
      {"all three, in the order of the settings", "velmora.ini",
       "[Database]\nURL=sqlite:x.db\nPassword=db-1\n[Upload]\nSettingsKey={K}\n[Camera]\nPassword=cam-1\n", 0644,
       {"[Database] Password", "[Camera] Password", "[Upload] SettingsKey"}},
      {"private file", "velmora.ini", "[Camera]\nPassword=cam-1\n", 0600, {}},
      {"no secret", "velmora.ini", "[Database]\nURL=sqlite:x.db\nUser=velmora\n[Camera]\nPassword=\n", 0644, {}},
      {"clear camera password of an older TRUCK.ini", "TRUCK.ini", "[VELMORA]\nIP=1.2.3.4\nPASSWORD=old-clear\n", 0644,
       {"[VELMORA] PASSWORD"}},
      {"the same key in another file is no secret", "other.ini", "[Camera]\nPassword=cam-1\n", 0644, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = Write(c.File, c.Text, c.Mode);
    const QString warning = ExposedSecrets::Warning(path);
    QStringList named;
    for (const char *n : c.Named) named << QString::fromUtf8(n);
    if (named.isEmpty()) {
      EXPECT_EQ(warning.toStdString(), "");
    } else {
      // Both arguments go in with one arg call, so a percent sign in the path is not taken for a
      // place marker. The path appears twice, the second time inside the command.
      EXPECT_EQ(warning.toStdString(), QStringLiteral("警告：%1 含有 %2，但其他用户也能读取它（请执行 chmod 600 %1）")
                                           .arg(path, named.join(QStringLiteral("、")))
                                           .toStdString());
      EXPECT_FALSE(warning.contains(QStringLiteral("cam-1")));
    }
    QFile::remove(path);
  }
}

TEST_F(ExposedSecretsTest, AProtectedCameraPasswordGivesNothingAwayAndTheStationsFilesAreBothChecked) {
  Write("TRUCK.ini", "[VELMORA]\nPASSWORD=" + UserSecret::Protect(QStringLiteral("cam-2")).toLatin1() + "\n", 0644);
  EXPECT_EQ(ExposedSecrets::StationWarnings(Station.path()), QStringList());
  Write("TRUCK.ini", "[VELMORA]\nPASSWORD=cam-2\n", 0644);
  // Mode 0604 shuts out the group but lets others read, which is enough for a warning.
  Write("velmora.ini", "[Database]\nPassword=db\n", 0604);
  const QStringList warnings = ExposedSecrets::StationWarnings(Station.path());
  ASSERT_EQ(warnings.size(), 2);
  // velmora.ini comes first although it was written last.
  EXPECT_TRUE(warnings[0].contains(Station.filePath(QStringLiteral("velmora.ini"))));
  EXPECT_TRUE(warnings[1].contains(Station.filePath(QStringLiteral("TRUCK.ini"))));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_EQ(ExposedSecrets::StationWarnings(Station.filePath(QStringLiteral("none"))), QStringList());
}
