// A station that logs in with a role of its own, given its rights by velmora-admin
// grant-station: it registers its key, weighs and sends with evidence, and verifies; it can
// never change or remove a record of the evidence, not even once the owner has dropped the
// append-only triggers. The role's name is quoted as an identifier: SQL in it stays a name.

#include "faults/TFaultStation.h"

#include <QCoreApplication>

namespace {

struct TAdminRun {
  int Status = -1;
  QString Out;
};

TAdminRun AdminIn(const QString &folder, const QStringList &args) {
  QProcess admin;
  admin.start(TFaultHost::Bin("velmora-admin"), QStringList{QStringLiteral("--home"), folder} + args);
  EXPECT_TRUE(admin.waitForFinished(60000));
  return {admin.exitStatus() == QProcess::NormalExit ? admin.exitCode() : -1,
          QString::fromUtf8(admin.readAllStandardOutput() + admin.readAllStandardError())};
}

class StationRoleTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    Owner.emplace(TScriptBackend::Postgres);
    Peer = TPostgresPeer::Load();
    // Unique on the cluster, which the tests share.
    Role = QStringLiteral("st\"a'tion; DROP TABLE TAB_SITE; -- %1").arg(QCoreApplication::applicationPid());
    Peer->ExecAsAdmin(Peer->Database, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'station-pw'").arg(Identifier(Role)));
    RoleCreated = true;
  }
  void TearDown() override {
    const QString database = Owner ? Owner->DatabaseSettings() : QString();
    Owner.reset();  // drops its database, and the role's rights in it with it
    if (RoleCreated) Peer->ExecAsAdmin(Peer->Database, QStringLiteral("DROP ROLE %1").arg(Identifier(Role)));
    qunsetenv("XDG_CONFIG_HOME");
  }

