#include "tools/admin/TInitCommand.h"

#include "platform/base/StationFolders.h"
#include "tools/admin/TServerSchema.h"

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
      "在 PostgreSQL 上，登录名须有权在该库中创建模式和表（库的所有者即可）。\n");
}

int TInitCommand::Run(const QStringList &arguments, TAdminContext &context) {
  if (!arguments.isEmpty()) {
    *context.Err << QStringLiteral("velmora-admin init: 多余的参数 %1\n").arg(arguments.join(QLatin1Char(' ')));
    return 2;
  }
  auto server = context.Connect(true);
  const QList<int> applied = TServerSchema::Migrate(*server);
  if (applied.isEmpty())
    *context.Out << QStringLiteral("表结构已是最新（版本 %1）\n").arg(TServerSchema::LatestVersion());
  for (int v : applied) *context.Out << QStringLiteral("已升级表结构到版本 %1\n").arg(v);
  // A database outside any station (--db alone) has no station folder to lay out.
  if (context.StationNamed || context.DbUrl.isEmpty()) {
    const QStringList created = CreateStationFolders(context.StationFolder);
    if (!created.isEmpty())
      *context.Out << QStringLiteral("已在站点文件夹 %1 中创建：%2\n")
                          .arg(context.StationFolder, created.join(QStringLiteral("、")));
  }
  return 0;
}
