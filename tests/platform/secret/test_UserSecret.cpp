#include "platform/secret/UserSecret.h"

#include "platform/base/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each case with a configuration folder of its own.
class UserSecretTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  static mode_t ModeOf(const QString &path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
  }

  QTemporaryDir Config;
};

}  // namespace

TEST_F(UserSecretTest, AProtectedValueIsMarkedHoldsNoClearTextAndOpensAgain) {
  const QString clear = QStringLiteral("摄像机-pass:word=1");
  const QString stored = UserSecret::Protect(clear);
  EXPECT_TRUE(stored.startsWith(QStringLiteral("sodium:"))) << stored.toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("pass")));
  EXPECT_EQ(UserSecret::Unprotect(stored), clear);
  // A fresh nonce each time: the same password never stores as the same text.
  EXPECT_NE(UserSecret::Protect(clear), stored);
}

TEST_F(UserSecretTest, TheKeyFileIsMadeForTheUserAloneInTheConfigurationFolder) {
  EXPECT_EQ(UserSecret::KeyFolder(), Config.path() + QStringLiteral("/velmora"));
  EXPECT_FALSE(QFileInfo::exists(UserSecret::KeyFileName()));
  UserSecret::Protect(QStringLiteral("x"));
  ASSERT_TRUE(QFileInfo::exists(UserSecret::KeyFileName()));
  EXPECT_EQ(ModeOf(UserSecret::KeyFileName()), mode_t(0600));
  EXPECT_EQ(ModeOf(UserSecret::KeyFolder()), mode_t(0700));
  EXPECT_EQ(QFileInfo(UserSecret::KeyFileName()).size(), 32);
}

TEST_F(UserSecretTest, WithoutXdgConfigHomeTheFolderIsUnderHome) {
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserSecret::KeyFolder(), QDir::homePath() + QStringLiteral("/.config/velmora"));
  qputenv("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(UserSecret::KeyFolder(), QDir::homePath() + QStringLiteral("/.config/velmora"));
}

TEST_F(UserSecretTest, ClearAndEmptyValuesReadUnchanged) {
  for (const QString &value : {QString(), QStringLiteral("12345"), QStringLiteral("sodium"), QStringLiteral("密码")}) {
    SCOPED_TRACE(value.toStdString());
    EXPECT_EQ(UserSecret::Unprotect(value), value);
    EXPECT_FALSE(UserSecret::IsProtected(value));
  }
  EXPECT_EQ(UserSecret::Protect(QString()), QString());
  // Reading a clear value makes no key.
  EXPECT_FALSE(QFileInfo::exists(UserSecret::KeyFileName()));
}

