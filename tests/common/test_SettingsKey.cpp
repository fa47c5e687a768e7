/*
 * Checks where the settings phrase comes from: the environment variable first, then velmora.ini in
 * the station folder, and an exception when neither has one. It also covers the report that others
 * can read the file, and the MD5 text made from the phrase. The fixture gives each test a fresh
 * folder and an unset variable, so the machine's own settings cannot decide a result.
 */
#include "common/SettingsKey.h"

#include "common/md5.h"
#include "platform/base/Exception.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsKeyTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FStation.isValid());
    FSaved = qgetenv(SettingsKey::kEnvironmentVariable);
    // Kept apart from the value, because a variable that is set but empty must be restored as set.
    FHadValue = qEnvironmentVariableIsSet(SettingsKey::kEnvironmentVariable);
    qunsetenv(SettingsKey::kEnvironmentVariable);
  }
  void TearDown() override {
    if (FHadValue) qputenv(SettingsKey::kEnvironmentVariable, FSaved);
    else qunsetenv(SettingsKey::kEnvironmentVariable);
  }
  void WriteIni(const QByteArray &text, QFileDevice::Permissions permissions) {
    QFile file(FStation.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // Set explicitly after writing, so the process's umask does not decide what the tests see.
    file.setPermissions(permissions);
  }

  QTemporaryDir FStation;
  QByteArray FSaved;
  bool FHadValue = false;
};

const QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// With no source the message must name both places where a phrase can be set.
TEST_F(SettingsKeyTest, NoBuiltInPhrase) {
  try {
    SettingsKey::LoadPhrase(FStation.path());
    ADD_FAILURE() << "a phrase came from nowhere";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QLatin1String("VELMORA_SETTINGS_KEY")));
    EXPECT_TRUE(e.Message().contains(QLatin1String("SettingsKey")));
  }
  // A key with no value counts as missing.
  WriteIni("[Upload]\nSettingsKey=\n", kPrivate);
  EXPECT_THROW(SettingsKey::LoadPhrase(FStation.path()), Exception);
}

TEST_F(SettingsKeyTest, EnvironmentBeforeTheStationFile) {
  // Section and key are matched in any case, and the spaces around the equals sign are not part of
  // the phrase.
  WriteIni("[upload]\nsettingskey = {FROM-FILE}\n", kPrivate);
  // Starts as the opposite of the expected answer, so the check fails if LoadPhrase does not write
  // it.
  bool exposed = true;
  EXPECT_EQ(SettingsKey::LoadPhrase(FStation.path(), &exposed), QStringLiteral("{FROM-FILE}"));
  EXPECT_FALSE(exposed);
  qputenv(SettingsKey::kEnvironmentVariable, "{FROM-ENV}");
  EXPECT_EQ(SettingsKey::LoadPhrase(FStation.path(), &exposed), QStringLiteral("{FROM-ENV}"));
}

TEST_F(SettingsKeyTest, ReportsAFileOthersCanRead) {
  WriteIni("[Upload]\nSettingsKey={X}\n", kPrivate | QFileDevice::ReadOther);
  bool exposed = false;
  SettingsKey::LoadPhrase(FStation.path(), &exposed);
  EXPECT_TRUE(exposed);
}

TEST_F(SettingsKeyTest, KeyTextIsTheMd5TextOfThePhrase) {
  const QString phrase = QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(SettingsKey::KeyText(phrase), FormatMd5Hex(ComputeMd5(phrase.toLatin1())));
  EXPECT_EQ(SettingsKey::KeyText(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

}  // namespace
