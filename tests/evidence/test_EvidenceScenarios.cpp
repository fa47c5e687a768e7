// Evidence end to end: velmora-host scripts on a station that writes evidence, driving the
// windows through the shell's toolbar and their own controls, checked against what the
// server then holds.

#include "e2e/TScaleSimProcess.h"
#include "e2e/TScriptStation.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>

namespace {

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

const QString kReasonPrompt = QStringLiteral("input: 计重收费修改 | 请输入修改原因：");
const QString kBlankPrompt = QStringLiteral("input: 计重收费修改 | 修改原因不能为空，请输入修改原因：");
const QString kDay = QStringLiteral("2026-03-10");
const QString kSaved = QStringLiteral("box: 计重收费修改 | information | 详细：数据保存成功! | OK");

class EvidenceScenarioTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    // The station's signing key goes to a key folder of the test's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    Station.emplace(GetParam(), QStringLiteral("[Tariff]\nInboundRate=0.02\nOutboundRate=0.03\nMinimumFee=5\n"
                                               "[Evidence]\nEnabled=1\n"));
    Station->ListOwnSite();
  }
  void TearDown() override {
    Station.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }

  static void ExpectNoFailures(const QStringList &out) {
    for (const QString &line : out) {
      EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
      EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
    }
  }

  // The first weighing of the correction window's list of `day` given a gross of `gross` in
  // the grid, the column left with Enter, then "保存" on the toolbar answered with Yes and
  // `inputs` (script lines) for the boxes that follow.
  QStringList Correct(const QString &day, int gross, const QString &inputs) {
    return Station->Run(QStringLiteral("exec frm_velmoraEdit111\n"
                                       "type frm_velmoraEdit.DBDateTimeEditEh1 %3 00:00:00\n"
                                       "type frm_velmoraEdit.DBDateTimeEditEh2 %3 23:59:59\n"
                                       "click frm_Main.btnQuery\n"
                                       "dblclick frm_velmoraEdit.DataViewGrid 1\n"
                                       "key frm_velmoraEdit.DataViewGrid Right\n"
                                       "key frm_velmoraEdit.DataViewGrid Right\n"
                                       "key frm_velmoraEdit.DataViewGrid Right\n"
                                       "key frm_velmoraEdit.DataViewGrid Right\n"
                                       "type frm_velmoraEdit.DataViewGrid %1\n"
                                       "key frm_velmoraEdit.DataViewGrid Enter\n"
                                       "answer Yes\n"
                                       "%2"
                                       "click frm_Main.btnSave\n"
                                       "quit\n")
                            .arg(gross)
                            .arg(inputs, day));
  }

  QTemporaryDir Config;
  std::optional<TScriptStation> Station;
};

}  // namespace

