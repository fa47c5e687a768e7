#include "tools/admin/TInitCommand.h"

#include "tools/admin/TServerSchema.h"

QString TInitCommand::Summary() const { return QStringLiteral("create or migrate the schema (safe to repeat)"); }

QString TInitCommand::Help() const {
  return QStringLiteral(
      "usage: velmora-admin [--db URL] [--home DIR] init\n\n"
      "Creates the server tables (TAB_SITE, TAB_TRUCK_WEIGHT, TAB_VELMORA_MANAGER,\n"
      "TAB_Pic_Computer, tab_share_set), their indexes and, on PostgreSQL, the functions\n"
      "to_date, nvl in schema velmora_ora, or brings an older schema up to date. The schema\n"
      "version is kept in VELMORA_SCHEMA_VERSION; running init again changes nothing.\n"
      "On PostgreSQL the login must be allowed to create schemas and tables in the database\n"
      "(its owner is).\n");
}

int TInitCommand::Run(const QStringList &arguments, TAdminContext &context) {
  if (!arguments.isEmpty()) {
    *context.Err << QStringLiteral("velmora-admin init: 多余的参数 %1\n").arg(arguments.join(QLatin1Char(' ')));
    return 2;
  }
  auto server = context.Connect();
  const QList<int> applied = TServerSchema::Migrate(*server);
  if (applied.isEmpty())
    *context.Out << QStringLiteral("schema is up to date (version %1)\n").arg(TServerSchema::LatestVersion());
  for (int v : applied) *context.Out << QStringLiteral("applied schema version %1\n").arg(v);
  return 0;
}
