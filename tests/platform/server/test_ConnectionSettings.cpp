#include "platform/base/Exception.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/server/TSqliteServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void WriteIni(const QTemporaryDir &home, const QByteArray &text, QFileDevice::Permissions permissions) {
  QFile file(home.filePath(QStringLiteral("velmora.ini")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  file.setPermissions(permissions);
}

}  // namespace

TEST(ConnectionSettings, ReadsTheDatabaseSectionAndLetsTheEnvironmentReplaceTheLogin) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qunsetenv("VELMORA_DB_USER");
  qunsetenv("VELMORA_DB_PASSWORD");

  const TConnectionSettings none = TConnectionSettings::Load(home.path());
  EXPECT_EQ(none.Url, QStringLiteral("sqlite:velmora.db"));
  EXPECT_TRUE(none.User.isEmpty());
  EXPECT_TRUE(none.Password.isEmpty());

  WriteIni(home, "[database]\nurl = postgresql://127.0.0.1:5433/velmora\nUser=station\nPassword=s3cr\xe5\xaf\x86\n"
                 "TimeZone = Asia/Shanghai\n",
           QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const TConnectionSettings file = TConnectionSettings::Load(home.path());
  EXPECT_EQ(file.Url, QStringLiteral("postgresql://127.0.0.1:5433/velmora"));
  EXPECT_EQ(file.User, QStringLiteral("station"));
  EXPECT_EQ(file.Password, QStringLiteral("s3cr密"));
  EXPECT_FALSE(file.PasswordFileExposed);
  EXPECT_EQ(file.TimeZone, QStringLiteral("Asia/Shanghai"));
  EXPECT_TRUE(none.TimeZone.isEmpty());

  qputenv("VELMORA_DB_USER", "ci");
  qputenv("VELMORA_DB_PASSWORD", "from-env");
  const TConnectionSettings env = TConnectionSettings::Load(home.path());
  EXPECT_EQ(env.User, QStringLiteral("ci"));
  EXPECT_EQ(env.Password, QStringLiteral("from-env"));
  qunsetenv("VELMORA_DB_USER");
  qunsetenv("VELMORA_DB_PASSWORD");

  WriteIni(home, "[Database]\nPassword=x\n",
           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  EXPECT_TRUE(TConnectionSettings::Load(home.path()).PasswordFileExposed);
}

TEST(RemoteServerFactory, RefusesUrlsItCannotUseSafely) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  struct TCase {
    const char *Url;
    const char *User;
  };
  const TCase refused[] = {
      {"postgresql://admin:secret@127.0.0.1:5432/velmora", "x"},  // a login inside the URL
      {"postgresql://127.0.0.1:5432/velmora?sslmode=disable", "x"},
      {"postgresql://127.0.0.1:5432/", "x"},
      {"postgresql://127.0.0.1:5432/velmora", ""},  // no login at all: none is built in
      {"sqlite:", ""},
      {"mysql://127.0.0.1/velmora", ""},
      {"velmora.db", ""},
  };
  for (const TCase &c : refused) {
    SCOPED_TRACE(c.Url);
    TConnectionSettings s;
    s.Url = QString::fromUtf8(c.Url);
    s.User = QString::fromUtf8(c.User);
    s.Password = QStringLiteral("pw-never-shown");
    try {
      TRemoteServerFactory::Open(s, home.path());
      ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
      EXPECT_FALSE(e.Message().contains(QStringLiteral("pw-never-shown")));
    }
  }
}

TEST(RemoteServerFactory, SqliteFileIsTakenFromTheStationFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  TConnectionSettings s;
  s.Url = QStringLiteral("sqlite:data/station.db");
  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("data")));
  auto server = TRemoteServerFactory::Open(s, home.path());
  ASSERT_EQ(server->Engine(), TSqlServer::TEngine::Sqlite);
  EXPECT_EQ(static_cast<TSqliteServer &>(*server).Path(), home.filePath(QStringLiteral("data/station.db")));
  EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/station.db"))));
}
