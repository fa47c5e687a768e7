// The windows still standing before their own work: each lists its table's rows in a data
// view, checked end to end through velmora-host scripts on a seeded station.

#include "e2e/TScriptStation.h"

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

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

// Each case on a demo station of its own, on the embedded SQLite file or in a database of
// its own on the test PostgreSQL cluster.
class ScaffoldWindowsTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  void SetUp() override {
    Station.emplace(GetParam());
    Station->Admin({QStringLiteral("seed"), QStringLiteral("--demo")});
  }

  std::optional<TScriptStation> Station;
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
  const QList<QStringList> dumps = ScriptDumps(out, kTruckTitles);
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
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);
