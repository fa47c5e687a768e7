// The records windows end to end: velmora-host scripts driving them through the shell's
// toolbar over weighings seeded here, checked against what the server then holds.

#include "e2e/TScriptStation.h"

#include <QRegularExpression>

namespace {

// Seeds weighings with plain SQL, runs one script in a fresh station and compares the lines the
// script printed with rows read back from the database. The seeds must be in place before the run,
// because the script's query clicks fetch them. Expected values are fixed by hand as well as
// queried, so a test does not merely compare the program with itself. The rates below agree with
// the seeded fees: 9000 kg inbound at 0.02 gives 180, 7000 kg outbound at 0.03 gives 210, both
// well above the minimum of 5.
const QString kTariff = QStringLiteral("[Tariff]\nInboundRate=0.02\nOutboundRate=0.03\nMinimumFee=5\n");

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

class RecordsScenarioTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  void SetUp() override {
    // The station gets the tariff when it is built, so the rates are there before a script opens a
    // window that works out fees.
    Station.emplace(GetParam(), kTariff);
    Station->Sql(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values "
                                "('510101', '广州天河站', '华南转运中心'), ('510102', '广州白云站', '华南转运中心'), "
                                "('755001', '深圳南山站', '华南转运中心')"));
  }

  // Inserts one weighing and derives two columns: WEIGHT is real minus orig, UNITPRICE is the fee
  // divided by that. For 15000, 6000 and 180 they become 9000 and 0.02. The two weights must
  // differ, or the price would divide by zero. The five texts are filled in by one arg call, so a
  // percent sign inside a text is not taken for a marker; the numbers then fill %6 to %10 in turn.
  void Weighing(const char *guid, const char *time, const char *optSite, const char *direction, const char *owner,
                double real, double orig, double fee) {
    Station->Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, "
                                "TRUCK_NUMBER, OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE) "
                                "values ('%1', to_date('%2','yyyy-mm-dd hh24:mi:ss'), '%3', '张三', '%4', '粤A12345', "
                                "'%5', %6, %7, %8, %9, %10)")
                     .arg(QLatin1String(guid), QLatin1String(time), QString::fromUtf8(optSite),
                          QString::fromUtf8(direction), QString::fromUtf8(owner))
                     .arg(real)
                     .arg(orig)
                     .arg(real - orig)
                     .arg(fee)
                     .arg(fee / (real - orig)));
  }

  // Message boxes are left out on purpose: some scripts expect them, so each test checks its own.
  static void ExpectNoFailures(const QStringList &out) {
    for (const QString &line : out) {
      EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
      EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
    }
  }

  // Keeps the cells that parse as numbers and drops captions, texts and empty cells, so positions
  // in the result are not column positions.
  static std::vector<double> Numbers(const QString &line) {
    std::vector<double> numbers;
    for (const QString &cell : line.split(QLatin1Char('\t')))
      if (bool ok = false; cell.toDouble(&ok), ok) numbers.push_back(cell.toDouble());
    return numbers;
  }

  std::optional<TScriptStation> Station;
};

}  // namespace

