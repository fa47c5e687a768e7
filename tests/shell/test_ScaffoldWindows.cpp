// The windows still standing before their own work: each lists its table's rows in a data
// view, checked end to end through velmora-host scripts on a seeded station.

#include "peers/PostgresPeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace {

// The trucks `seed --demo` adds, in plate order, as the register's columns show them.
const QStringList kSeededTrucks = {
    QStringLiteral("粤A11223\t广州天河站\t广州天河站\t天河区间车\t2750"),
    QStringLiteral("粤A12345\t华南转运中心\t广州天河站\t广州-深圳干线\t5200"),
    QStringLiteral("粤A67890\t华南转运中心\t广州白云站\t广州-佛山支线\t4350.5"),
    QStringLiteral("粤B24680\t华南转运中心\t深圳南山站\t深圳-广州干线\t6100"),
    QStringLiteral("粤E13579\t华南转运中心\t佛山禅城站\t佛山-广州支线\t3980"),
};
const QString kTruckTitles = QStringLiteral("班车牌号\t所属中心\t所属网点\t班车名称\t班车重量(Kg)");

// A station folder with its settings, a layout folder and a demo database.
class TStation {
public:
  // `database`: the [Database] section's lines.
  explicit TStation(const QString &database) {
    EXPECT_TRUE(FDir.isValid());
    EXPECT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("WindowsIni")));
    QFile ini(FDir.filePath(QStringLiteral("velmora.ini")));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(
        QStringLiteral("[Database]\n%1\n[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=张三\n"
                       "EmployeeCode=0001\nUserType=1\nCompanyName=华南转运中心\n")
            .arg(database)
            .toUtf8());
    ini.close();
    Admin({QStringLiteral("init")});
    Admin({QStringLiteral("seed"), QStringLiteral("--demo")});
  }

  void Admin(const QStringList &args) {
    QProcess admin;
    admin.start(Bin("velmora-admin"), QStringList{QStringLiteral("--home"), FDir.path()} + args);
    ASSERT_TRUE(admin.waitForFinished(60000));
    ASSERT_EQ(admin.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString() << ": "
                                   << admin.readAllStandardError().toStdString();
  }

  // The lines velmora-host prints for `script`; a run that fails or hangs fails the test.
  QStringList Run(const QString &script) {
    const QString file = FDir.filePath(QStringLiteral("script.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    QProcess host;
    host.start(Bin("velmora-host"),
               {QStringLiteral("--home"), FDir.path(), QStringLiteral("--script"), file});
    if (!host.waitForFinished(120000)) {
      host.kill();
      host.waitForFinished();
      ADD_FAILURE() << "velmora-host did not finish";
      return {};
    }
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    return QString::fromUtf8(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

private:
  static QString Bin(const char *name) {
    return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
  }
  QTemporaryDir FDir;
};

// The lines of each `dump` step without their prefix; a grid's dump starts with its titles.
QList<QStringList> Dumps(const QStringList &lines, const QString &titles) {
  QList<QStringList> dumps;
  for (const QString &line : lines) {
    if (!line.startsWith(QLatin1String("dump: "))) continue;
    if (line.mid(6) == titles || dumps.isEmpty()) dumps.append(QStringList());
    dumps.last() << line.mid(6);
  }
  return dumps;
}

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

enum class TBackend { Sqlite, Postgres };

// Each case on a station of its own, on the embedded SQLite file or in a database of its own
// on the test PostgreSQL cluster.
class ScaffoldWindowsTest : public ::testing::TestWithParam<TBackend> {
protected:
  void SetUp() override {
    if (GetParam() == TBackend::Sqlite) {
      Station.emplace(QStringLiteral("URL=sqlite:station.db\n"));
      return;
    }
    Peer = TPostgresPeer::Load();
    Database = Peer->CreateDatabase();
    Station.emplace(QStringLiteral("URL=%1\nUser=%2\nPassword=%3\n")
                        .arg(Peer->Url(Database), Peer->User, Peer->Password));
  }
  void TearDown() override {
    Station.reset();
    if (Peer && !Database.isEmpty()) Peer->DropDatabase(Database);
  }

  std::optional<TPostgresPeer> Peer;
  QString Database;
  std::optional<TStation> Station;
};

}  // namespace

TEST_P(ScaffoldWindowsTest, TruckRegisterListsTheSeededTrucksAndSortsByTitle) {
  const QStringList out =
      Station->Run(QStringLiteral("exec frm_Velmora111\n"
                                  "dump frm_Velmora.DataView1\n"
                                  "click frm_Velmora.DataView1:title:ORIG_WEIGHT\n"
                                  "dump frm_Velmora.DataView1\n"
                                  "click frm_Velmora.DataView1:title:ORIG_WEIGHT\n"
                                  "dump frm_Velmora.DataViewGrid\n"));
  EXPECT_TRUE(out.contains(QStringLiteral("open: frm_Velmora 班车车重维护"))) << Joined(out).toStdString();
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("box:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }
  const QList<QStringList> dumps = Dumps(out, kTruckTitles);
  ASSERT_EQ(dumps.size(), 3) << Joined(out).toStdString();

  const QStringList footer = {QStringLiteral("记录数\t\t\t\t"), QStringLiteral("5\t\t\t\t")};
  EXPECT_EQ(dumps[0], QStringList{kTruckTitles} + kSeededTrucks + footer);

  // Tare weights ascending, then descending.
  const QStringList ascending = {kSeededTrucks[0], kSeededTrucks[4], kSeededTrucks[2], kSeededTrucks[1],
                                 kSeededTrucks[3]};
  QStringList descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(dumps[1], QStringList{kTruckTitles} + ascending + footer +
                          QStringList{QStringLiteral("sort: ORIG_WEIGHT asc")});
  EXPECT_EQ(dumps[2], QStringList{kTruckTitles} + descending + footer +
                          QStringList{QStringLiteral("sort: ORIG_WEIGHT desc")});
}

// A window whose rows cannot be read is not opened; the failure is shown as the plug-in
// shows any failure while creating a window, and the kind stays free for another try.
TEST_P(ScaffoldWindowsTest, ATableThatCannotBeReadIsReportedAndNoWindowOpens) {
  Station->Admin({QStringLiteral("sql"), QStringLiteral("drop table TAB_TRUCK_WEIGHT")});
  const QStringList out =
      Station->Run(QStringLiteral("exec frm_Velmora111\nexec frm_Velmora111\n"
                                  "exec frm_velmoraQuery111\n"));
  const QStringList boxes = out.filter(QStringLiteral("box: "));
  ASSERT_EQ(boxes.size(), 2) << Joined(out).toStdString();
  for (const QString &box : boxes) {
    EXPECT_TRUE(box.startsWith(QStringLiteral("box: DLL调用 | error | 详细：因为"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("TAB_TRUCK_WEIGHT"), Qt::CaseInsensitive)) << box.toStdString();
    EXPECT_TRUE(box.endsWith(QStringLiteral("调用失败！ | OK"))) << box.toStdString();
  }
  EXPECT_TRUE(out.filter(QStringLiteral("open: frm_Velmora ")).isEmpty()) << Joined(out).toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("open: frm_velmoraQuery 地磅称重查询")));
}

INSTANTIATE_TEST_SUITE_P(Backends, ScaffoldWindowsTest,
                         ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         [](const ::testing::TestParamInfo<TBackend> &info) {
                           return info.param == TBackend::Sqlite ? "Sqlite" : "Postgres";
                         });
