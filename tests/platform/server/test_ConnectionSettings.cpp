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

TEST(RemoteServerFactory, APrimaryAndItsStandbyAreNamedInOneAddress) {
  using namespace Qt::StringLiterals;
  struct TCase {
    const char *Url;
    QStringList Hosts;
    QList<int> Ports;
    const char *Attrs;
  };
  const TCase cases[] = {
      {"postgresql://10.0.0.1:5432,10.0.0.2:5433/velmora", {u"10.0.0.1"_s, u"10.0.0.2"_s}, {5432, 5433}, "read-write"},
      {"postgresql://a.example,b.example/velmora?target_session_attrs=read-write", {u"a.example"_s, u"b.example"_s},
       {5432, 5432}, "read-write"},
      {"postgresql://a:1,b:2,c:3/velmora?target_session_attrs=any", {u"a"_s, u"b"_s, u"c"_s}, {1, 2, 3}, "any"},
      {"postgresql://[::1]:5432,b:6432/velmora", {u"::1"_s, u"b"_s}, {5432, 6432}, "read-write"},
      {"postgresql://a:5432/velmora?target_session_attrs=primary", {}, {}, "primary"},
      {"postgresql://a:5432/velmora", {}, {}, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Url);
    const auto address = TRemoteServerFactory::ParseAddress(QString::fromUtf8(c.Url), QString());
    EXPECT_EQ(address.Engine, TSqlServer::TEngine::Postgres);
    EXPECT_EQ(address.Database, QStringLiteral("velmora"));
    EXPECT_EQ(address.Hosts, c.Hosts);
    EXPECT_EQ(address.Ports, c.Ports);
    if (!c.Hosts.isEmpty()) {
      EXPECT_EQ(address.Host, c.Hosts.first());
      EXPECT_EQ(address.Port, c.Ports.first());
    }
    EXPECT_EQ(address.TargetSessionAttrs, QString::fromUtf8(c.Attrs));
  }
  for (const char *url : {"postgresql://a,,b/velmora", "postgresql://a:0,b/velmora", "postgresql://a,b/",
                          "postgresql://u:pw-never-shown@a,b/velmora", "postgresql://a,u@b/velmora",
                          "postgresql://a,b/velmora?target_session_attrs=standby",
                          "postgresql://a,b/velmora?target_session_attrs=read-write&sslmode=disable",
                          "postgresql://a,b:x/velmora"}) {
    SCOPED_TRACE(url);
    try {
      TRemoteServerFactory::ParseAddress(QString::fromUtf8(url), QString());
      ADD_FAILURE() << "read";
    } catch (const Exception &e) {
      EXPECT_FALSE(e.Message().contains(QStringLiteral("pw-never-shown")));
    }
  }
}

TEST(RemoteServerFactory, SqliteFileIsTakenFromTheStationFolderAndMadeOnlyWhenAskedFor) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  TConnectionSettings s;
  s.Url = QStringLiteral("sqlite:data/station.db");
  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("data")));
  const QString file = home.filePath(QStringLiteral("data/station.db"));
  try {
    TRemoteServerFactory::Open(s, home.path());
    ADD_FAILURE() << "opened a database that does not exist";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("数据库文件 %1 不存在：请先执行 velmora-admin init 创建数据库").arg(file));
  }
  EXPECT_FALSE(QFile::exists(file));

  s.CreateDatabase = true;
  auto server = TRemoteServerFactory::Open(s, home.path());
  ASSERT_EQ(server->Engine(), TSqlServer::TEngine::Sqlite);
  EXPECT_EQ(static_cast<TSqliteServer &>(*server).Path(), file);
  EXPECT_TRUE(QFile::exists(file));
  server.reset();
  s.CreateDatabase = false;
  EXPECT_NO_THROW(TRemoteServerFactory::Open(s, home.path()));  // now it is there
}