  static QString Identifier(const QString &name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

  // The station's own folder on the owner's database, logging in as the role.
  void MakeStation() {
    ASSERT_TRUE(Station.isValid());
    QDir(Station.path()).mkpath(QStringLiteral("WindowsIni"));
    QDir(Station.path()).mkpath(QStringLiteral("Scan"));
    QFile::copy(QDir(Owner->Path()).filePath(QStringLiteral("Scan/ScanConfig.ini")),
                QDir(Station.path()).filePath(QStringLiteral("Scan/ScanConfig.ini")));
    QString database = Owner->DatabaseSettings();
    const qsizetype user = database.indexOf(QStringLiteral("User="));
    ASSERT_GT(user, 0) << database.toStdString();
    database = database.left(user) + QStringLiteral("User=%1\nPassword=station-pw\n").arg(Role);
    QFile ini(QDir(Station.path()).filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(QStringLiteral("[Database]\n%1\n[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=李四\n"
                             "EmployeeCode=0002\nUserType=1\nCompanyName=华南转运中心\n[Evidence]\nEnabled=1\n")
                  .arg(database)
                  .toUtf8());
  }

  // Weighs `trucks` by hand on the station and quits; every save reaches the server.
  void Weigh(const QStringList &trucks, int gross) {
    QString script = QStringLiteral("exec frm_calWeightInput111\n");
    for (const QString &truck : trucks) script += WeighingScript(truck, gross++, QStringLiteral("Yes"));
    TFaultHost host(Station.path(), script + QStringLiteral("quit\n"));
    EXPECT_TRUE(host.Finish()) << host.Output().toStdString() << host.Errors().toStdString();
    EXPECT_EQ(host.Count(kSaveAsked + QStringLiteral(" | Yes")), trucks.size());
    for (const QString &line : host.Lines) EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }

  QTemporaryDir Config;
  std::optional<TFaultStation> Owner;
  std::optional<TPostgresPeer> Peer;
  QString Role;
  bool RoleCreated = false;
  QTemporaryDir Station;
};

TEST_F(StationRoleTest, TheStationsRoleSendsAndVerifiesButCannotChangeOrRemoveEvidence) {
  ASSERT_NO_FATAL_FAILURE(MakeStation());
  // Before the grant the role reaches nothing.
  EXPECT_NE(AdminIn(Station.path(), {QStringLiteral("sql"), QStringLiteral("select count(*) from TAB_VELMORA_MANAGER")}).Status, 0);
  const TAdminRun grant = AdminIn(Owner->Path(), {QStringLiteral("grant-station"), Role});
  ASSERT_EQ(grant.Status, 0) << grant.Out.toStdString();
  EXPECT_EQ(Owner->Query(QStringLiteral("select count(*) from TAB_SITE")), QStringList{QStringLiteral("1")});

  // The station registers its key under its own login, then weighs and sends.
  const TAdminRun init = AdminIn(Station.path(), {QStringLiteral("init")});
  ASSERT_EQ(init.Status, 0) << init.Out.toStdString();
  EXPECT_TRUE(init.Out.contains(QStringLiteral("已登记站点"))) << init.Out.toStdString();
  ASSERT_NO_FATAL_FAILURE(Weigh({QStringLiteral("粤A60000"), QStringLiteral("粤B12377")}, 15000));
  EXPECT_EQ(Owner->Query(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QStringList{QStringLiteral("2")});

  // The owner drops the append-only triggers; the role is still refused, by its rights.
  Owner->Sql(QStringLiteral("DROP TRIGGER TAB_VELMORA_EVIDENCE_NO_CHANGE ON TAB_VELMORA_EVIDENCE"));
  Owner->Sql(QStringLiteral("DROP TRIGGER TAB_VELMORA_EVIDENCE_NO_TRUNCATE ON TAB_VELMORA_EVIDENCE"));
  Owner->Sql(QStringLiteral("DROP TRIGGER TAB_VELMORA_STATION_NO_CHANGE ON TAB_VELMORA_STATION"));
  for (const QString &sql : {QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET WEIGHT = '1'"),
                             QStringLiteral("DELETE FROM TAB_VELMORA_EVIDENCE"),
                             QStringLiteral("TRUNCATE TAB_VELMORA_EVIDENCE"),
                             QStringLiteral("UPDATE TAB_VELMORA_STATION SET PUBLIC_KEY = 'x'"),
                             QStringLiteral("DELETE FROM TAB_VELMORA_STATION")}) {
    SCOPED_TRACE(sql.toStdString());
    const TAdminRun refused = AdminIn(Station.path(), {QStringLiteral("sql"), sql});
    EXPECT_NE(refused.Status, 0);
    EXPECT_TRUE(refused.Out.contains(QStringLiteral("permission denied"))) << refused.Out.toStdString();
  }
  // The owner could: the triggers were what held it.
  Owner->Sql(QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET OPTMAN = OPTMAN"));
  EXPECT_EQ(Owner->Query(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QStringList{QStringLiteral("2")});

  // A send still works, and the chain checks out under the station's own login.
  ASSERT_NO_FATAL_FAILURE(Weigh({QStringLiteral("粤A60000")}, 16000));
  EXPECT_EQ(Owner->Query(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QStringList{QStringLiteral("3")});
  EXPECT_EQ(Owner->Weighings().size(), 3);
  const TAdminRun verify = AdminIn(Station.path(), {QStringLiteral("audit"), QStringLiteral("verify")});
  EXPECT_EQ(verify.Status, 0) << verify.Out.toStdString();
}

TEST_F(StationRoleTest, OnlyAnExistingRoleThatOwnsNothingAndCannotChangeEvidenceOtherwiseIsGranted) {
  struct TCase {
    const char *Name;
    QString Role;
    const char *Told;
  };
  const TCase cases[] = {
      {"no such role", QStringLiteral("nobody\"; GRANT ALL ON TAB_VELMORA_EVIDENCE TO PUBLIC; --"), "服务器上没有角色"},
      {"the owner", Peer->User, "是表的所有者"},
      {"the superuser", Peer->AdminUser, "是超级用户"},
      {"longer than a name", QString(64, QLatin1Char('r')), "角色名须为 1 到 63 个字节"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TAdminRun run = AdminIn(Owner->Path(), {QStringLiteral("grant-station"), c.Role});
    EXPECT_EQ(run.Status, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8(c.Told))) << run.Out.toStdString();
  }
  // A role that could change the evidence through PUBLIC is given nothing.
  Owner->Sql(QStringLiteral("GRANT UPDATE ON TAB_VELMORA_EVIDENCE TO PUBLIC"));
  const TAdminRun run = AdminIn(Owner->Path(), {QStringLiteral("grant-station"), Role});
  EXPECT_EQ(run.Status, 1) << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains(QStringLiteral("通过其他角色或 PUBLIC 仍有 TAB_VELMORA_EVIDENCE 上的 UPDATE 权限")))
      << run.Out.toStdString();
  EXPECT_EQ(Owner->Query(QStringLiteral("select count(*) from information_schema.role_table_grants where grantee <> "
                                        "current_user and grantee <> 'PUBLIC' and table_name = 'tab_velmora_manager'")),
            QStringList{QStringLiteral("0")});
  Owner->Sql(QStringLiteral("REVOKE UPDATE ON TAB_VELMORA_EVIDENCE FROM PUBLIC"));
  // Nothing was granted to anyone.
  EXPECT_EQ(Owner->Query(QStringLiteral("select count(*) from information_schema.role_table_grants where grantee <> "
                                        "current_user and table_name = 'tab_velmora_evidence'")),
            QStringList{QStringLiteral("0")});
}

}  // namespace