// The reason is asked after the window's own question: a cancelled box, or one left empty and
// then cancelled, saves nothing and writes no evidence; an empty answer is asked again; the
// reason given is kept in the one record the correction writes, with the old and new values.
TEST_P(EvidenceScenarioTest, ACorrectionAsksForAReasonAndKeepsItWithTheOldAndNewValues) {
  Station->Sql(QStringLiteral(
      "insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, TRUCK_NUMBER, OWNER_SITE, "
      "REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE) values ('e1', to_date('2026-03-10 08:00:00',"
      "'yyyy-mm-dd hh24:mi:ss'), '广州天河站', '张三', '进港', '粤A12345', '广州天河站', 15000, 6000, 9000, 180, 0.02)"));
  const QString reason = QStringLiteral("地磅读数有误，按复核重量更正");
  struct TCase {
    const char *Name;
    QString Inputs;
    QStringList Prompts;
    bool Saved;
  };
  const TCase cases[] = {
      {"cancelled", QStringLiteral("input Cancel\n"), {kReasonPrompt + QStringLiteral(" |  | Cancel")}, false},
      {"empty, then cancelled",
       QStringLiteral("input OK\ninput Cancel\n"),
       {kReasonPrompt + QStringLiteral(" |  | OK"), kBlankPrompt + QStringLiteral(" |  | Cancel")},
       false},
      {"empty, then given",
       QStringLiteral("input OK\ninput OK %1\n").arg(reason),
       {kReasonPrompt + QStringLiteral(" |  | OK"), kBlankPrompt + QStringLiteral(" | %1 | OK").arg(reason)},
       true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QStringList out = Correct(kDay, 16000, c.Inputs);
    ExpectNoFailures(out);
    EXPECT_EQ(out.filter(QRegularExpression(QStringLiteral("^input: "))), c.Prompts) << Joined(out).toStdString();
    // After the window's own question, and only then.
    const qsizetype question = out.indexOf(QStringLiteral("box: 提示 | question | 确定要保存此修改吗? | Yes"));
    ASSERT_GE(question, 0) << Joined(out).toStdString();
    EXPECT_GT(out.indexOf(c.Prompts.first()), question);
    EXPECT_EQ(out.contains(kSaved), c.Saved) << Joined(out).toStdString();
    EXPECT_EQ(Station->Query(QStringLiteral("select REAL_WEIGHT, WEIGHT, WEIGHT_FEE from TAB_VELMORA_MANAGER")),
              QStringList{c.Saved ? QStringLiteral("16000\t10000\t200") : QStringLiteral("15000\t9000\t180")});
    EXPECT_EQ(Station->Query(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")),
              QStringList{c.Saved ? QStringLiteral("1") : QStringLiteral("0")});
  }
  const QStringList records = Station->Query(
      QStringLiteral("select GUID, EVENT, OPTMAN, REASON, REAL_WEIGHT, WEIGHT, WEIGHT_FEE from TAB_VELMORA_EVIDENCE"));
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0], QStringLiteral("e1\t更正\t张三\t%1\t16000\t10000\t200").arg(reason));
  QStringList changes;
  for (const QString &line : Station->Query(QStringLiteral("select CHANGES from TAB_VELMORA_EVIDENCE")))
    changes << line;
  const QString all = changes.join(QLatin1Char('\n'));
  for (const char *change : {"REAL_WEIGHT 15000→16000", "WEIGHT 9000→10000", "WEIGHT_FEE 180→200"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(change))) << all.toStdString();

  // A reason longer than the box takes is cut to its 100 characters, as the box's edit cuts it.
  const QString longReason = QString(120, QChar(0x957f));  // 长
  const QStringList out = Correct(kDay, 17000, QStringLiteral("input OK %1\n").arg(longReason));
  ExpectNoFailures(out);
  EXPECT_TRUE(out.contains(kSaved)) << Joined(out).toStdString();
  EXPECT_EQ(Station->Query(QStringLiteral("select REASON from TAB_VELMORA_EVIDENCE where CHANGES like '%17000%'")),
            QStringList{longReason.left(100)});
}

