/*
 * Sets a PostgreSQL role's rights on the system's tables to a fixed list. Run checks the argument,
 * the engine, the schema version and the role before it changes anything, then executes all REVOKE
 * and GRANT statements in one transaction. Before the commit it asks the server what the role can
 * still do to the two append-only tables, and a remaining right to change them rolls everything
 * back. A wrong number of arguments returns 2; the other refusals are thrown as exceptions.
 */
#include "tools/admin/TGrantStationCommand.h"

#include "evidence/TEvidenceVerifier.h"
#include "platform/base/Exception.h"
#include "platform/server/TUpdateResolver.h"
#include "tools/admin/TServerSchema.h"

namespace {

// Every table init makes, with what a station does on it. A table added to the schema is
// added here too, or stations cannot reach it.
struct TTableGrant {
  // Both texts go into the SQL as they stand. The table name is unquoted, so PostgreSQL folds it
  // to lower case just as it did in TServerSchema's CREATE TABLE statements; quoting it here would
  // miss the table.
  const char *Table;
  const char *Privileges;
};
const TTableGrant kTables[] = {
    {"TAB_VELMORA_MANAGER", "SELECT, INSERT, UPDATE, DELETE"},  // entry, correction, picture paths
    {"TAB_TRUCK_WEIGHT", "SELECT, INSERT, UPDATE, DELETE"},     // the truck register
    {"TAB_SITE", "SELECT"},
    {"TAB_Pic_Computer", "SELECT"},
    {"tab_share_set", "SELECT"},
    {"VELMORA_SCHEMA_VERSION", "SELECT"},
    {"TAB_VELMORA_EVIDENCE", "SELECT, INSERT"},
    {"TAB_VELMORA_STATION", "SELECT, INSERT"},  // init registers the station's public key
};

// PostgreSQL cuts a longer name to this many bytes: the grant would reach another role.
constexpr int kMaxNameBytes = 63;

}  // namespace

QString TGrantStationCommand::Summary() const { return QStringLiteral("授予站点的登录角色所需的最小权限（PostgreSQL）"); }

QString TGrantStationCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] grant-station ROLE\n\n"
      "在 PostgreSQL 上由表的所有者执行：先收回角色 ROLE 在本系统各表上的全部权限，再授予站点所需的\n"
      "权限：TAB_VELMORA_MANAGER、TAB_TRUCK_WEIGHT 的 SELECT、INSERT、UPDATE、DELETE；TAB_SITE、\n"
      "TAB_Pic_Computer、tab_share_set、VELMORA_SCHEMA_VERSION 的 SELECT；审计表 TAB_VELMORA_EVIDENCE\n"
      "和 TAB_VELMORA_STATION 只有 SELECT、INSERT（该角色不能修改、删除或清空审计记录，即使触发器\n"
      "被删除）；以及表所在模式和模式 velmora_ora 的 USAGE、其中函数的 EXECUTE 和数据库的 CONNECT。\n"
      "ROLE 是角色的确切名称（区分大小写），须已存在，不能是表的所有者或超级用户；通过其他角色或\n"
      "PUBLIC 仍能修改审计表的角色被拒绝。之后站点以该角色运行 velmora-admin init 即可登记其签名公钥。\n");
}

