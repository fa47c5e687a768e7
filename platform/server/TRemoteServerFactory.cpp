#include "platform/server/TRemoteServerFactory.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/server/MaskDatabasePassword.h"
#include "platform/server/TPostgresServer.h"
#include "platform/server/TSqliteServer.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// Addresses and file names in messages: a damaged settings line is cut to a readable length.
constexpr qsizetype kShownLength = 300;

bool HasControl(const QString &text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

}  // namespace

TRemoteServerFactory::TAddress TRemoteServerFactory::ParseAddress(const QString &text, const QString &baseFolder) {
  const QString url = text.trimmed();
  // What the messages show of it: a password typed into the address stays hidden, and a
  // damaged settings line is cut to a readable length.
  const QString shown = TIniFile::ForMessage(MaskDatabasePassword(url), kShownLength);
  // The C libraries below would stop at a zero byte (written as it is or as %00) and open
  // another file or database than the one named.
  const QString controls = QStringLiteral("数据库地址中不能含有控制字符");
  if (HasControl(url)) throw Exception(controls);
  TAddress address;
  if (url.startsWith(QLatin1StringView("sqlite:"), Qt::CaseInsensitive)) {
    const QString path = url.mid(7);
    if (path.isEmpty()) throw Exception(QStringLiteral("数据库地址 %1 缺少文件名").arg(shown));
    address.Engine = TSqlServer::TEngine::Sqlite;
    address.File = QDir(baseFolder).absoluteFilePath(path);
    return address;
  }
  if (url.startsWith(QLatin1StringView("postgresql://"), Qt::CaseInsensitive) ||
      url.startsWith(QLatin1StringView("postgres://"), Qt::CaseInsensitive)) {
    // Several servers (a primary and its standby) are taken apart here: QUrl knows one.
    const qsizetype start = url.indexOf(QLatin1StringView("://")) + 3;
    const qsizetype mark = url.indexOf(QLatin1Char('?'), start);
    QString single = mark < 0 ? url : url.left(mark);
    if (mark >= 0) {
      // Of the parameters only the choice of the server that takes writes.
      static const QStringList kAttrs = {QStringLiteral("any"), QStringLiteral("read-write"), QStringLiteral("primary")};
      const QString query = url.mid(mark + 1), key = QStringLiteral("target_session_attrs=");
      if (!query.startsWith(key) || !kAttrs.contains(query.mid(key.size())))
        throw Exception(QStringLiteral("数据库地址 %1 含有不支持的参数").arg(shown));
      address.TargetSessionAttrs = query.mid(key.size());
    }
    const qsizetype slash = single.indexOf(QLatin1Char('/'), start);
    const QString authority = single.mid(start, slash < 0 ? -1 : slash - start);
    if (authority.contains(QLatin1Char(','))) {
      if (authority.contains(QLatin1Char('@')))
        throw Exception(QStringLiteral("数据库地址中不能含登录名或密码，请写在 [Database] 的 User 和 Password 中"));
      for (const QString &part : authority.split(QLatin1Char(','))) {
        const QUrl one(QStringLiteral("postgresql://") + part + QStringLiteral("/x"), QUrl::StrictMode);
        if (!one.isValid() || one.host().isEmpty() || !one.userInfo().isEmpty() || one.path() != QStringLiteral("/x") ||
            one.port(5432) < 1)
          throw Exception(QStringLiteral("无法识别的数据库地址 %1").arg(shown));
        address.Hosts << one.host();
        address.Ports << one.port(5432);
      }
      // A station writes: of its servers, the one that takes writes.
      if (address.TargetSessionAttrs.isEmpty()) address.TargetSessionAttrs = QStringLiteral("read-write");
      const QString first = address.Hosts.first().contains(QLatin1Char(':'))
                                ? QLatin1Char('[') + address.Hosts.first() + QLatin1Char(']')
                                : address.Hosts.first();
      single = single.left(start) + first + QLatin1Char(':') + QString::number(address.Ports.first()) +
               (slash < 0 ? QString() : single.mid(slash));
    }
    const QUrl parsed(single, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
      throw Exception(QStringLiteral("无法识别的数据库地址 %1").arg(shown));
    // A login inside the URL would travel wherever the URL is shown.
    if (!parsed.userInfo().isEmpty())
      throw Exception(QStringLiteral("数据库地址中不能含登录名或密码，请写在 [Database] 的 User 和 Password 中"));
    if (!parsed.query().isEmpty())
      throw Exception(QStringLiteral("数据库地址 %1 含有不支持的参数").arg(shown));
    address.Engine = TSqlServer::TEngine::Postgres;
    address.Host = parsed.host();
    address.Port = parsed.port(5432);
    // Port 0 is no port a server listens on; libpq would try it all the same.
    if (address.Port < 1) throw Exception(QStringLiteral("数据库地址 %1 的端口无效").arg(shown));
    address.Database = parsed.path().mid(1);
    if (HasControl(address.Host) || HasControl(address.Database)) throw Exception(controls);
    if (address.Database.isEmpty() || address.Database.contains(QLatin1Char('/')))
      throw Exception(QStringLiteral("数据库地址 %1 缺少数据库名").arg(shown));
    return address;
  }
  throw Exception(QStringLiteral("无法识别的数据库地址 %1（应为 sqlite:文件 或 postgresql://主机:端口/库名）").arg(shown));
}

std::unique_ptr<TSqlServer> TRemoteServerFactory::Open(const TConnectionSettings &settings,
                                                       const QString &baseFolder) {
  const TAddress address = ParseAddress(settings.Url, baseFolder);
  if (address.Engine == TSqlServer::TEngine::Sqlite) {
    if (!settings.CreateDatabase && !QFileInfo::exists(address.File))
      throw Exception(QStringLiteral("数据库文件 %1 不存在：请先执行 velmora-admin init 创建数据库")
                          .arg(TIniFile::ForMessage(address.File, kShownLength)));
    auto server = std::make_unique<TSqliteServer>(address.File);
    server->SetTimeZone(settings.TimeZone);
    return server;
  }
  TPostgresServer::TParams params;
  params.Host = address.Host;
  params.Port = address.Port;
  if (!address.Hosts.isEmpty()) {
    QStringList ports;
    for (int port : address.Ports) ports << QString::number(port);
    params.Host = address.Hosts.join(QLatin1Char(','));
    params.Ports = ports.join(QLatin1Char(','));
  }
  params.TargetSessionAttrs = address.TargetSessionAttrs;
  params.Database = address.Database;
  params.User = settings.User;
  params.Password = settings.Password;
  params.TimeZone = settings.TimeZone;
  if (params.User.isEmpty())
    throw Exception(QStringLiteral("没有数据库登录名：请在 velmora.ini 的 [Database] 中设置 User，"
                                   "或设置环境变量 VELMORA_DB_USER"));
  return std::make_unique<TPostgresServer>(params);
}
