#include "tools/admin/TInitCommand.h"

#include "evidence/EvidenceTables.h"
#include "evidence/TEvidenceSettings.h"
#include "platform/base/Exception.h"
#include "platform/base/StationFolders.h"
#include "platform/secret/StationKey.h"
#include "tools/admin/TServerSchema.h"

namespace {

// A station that writes evidence gets its id and signing key once, and its public key is
// registered with the server; a key that differs from the registered one is refused, since
// the server's records of the station would no longer verify.
void RegisterStation(TSqlServer &server, TAdminContext &context) {
  const QString id = TEvidenceSettings::EnsureStationId(context.StationFolder);
  const QString publicKey = QString::fromLatin1(StationKey::Create(id).toHex());
  // Id and key are letters, digits and '-': safe as literals.
  const TDataPacket known =
      server.Open(QStringLiteral("SELECT PUBLIC_KEY FROM %1 WHERE STATION_ID = '%2'").arg(kStationTable, id));
  if (!known.Rows.empty()) {
    if (known.Rows[0][0].toString() != publicKey)
      throw Exception(QStringLiteral("站点 %1 在服务器上登记的公钥与本机的签名密钥（%2）不符").arg(id, StationKey::KeyFileName(id)));
    return;
  }
  server.Execute(QStringLiteral("INSERT INTO %1 (STATION_ID, PUBLIC_KEY, REGISTERED_AT) VALUES ('%2', '%3', %4)")
                     .arg(kStationTable, id, publicKey,
                          server.Engine() == TSqlServer::TEngine::Sqlite ? QStringLiteral("datetime('now', 'localtime')")
                                                                         : QStringLiteral("LOCALTIMESTAMP(0)")));
  *context.Out << QStringLiteral("已登记站点 %1 的签名公钥\n").arg(id);
}

}  // namespace

QString TInitCommand::Summary() const { return QStringLiteral("创建或升级表结构（可重复执行）"); }

QString TInitCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] init\n\n"
      "创建服务器表（TAB_SITE、TAB_TRUCK_WEIGHT、TAB_VELMORA_MANAGER、TAB_Pic_Computer、\n"
      "tab_share_set）及其索引，在 PostgreSQL 上还在模式 velmora_ora 中创建函数 to_date、nvl；\n"
      "已有较旧的表结构时将其升级。表结构版本记在 VELMORA_SCHEMA_VERSION 中，再次执行不会\n"
      "改变任何内容。SQLite 数据库文件不存在时由 init 创建（其他命令都不会创建数据库文件）。\n"
      "站点的数据库（未给 --db，或用 --home / VELMORA_HOME 指明了站点文件夹）还会在站点文件夹中\n"
      "创建缺少的固定文件夹 WindowsIni、Scan、Report、TruckPicture/UNPUT、TruckPicture/BAK。\n"
      "在 PostgreSQL 上，登录名须有权在该库中创建模式和表（库的所有者即可）。\n"
      "velmora.ini 中有 [Evidence] Enabled=1 时，init 还为站点生成站点编号（写入 [Evidence] StationId）\n"
      "和签名密钥（保存在用户的密钥文件夹中，权限 0600，从不显示），并把公钥登记到 TAB_VELMORA_STATION。\n"
      "以 grant-station 授权的站点角色登录时，init 不改动表结构（须已是最新），只创建文件夹并登记站点。\n");
}

int TInitCommand::Run(const QStringList &arguments, TAdminContext &context) {
  if (!arguments.isEmpty()) {
    *context.Err << QStringLiteral("velmora-admin init: 多余的参数 %1\n").arg(arguments.join(QLatin1Char(' ')));
    return 2;
  }
  auto server = context.Connect(true);
  // A station's own login (velmora-admin grant-station) may not change the schema; on a
  // current one its init lays out the folders and registers the station.
  const bool stationLogin = server->Engine() == TSqlServer::TEngine::Postgres &&
                            !server->Open(QStringLiteral("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                                                         "AND tablename = 'velmora_schema_version' AND tableowner <> current_user"))
                                 .Rows.empty();
  if (stationLogin && TServerSchema::CurrentVersion(*server) < TServerSchema::LatestVersion())
    throw Exception(QStringLiteral("表结构须由表的所有者升级：请以所有者的登录名运行 velmora-admin init"));
  const QList<int> applied = stationLogin ? QList<int>() : TServerSchema::Migrate(*server);
  if (applied.isEmpty())
    *context.Out << QStringLiteral("表结构已是最新（版本 %1）\n").arg(TServerSchema::LatestVersion());
  for (int v : applied) *context.Out << QStringLiteral("已升级表结构到版本 %1\n").arg(v);
  // A database outside any station (--db alone) has no station folder to lay out.
  if (context.StationNamed || context.DbUrl.isEmpty()) {
    const QStringList created = CreateStationFolders(context.StationFolder);
    if (!created.isEmpty())
      *context.Out << QStringLiteral("已在站点文件夹 %1 中创建：%2\n")
                          .arg(context.StationFolder, created.join(QStringLiteral("、")));
    if (TEvidenceSettings::Load(context.StationFolder).Enabled) RegisterStation(*server, context);
  }
  return 0;
}