// A gross weight corrected in the grid, the column left, saved with Yes through the toolbar.
TEST_P(RecordsScenarioTest, ACorrectedGrossWeightReachesTheServerWithItsNetWeightAndFee) {
  // The window is to show e1 and e2, both entered at 广州天河站. e3 belongs to that site but was
  // entered elsewhere, so it must neither be listed nor change.
  Weighing("e1", "2026-03-10 08:00:00", "广州天河站", "进港", "广州天河站", 15000, 6000, 180);
  Weighing("e2", "2026-03-10 09:00:00", "广州天河站", "出港", "广州白云站", 12000, 5000, 210);
  Weighing("e3", "2026-03-10 10:00:00", "广州白云站", "进港", "广州天河站", 11000, 5000, 120);
  // Four steps right lead from the first column to the fifth, 毛重(Kg); a change in the column order
  // breaks this script. The answer stands before the click that raises the question.
  const QStringList out = Station->Run(QStringLiteral(
      "exec frm_velmoraEdit111\n"
      "type frm_velmoraEdit.DBDateTimeEditEh1 2026-03-10 00:00:00\n"
      "type frm_velmoraEdit.DBDateTimeEditEh2 2026-03-10 23:59:59\n"
      "click frm_Main.btnQuery\n"
      "dump frm_velmoraEdit.DataView1\n"
      "dblclick frm_velmoraEdit.DataViewGrid 1\n"
      "key frm_velmoraEdit.DataViewGrid Right\n"
      "key frm_velmoraEdit.DataViewGrid Right\n"
      "key frm_velmoraEdit.DataViewGrid Right\n"
      "key frm_velmoraEdit.DataViewGrid Right\n"
      "type frm_velmoraEdit.DataViewGrid 16000\n"
      "key frm_velmoraEdit.DataViewGrid Enter\n"
      "dump frm_velmoraEdit.DataView1\n"
      "answer Yes\n"
      "click frm_Main.btnSave\n"
      "quit\n"));
  ExpectNoFailures(out);
  const QString titles =
      QStringLiteral("班车牌号\t录入日期\t登记类型\t所属站点\t毛重(Kg)\t车重(Kg)\t实重(kg)\t计重费\t上传日期");
  const QList<QStringList> dumps = ScriptDumps(out, titles);
  ASSERT_EQ(dumps.size(), 2) << Joined(out).toStdString();
  // Two rows entered here, then the two footer rows.
  ASSERT_EQ(dumps[0].size(), 5) << Joined(dumps[0]).toStdString();
  EXPECT_TRUE(dumps[0][1].contains(QStringLiteral("进港\t广州天河站\t15000\t6000\t9000\t180")))
      << dumps[0][1].toStdString();
  // Footer of e1 and e2: two rows, 15000 + 12000, 6000 + 5000, 9000 + 7000 and 180 + 210.
  EXPECT_EQ(Numbers(dumps[0][4]), (std::vector<double>{2, 27000, 11000, 16000, 390}));
  // The new gross weight must carry through before saving: 16000 - 6000 = 10000, and 10000 x 0.02
  // = 200.
  EXPECT_TRUE(dumps[1][1].contains(QStringLiteral("进港\t广州天河站\t16000\t6000\t10000\t200")))
      << dumps[1][1].toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("box: 提示 | question | 确定要保存此修改吗? | Yes"))) << Joined(out).toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("box: 计重收费修改 | information | 详细：数据保存成功! | OK")))
      << Joined(out).toStdString();

  // All three rows are read back, so a save that touched e2 or e3 would show up too.
  EXPECT_EQ(Station->Query(QStringLiteral("select GUID, REAL_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE from "
                                          "TAB_VELMORA_MANAGER order by GUID")),
            (QStringList{QStringLiteral("e1\t16000\t10000\t200\t0.02"), QStringLiteral("e2\t12000\t7000\t210\t0.03"),
                         QStringLiteral("e3\t11000\t6000\t120\t0.02")}));
}