TEST_F(UserSecretTest, AValueThatCannotBeOpenedFailsWithoutShowingIt) {
  const QString stored = UserSecret::Protect(QStringLiteral("topsecret"));
  QString damaged = stored;
  // A character in the middle of the cipher text (the last ones may be padding bits only).
  const qsizetype at = damaged.size() / 2;
  damaged[at] = damaged[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  const QStringList bad = {damaged, QStringLiteral("sodium:"), QStringLiteral("sodium:!!notbase64!!"),
                           QStringLiteral("sodium:") + QString::fromLatin1(QByteArray(20, 'x').toBase64())};
  for (const QString &value : bad) {
    SCOPED_TRACE(value.toStdString());
    try {
      UserSecret::Unprotect(value);
      ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
      EXPECT_FALSE(e.Message().contains(QStringLiteral("topsecret")));
      EXPECT_FALSE(e.Message().isEmpty());
    }
  }
}

// Another user's value, or one whose key file was lost and made anew.
TEST_F(UserSecretTest, AnotherKeyCannotOpenTheValue) {
  const QString stored = UserSecret::Protect(QStringLiteral("topsecret"));
  ASSERT_TRUE(QFile::remove(UserSecret::KeyFileName()));
  EXPECT_THROW(UserSecret::Unprotect(stored), Exception);
  EXPECT_FALSE(QFileInfo::exists(UserSecret::KeyFileName())) << "reading must not make a key";
  UserSecret::Protect(QStringLiteral("other"));
  EXPECT_THROW(UserSecret::Unprotect(stored), Exception);
}

namespace {

// One kind of key file the user must not be given, how it is made, and the words of the fix
// the refusal must hold.
struct TBadKeyFile {
  const char *Name;
  std::function<void(const QString &key, const QString &good)> Make;
  const char *Fix;
};

void RunCommand(const QStringList &command) {
  ASSERT_EQ(QProcess::execute(command.first(), command.mid(1)), 0) << command.join(u' ').toStdString();
}

}  // namespace

// As ssh treats a private key: only a plain file of the user's own that nobody else may
// read is used. A FIFO used to hold the window for ever; it must be refused at once.
TEST_F(UserSecretTest, AKeyFileThatIsNotTheUsersOwnPlainFileIsRefusedSayingHowToFixIt) {
  const QString stored = UserSecret::Protect(QStringLiteral("topsecret"));
  const QString key = UserSecret::KeyFileName();
  const QString good = Config.filePath(QStringLiteral("good.key"));
  ASSERT_TRUE(QFile::rename(key, good));
  std::vector<TBadKeyFile> cases = {
      {"FIFO", [](const QString &k, const QString &) { RunCommand({QStringLiteral("mkfifo"), k}); }, "rm "},
      {"folder", [](const QString &k, const QString &) { ASSERT_TRUE(QDir().mkdir(k)); }, "rm "},
      {"symbolic link", [](const QString &k, const QString &g) { ASSERT_TRUE(QFile::link(g, k)); }, "readlink -f"},
      {"dangling link", [](const QString &k, const QString &) { ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent"), k)); },
       "readlink -f"},
      {"mode 0644", [](const QString &k, const QString &g) {
         ASSERT_TRUE(QFile::copy(g, k));
         ASSERT_EQ(::chmod(QFile::encodeName(k).constData(), 0644), 0);
       }, "chmod 600 "},
      {"mode 0620", [](const QString &k, const QString &g) {
         ASSERT_TRUE(QFile::copy(g, k));
         ASSERT_EQ(::chmod(QFile::encodeName(k).constData(), 0620), 0);
       }, "chmod 600 "},
  };
  // Giving a file away takes root; as another user the ownership row cannot be made.
  if (::geteuid() == 0)
    cases.push_back({"owned by nobody", [](const QString &k, const QString &g) {
                       ASSERT_TRUE(QFile::copy(g, k));
                       ASSERT_EQ(::chmod(QFile::encodeName(k).constData(), 0600), 0);
                       RunCommand({QStringLiteral("chown"), QStringLiteral("nobody"), k});
                     }, "chown "});
  for (const TBadKeyFile &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make(key, good);
    for (const bool protect : {false, true}) {
      SCOPED_TRACE(protect ? "protecting" : "opening");
      // On a FIFO a blocking open waits for a writer: give it one after a while, so a
      // regression fails here instead of hanging the run.
      auto attempt = std::async(std::launch::async, [&] {
        try {
          if (protect) UserSecret::Protect(QStringLiteral("new"));
          else UserSecret::Unprotect(stored);
        } catch (const Exception &e) {
          return e.Message();
        }
        return QString();
      });
      if (attempt.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "still waiting on the key file after 5 s";
        const int writer = ::open(QFile::encodeName(key).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
      const QString message = attempt.get();
      EXPECT_TRUE(message.contains(key)) << message.toStdString();
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.Fix))) << message.toStdString();
      EXPECT_FALSE(message.contains(QStringLiteral("topsecret")));
    }
    // Left for the user to put right, never replaced behind their back.
    EXPECT_TRUE(QFileInfo(key).isSymLink() || QFileInfo::exists(key));
    if (QFileInfo(key).isDir() && !QFileInfo(key).isSymLink()) ASSERT_TRUE(QDir().rmdir(key));
    else ASSERT_TRUE(QFile::remove(key));
  }
  // The key itself, put back as the user's plain file, opens the value again.
  ASSERT_TRUE(QFile::rename(good, key));
  EXPECT_EQ(UserSecret::Unprotect(stored), QStringLiteral("topsecret"));
}
