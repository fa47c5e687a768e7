#include "platform/secret/UserSecret.h"

#include "platform/base/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