TEST(RemoteServerFactory, AnAddressWithAControlCharacterNeverOpensAnotherDatabase) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The C libraries would take the name up to the zero byte: "station", or "velmora".
  const QString urls[] = {QStringLiteral("sqlite:station") + QChar(0) + QStringLiteral(".db"),
                          QStringLiteral("sqlite:station\n.db"),
                          QStringLiteral("postgresql://127.0.0.1:1/velmora%00other"),
                          QStringLiteral("postgresql://127.0.0.1:1/velmora%0Aother")};
  for (const QString &url : urls) {
    SCOPED_TRACE(url.toStdString());
    TConnectionSettings s;
    s.Url = url;
    s.User = QStringLiteral("velmora");
    s.CreateDatabase = true;
    try {
      TRemoteServerFactory::Open(s, home.path());
      ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("数据库地址中不能含有控制字符"));
    }
  }
  EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(RemoteServerFactory, PortZeroIsRefusedBeforeAnyConnection) {
  for (const char *url : {"postgresql://127.0.0.1:0/velmora", "postgres://127.0.0.1:00/velmora"}) {
    SCOPED_TRACE(url);
    TConnectionSettings s;
    s.Url = QString::fromLatin1(url);
    s.User = QStringLiteral("velmora");
    try {
      TRemoteServerFactory::Open(s, QDir::currentPath());
      ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("数据库地址 %1 的端口无效").arg(s.Url));
    }
  }
}

TEST(RemoteServerFactory, AFileThatIsNoDatabaseIsNamed) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QFile text(home.filePath(QStringLiteral("velmora.db")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is a letter, not a database, and long enough to be read as a header\n");
  text.close();
  TConnectionSettings s;
  s.Url = QStringLiteral("sqlite:velmora.db");
  try {
    TRemoteServerFactory::Open(s, home.path());
    ADD_FAILURE() << "opened";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(home.filePath(QStringLiteral("velmora.db")))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("file is not a database"))) << e.Message().toStdString();
  }
}

TEST(RemoteServerFactory, FailuresOfTheFileNameItAndFailuresOfAStatementDoNot) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString file = home.filePath(QStringLiteral("velmora.db"));
  TSqliteServer holder(file);
  TSqliteServer waiting(file, 50);
  holder.Execute(QStringLiteral("CREATE TABLE T (X INTEGER)"));
  holder.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
  try {
    waiting.Execute(QStringLiteral("INSERT INTO T VALUES (1)"));
    ADD_FAILURE() << "wrote past an exclusive lock";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("数据库 %1：database is locked").arg(file));
  }
  holder.Execute(QStringLiteral("COMMIT"));
  try {
    waiting.Open(QStringLiteral("select * from NO_SUCH_TABLE"));
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("数据库中没有数据表\"NO_SUCH_TABLE\"（数据库未初始化或版本不符，请执行 velmora-admin "
                                          "init）\nno such table: NO_SUCH_TABLE"));
  }
}

TEST(ConnectionSettings, ASettingsFileThatIsNoTextStops) {
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    bool Folder;
    const char *Problem;
  } const cases[] = {
      {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00", 9), false, "它不是文本文件"},
      {"UTF-16 with its mark", QByteArray("\xff\xfe[\x00D\x00", 6), false, "它是 UTF-16 编码的，请存为 UTF-8"},
      {"UTF-16 without it", QByteArray("[\x00D\x00]\x00", 6), false, "它不是文本文件"},
      {"a folder", {}, true, "它是一个文件夹"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = home.filePath(QStringLiteral("velmora.ini"));
    if (c.Folder) {
      ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("velmora.ini")));
    } else {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.Bytes);
    }
    try {
      TConnectionSettings::Load(home.path());
      ADD_FAILURE() << "read as settings";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("无法读取站点设置文件 %1：%2").arg(file, QString::fromUtf8(c.Problem)));
    }
  }
  // GBK and UTF-8 text are settings, and so is no file at all.
  for (const QByteArray &bytes : {QByteArray("[Database]\r\nURL=sqlite:a.db\r\n; \xb9\xe3\xd6\xdd\r\n"),
                                  QByteArray("[Database]\nURL=sqlite:a.db\n; 广州\n")}) {
    QTemporaryDir home;
    QFile f(home.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    EXPECT_EQ(TConnectionSettings::Load(home.path()).Url, QStringLiteral("sqlite:a.db"));
  }
  QTemporaryDir empty;
  EXPECT_EQ(TConnectionSettings::Load(empty.path()).Url, QStringLiteral("sqlite:velmora.db"));
}