int TGrantStationCommand::Run(const QStringList &arguments, TAdminContext &context) {
  if (arguments.size() != 1) {
    *context.Err << QStringLiteral("用法：velmora-admin grant-station ROLE\n");
    return 2;
  }
  const QString role = arguments[0];
  // The limit counts UTF-8 bytes, not characters: 21 Chinese characters of 3 bytes make 63 and
  // pass, 22 make 66 and are refused.
  if (role.isEmpty() || role.contains(QChar(0)) || role.toUtf8().size() > kMaxNameBytes)
    throw Exception(QStringLiteral("角色名须为 1 到 %1 个字节，且不含 NUL 字符").arg(kMaxNameBytes));
  auto server = context.Connect();
  if (server->Engine() != TSqlServer::TEngine::Postgres)
    throw Exception(QStringLiteral("grant-station 只用于 PostgreSQL：SQLite 数据库没有登录角色和权限"));
  // The REVOKE below names every table at once and fails if one is missing; the evidence and
  // station tables, for instance, only come with schema version 4.
  if (TServerSchema::CurrentVersion(*server) < TServerSchema::LatestVersion())
    throw Exception(QStringLiteral("数据库尚未初始化或版本过旧，请先运行 velmora-admin init"));
  // One row with three answers: is the role a superuser, is it the login running this command,
  // does it own a table in the current schema. The name is compared as a literal, so its case must
  // match exactly.
  const TDataPacket found = server->Open(
      QStringLiteral("SELECT rolsuper, rolname = current_user, EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE "
                     "tableowner = rolname AND schemaname = current_schema()) FROM pg_catalog.pg_roles WHERE rolname = %1")
          .arg(TEvidenceVerifier::Literal(role)));
  if (found.Rows.empty()) throw Exception(QStringLiteral("服务器上没有角色 %1").arg(role));
  const auto yes = [](const QVariant &v) { return v.toBool() || v.toString() == QLatin1String("t"); };
  // An owner can grant itself back whatever is revoked, so the limits would not hold for it. The
  // login running the command is refused on the same ground.
  if (yes(found.Rows[0][1]) || yes(found.Rows[0][2]))
    throw Exception(QStringLiteral("角色 %1 是表的所有者：站点应使用另一个登录角色").arg(role));
  // PostgreSQL skips privilege checks for superusers.
  if (yes(found.Rows[0][0])) throw Exception(QStringLiteral("角色 %1 是超级用户，权限对它不起作用").arg(role));

  // GRANT and REVOKE take the role as an identifier, while the catalogue queries take it as a
  // literal; hence two forms of the same name.
  const QString grantee = TUpdateResolver::QuoteIdentifier(role);
  const TDataPacket where = server->Open(QStringLiteral("SELECT current_schema(), current_database()"));
  QStringList statements;
  QStringList tables;
  for (const TTableGrant &t : kTables) tables << QLatin1String(t.Table);
  // Exactly these: whatever the role held on them before goes first.
  statements << QStringLiteral("REVOKE ALL ON TABLE %1 FROM %2").arg(tables.join(QStringLiteral(", ")), grantee);
  for (const TTableGrant &t : kTables)
    statements << QStringLiteral("GRANT %1 ON TABLE %2 TO %3").arg(QLatin1String(t.Privileges), QLatin1String(t.Table), grantee);
  // Rights on a table are of no use without USAGE on its schema. ALL FUNCTIONS covers those that
  // exist now, so a function added to velmora_ora later is not reached by this grant.
  statements << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2")
                    .arg(TUpdateResolver::QuoteIdentifier(where.Rows.at(0).at(0).toString()), grantee)
             << QStringLiteral("GRANT USAGE ON SCHEMA velmora_ora TO %1").arg(grantee)
             << QStringLiteral("GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA velmora_ora TO %1").arg(grantee)
             << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2")
                    .arg(TUpdateResolver::QuoteIdentifier(where.Rows.at(0).at(1).toString()), grantee);
  // In one transaction, so a statement that fails after the REVOKE does not leave the role
  // stripped of the rights it had. BEGIN stands outside the try: if it fails there is nothing to
  // roll back.
  server->Execute(QStringLiteral("BEGIN"));
  try {
    for (const QString &sql : statements) server->Execute(sql);
    // A right the role holds through another role or PUBLIC is not revoked above: such a
    // role could still change the evidence, so nothing is granted to it.
    const TDataPacket more = server->Open(
        QStringLiteral("SELECT t, p FROM unnest(ARRAY['TAB_VELMORA_EVIDENCE', 'TAB_VELMORA_STATION']) t, "
                       "unnest(ARRAY['UPDATE', 'DELETE', 'TRUNCATE']) p WHERE pg_catalog.has_table_privilege(%1, t, p)")
            .arg(TEvidenceVerifier::Literal(role)));
    // has_table_privilege also counts rights that come through membership or PUBLIC, and it runs
    // after the REVOKE, so what it finds comes from there. Up to six rows (two tables, three
    // rights) may come back; the message names the first.
    if (!more.Rows.empty())
      throw Exception(QStringLiteral("角色 %1 通过其他角色或 PUBLIC 仍有 %2 上的 %3 权限，未授予任何权限")
                          .arg(role, more.Rows[0][0].toString(), more.Rows[0][1].toString()));
    server->Execute(QStringLiteral("COMMIT"));
  } catch (...) {
    // A failing ROLLBACK is swallowed so that the caller gets the first error, which the throw
    // below passes on.
    try {
      server->Execute(QStringLiteral("ROLLBACK"));
    } catch (const Exception &) {
    }
    throw;
  }
  *context.Out << QStringLiteral("已授予角色 %1 站点所需的权限（审计表只可读取和追加）\n").arg(role);
  return 0;
}