// The summary's footers are the server's own sums; its first row drills into that site.
TEST_P(RecordsScenarioTest, TheSummaryAddsUpAsTheServerDoesAndDrillsIntoASite) {
  // Four of the six count. s5 is neither owned by nor entered at 广州天河站, and s6 lies one second
  // past midnight after the period. s2 and s3 each meet just one half of the site condition, which
  // tests the "or".
  Weighing("s1", "2026-03-05 08:30:00", "广州天河站", "进港", "广州天河站", 15000, 6000, 180);
  Weighing("s2", "2026-03-06 10:00:00", "广州天河站", "出港", "广州白云站", 12000, 5000, 210);
  Weighing("s3", "2026-03-07 14:15:16", "广州白云站", "出港", "广州天河站", 10000, 4000, 180);
  Weighing("s4", "2026-03-20 16:00:00", "广州天河站", "进港", "广州天河站", 9000, 3500, 110);
  Weighing("s5", "2026-03-21 09:00:00", "深圳南山站", "进港", "深圳南山站", 11000, 4000, 140);
  Weighing("s6", "2026-04-01 00:00:01", "广州天河站", "进港", "广州天河站", 9000, 3000, 120);
  const QStringList out = Station->Run(QStringLiteral(
      "exec frm_WeigthRPT111\n"
      "type frm_WeigthRPT.DBDateTimeEditEh1 2026-03-01 00:00:00\n"
      "type frm_WeigthRPT.DBDateTimeEditEh2 2026-03-31 23:59:59\n"
      "click frm_Main.btnQuery\n"
      "dump frm_WeigthRPT.dtvw1\n"
      "dblclick frm_WeigthRPT.dtvw1 1\n"
      "dump frm_WeigthRPT.dtvw2\n"
      "quit\n"));
  ExpectNoFailures(out);
  EXPECT_TRUE(out.filter(QStringLiteral("box: ")).isEmpty()) << Joined(out).toStdString();
  const QString summaryTitles = QStringLiteral("所属站点\t毛重(KG)\t车重(KG)\t净重(KG)");
  const QString detailTitles =
      QStringLiteral("所属网点\t登记类型\t运单编号\t操作时间\t毛重(KG)\t车重(KG)\t净重(KG)\t计重费");
  QList<QStringList> dumps = ScriptDumps(out, summaryTitles);
  ASSERT_GE(dumps.size(), 1) << Joined(out).toStdString();
  // Title, two site rows and two footer rows; whatever follows them is not part of the summary.
  const QStringList summary = dumps[0].mid(0, 5);
  ASSERT_EQ(summary.size(), 5) << Joined(out).toStdString();
  EXPECT_EQ(summary[3], QStringLiteral("记录数\t合计\t合计\t合计"));
  const QString period = QStringLiteral(
      " from TAB_VELMORA_MANAGER where OPTTIME between to_date('2026-03-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and "
      "to_date('2026-03-31 23:59:59','yyyy-mm-dd hh24:mi:ss') and (OWNER_SITE = '广州天河站' or OPTSITE = '广州天河站')");
  const QStringList sums =
      Station->Query(QStringLiteral("select count(distinct OWNER_SITE), sum(REAL_WEIGHT), sum(ORIG_WEIGHT), "
                                    "sum(WEIGHT)") + period);
  ASSERT_EQ(sums.size(), 1);
  EXPECT_EQ(Numbers(summary[4]), Numbers(sums[0]));
  // From s1 to s4: two owner sites, 46000 gross, 18500 tare, 27500 net. Without these fixed
  // numbers, a period that matched nothing could pass unnoticed.
  EXPECT_EQ(Numbers(summary[4]), (std::vector<double>{2, 46000, 18500, 27500}));

  // The detail of the first summary row's site, times as text.
  const QString site = summary[1].section(QLatin1Char('\t'), 0, 0);
  dumps = ScriptDumps(out, detailTitles);
  ASSERT_EQ(dumps.size(), 1) << Joined(out).toStdString();
  QStringList detail = dumps[0].mid(1);
  // Two footer lines are taken off next, so they must exist: the sums are kept, the captions
  // dropped.
  ASSERT_GE(detail.size(), 2);
  const QString footer = detail.takeLast();
  detail.removeLast();
  QStringList expected;
  for (const QString &row : Station->Query(
           QStringLiteral("select OWNER_SITE, CENTER_SITE, OPTTIME, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE") +
           period + QStringLiteral(" and OWNER_SITE = '") + site + QStringLiteral("'"))) {
    QStringList cells = row.split(QLatin1Char('\t'));
    // The query has no column for 运单编号, so an empty cell goes in third place to line up with the
    // window's titles.
    cells.insert(2, QString());  // no bill code
    expected << cells.join(QLatin1Char('\t'));
  }
  // Neither side promises an order, so both are sorted before comparing.
  detail.sort();
  expected.sort();
  EXPECT_EQ(detail, expected);
  // Two empty lists would be equal as well.
  EXPECT_FALSE(detail.isEmpty());
  for (const QString &row : detail)
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t")).match(row).hasMatch())
        << row.toStdString();
  EXPECT_EQ(Numbers(footer).front(), double(detail.size()));
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsScenarioTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);
