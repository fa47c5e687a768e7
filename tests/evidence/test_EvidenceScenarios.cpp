// Evidence end to end: velmora-host scripts on a station that writes evidence, driving the
// windows through the shell's toolbar and their own controls, checked against what the
// server then holds.

#include "e2e/TScriptStation.h"

#include <QRegularExpression>

namespace {

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

const QString kReasonPrompt = QStringLiteral("input: 计重收费修改 | 请输入修改原因：");
const QString kBlankPrompt = QStringLiteral("input: 计重收费修改 | 修改原因不能为空，请输入修改原因：");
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

  // The first weighing of the correction window's list given a gross of `gross` in the grid,
  // the column left with Enter, then "保存" on the toolbar answered with Yes and `inputs`
  // (script lines) for the boxes that follow.
  QStringList Correct(int gross, const QString &inputs) {
    return Station->Run(QStringLiteral("exec frm_velmoraEdit111\n"
                                       "type frm_velmoraEdit.DBDateTimeEditEh1 2026-03-10 00:00:00\n"
                                       "type frm_velmoraEdit.DBDateTimeEditEh2 2026-03-10 23:59:59\n"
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
                            .arg(inputs));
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
    const QStringList out = Correct(16000, c.Inputs);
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
  const QStringList out = Correct(17000, QStringLiteral("input OK %1\n").arg(longReason));
  ExpectNoFailures(out);
  EXPECT_TRUE(out.contains(kSaved)) << Joined(out).toStdString();
  EXPECT_EQ(Station->Query(QStringLiteral("select REASON from TAB_VELMORA_EVIDENCE where CHANGES like '%17000%'")),
            QStringList{longReason.left(100)});
}

INSTANTIATE_TEST_SUITE_P(Backends, EvidenceScenarioTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);