// Two weighings through the entry window (a gross typed with "手工输入", then one read from
// the scale simulator), the typed one marked in the query window; it is corrected with a
// reason; the query window's history page then lists its records oldest first, with the same
// texts velmora-admin audit show prints.
TEST_P(EvidenceScenarioTest, WeighingsAreMarkedCorrectedAndTheirHistoryShownAsAuditShowPrintsIt) {
  TScaleSimProcess scale(16000);
  Station->Sql(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, "
                              "TRUCK_MAN, TRUCK_PHONE) values ('粤A60000', '广州天河站', '广州天河站', 6000, '李四', "
                              "'13800000001')"));
  QFile config(QDir(Station->Path()).filePath(QStringLiteral("Scan/ScanConfig.ini")));
  ASSERT_TRUE(QDir(Station->Path()).mkpath(QStringLiteral("Scan")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral("[SerialPort]\nDevice=%1\n\n[ElectronicWeigh]\nIntervalTime=100\n").arg(scale.Path).toUtf8());
  config.close();
  const QString marksTitles = QStringLiteral(
      "班车牌号\t录入日期\t登记类型\t所属站点\t毛重(Kg)\t毛重来源\t车重(Kg)\t实重(kg)\t计重费\t录入站点\t录入人\t上传日期\t图片1\t图片2");

  QStringList out = Station->Run(QStringLiteral(
      "exec frm_calWeightInput111\n"
      "check frm_calWeightInput.chk1 on\n"
      "type frm_calWeightInput.DBLookupComboboxEh3 粤A60000\n"
      "leave frm_calWeightInput.DBLookupComboboxEh3\n"
      "type frm_calWeightInput.DBNumberEditEh1 15000\n"
      "leave frm_calWeightInput.DBNumberEditEh1\n"
      "answer Yes\n"
      "click frm_Main.btnSave\n"
      "wait 300\n"
      "check frm_calWeightInput.chk1 off\n"
      "wait 1500\n"
      "type frm_calWeightInput.DBLookupComboboxEh3 粤A60000\n"
      "leave frm_calWeightInput.DBLookupComboboxEh3\n"
      "wait 600\n"
      "answer Yes\n"
      "click frm_Main.btnSave\n"
      "wait 300\n"
      "exec frm_velmoraQuery111\n"
      "click frm_Main.btnQuery\n"
      "dump frm_velmoraQuery.DataView1\n"
      "quit\n"));
  ExpectNoFailures(out);
  ASSERT_EQ(Station->Query(QStringLiteral("select GROSS_SOURCE from TAB_VELMORA_EVIDENCE order by SEQ")),
            (QStringList{QStringLiteral("手工输入"), QStringLiteral("称重仪表")}))
      << Joined(out).toStdString();
  QList<QStringList> dumps = ScriptDumps(out, marksTitles);
  ASSERT_EQ(dumps.size(), 1) << Joined(out).toStdString();
  ASSERT_GE(dumps[0].size(), 3);
  // In weighing order: the typed gross marked, the indicator's not.
  EXPECT_TRUE(dumps[0][1].contains(QStringLiteral("\t15000\t手工\t6000\t9000\t"))) << dumps[0][1].toStdString();
  EXPECT_TRUE(dumps[0][2].contains(QStringLiteral("\t16000\t\t6000\t10000\t"))) << dumps[0][2].toStdString();

  const QString key = Station->Query(QStringLiteral("select GUID from TAB_VELMORA_MANAGER where REAL_WEIGHT = 15000")).value(0);
  ASSERT_FALSE(key.isEmpty());
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  const QString reason = QStringLiteral("手工输入时多打了500公斤");
  out = Correct(today, 14500, QStringLiteral("input OK %1\n").arg(reason));
  ExpectNoFailures(out);
  ASSERT_TRUE(out.contains(kSaved)) << Joined(out).toStdString();

  out = Station->Run(QStringLiteral("exec frm_velmoraQuery111\n"
                                    "click frm_Main.btnQuery\n"
                                    "select frm_velmoraQuery.pgc1 称重历史\n"
                                    "show frm_velmoraQuery.lblHistory\n"
                                    "dump frm_velmoraQuery.grdHistory\n"
                                    "quit\n"));
  ExpectNoFailures(out);
  EXPECT_TRUE(out.contains(QStringLiteral("show: frm_velmoraQuery.lblHistory | 称重记录 %1 的审计记录：2 条 | "
                                          "enabled=yes | visible=yes | readonly=no").arg(key)))
      << Joined(out).toStdString();
  dumps = ScriptDumps(out, QStringLiteral("时间\t事件\t操作员\t站点\t本机时钟\t称重\t摄像机识别的车牌\t毛重来自\t"
                                         "更改（旧值 → 新值）\t原因\t图片"));
  ASSERT_EQ(dumps.size(), 1) << Joined(out).toStdString();
  ASSERT_EQ(dumps[0].size(), 3) << Joined(out).toStdString();
  const QStringList weighed = dumps[0][1].split(QLatin1Char('\t'));
  const QStringList corrected = dumps[0][2].split(QLatin1Char('\t'));
  ASSERT_EQ(weighed.size(), 11);
  ASSERT_EQ(corrected.size(), 11);
  EXPECT_EQ(weighed[1], QStringLiteral("称重"));
  EXPECT_EQ(weighed[2], QStringLiteral("张三"));
  EXPECT_TRUE(weighed[5].contains(QStringLiteral("车牌 粤A60000")) && weighed[5].contains(QStringLiteral("毛重 15000")))
      << weighed[5].toStdString();
  EXPECT_TRUE(weighed[7].startsWith(QStringLiteral("手工输入"))) << weighed[7].toStdString();
  EXPECT_EQ(corrected[1], QStringLiteral("更正"));
  EXPECT_LE(weighed[0], corrected[0]);  // oldest first
  EXPECT_TRUE(corrected[8].contains(QStringLiteral("REAL_WEIGHT 15000 → 14500"))) << corrected[8].toStdString();
  EXPECT_TRUE(corrected[8].contains(QStringLiteral("WEIGHT 9000 → 8500"))) << corrected[8].toStdString();
  EXPECT_EQ(corrected[9], reason);

  // audit show prints each of these texts, record by record in the same order.
  const QString shown = Station->Admin({QStringLiteral("audit"), QStringLiteral("show"), key});
  qsizetype at = 0;
  for (const QStringList &record : {weighed, corrected})
    for (const QString &text : record) {
      // The page's multi-line texts (changes, pictures) dump as one line, a blank between.
      for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype found = shown.indexOf(part, at);
        EXPECT_GE(found, 0) << part.toStdString() << " not in\n" << shown.toStdString();
        if (found >= 0) at = found;
      }
    }
  EXPECT_TRUE(shown.contains(QStringLiteral("  原因 ") + reason)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("  更改 REAL_WEIGHT 15000 → 14500"))) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, EvidenceScenarioTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);
