#include "platform/server/TRemoteServerFactory.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/server/MaskDatabasePassword.h"
#include "platform/server/TPostgresServer.h"
#include "platform/server/TSqliteServer.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

std::unique_ptr<TSqlServer> TRemoteServerFactory::Open(const TConnectionSettings &settings,
                                                       const QString &baseFolder) {
  const QString url = settings.Url.trimmed();
  // What the messages show of it: a password typed into the address stays hidden, and a
  // damaged settings line is cut to a readable length.
  constexpr qsizetype kShownLength = 300;
  const QString shown = TIniFile::ForMessage(MaskDatabasePassword(url), kShownLength);
  if (url.startsWith(QLatin1StringView("sqlite:"), Qt::CaseInsensitive)) {
    const QString path = url.mid(7);
    if (path.isEmpty()) throw Exception(QStringLiteral("数据库地址 %1 缺少文件名").arg(shown));
    const QString file = QDir(baseFolder).absoluteFilePath(path);
    if (!settings.CreateDatabase && !QFileInfo::exists(file))
      throw Exception(QStringLiteral("数据库文件 %1 不存在：请先执行 velmora-admin init 创建数据库")
                          .arg(TIniFile::ForMessage(file, kShownLength)));
    auto server = std::make_unique<TSqliteServer>(file);
    server->SetTimeZone(settings.TimeZone);
    return server;
  }
  if (url.startsWith(QLatin1StringView("postgresql://"), Qt::CaseInsensitive) ||
      url.startsWith(QLatin1StringView("postgres://"), Qt::CaseInsensitive)) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
      throw Exception(QStringLiteral("无法识别的数据库地址 %1").arg(shown));
    // A login inside the URL would travel wherever the URL is shown.
    if (!parsed.userInfo().isEmpty())
      throw Exception(QStringLiteral("数据库地址中不能含登录名或密码，请写在 [Database] 的 User 和 Password 中"));
    if (!parsed.query().isEmpty())
      throw Exception(QStringLiteral("数据库地址 %1 含有不支持的参数").arg(shown));
    TPostgresServer::TParams params;
    params.Host = parsed.host();
    params.Port = parsed.port(5432);
    params.Database = parsed.path().mid(1);
    params.User = settings.User;
    params.Password = settings.Password;
    params.TimeZone = settings.TimeZone;
    if (params.Database.isEmpty() || params.Database.contains(QLatin1Char('/')))
      throw Exception(QStringLiteral("数据库地址 %1 缺少数据库名").arg(shown));
    if (params.User.isEmpty())
      throw Exception(QStringLiteral("没有数据库登录名：请在 velmora.ini 的 [Database] 中设置 User，"
                                     "或设置环境变量 VELMORA_DB_USER"));
    return std::make_unique<TPostgresServer>(params);
  }
  throw Exception(QStringLiteral("无法识别的数据库地址 %1（应为 sqlite:文件 或 postgresql://主机:端口/库名）").arg(shown));
}
