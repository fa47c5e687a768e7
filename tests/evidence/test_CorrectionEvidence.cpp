// The correction window on a station that writes evidence: a save writes one record per
// changed or deleted weighing, with each changed field's old and new value.
#include "tests/records/TRecordsTestHost.h"

#include "evidence/TEvidenceHistory.h"
#include "evidence/TEvidenceVerifier.h"
#include "platform/db/TField.h"
#include "platform/secret/StationKey.h"

#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>

namespace {

class CorrectionEvidenceTest : public RecordsTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
    RecordsTest::SetUp();
    QFile ini(Home.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Evidence]\nEnabled=1\nStationId=st-edit\n");
    ini.close();
    Sql(QStringLiteral("insert into TAB_VELMORA_STATION (STATION_ID, PUBLIC_KEY) values ('st-edit', '%1')")
            .arg(QString::fromLatin1(StationKey::Create(QStringLiteral("st-edit")).toHex())));
    Insert({QStringLiteral("a"), QStringLiteral("2026-03-10 08:00:00"), kSite, QStringLiteral("出港"), kSite, 15000, 6000,
            9000, 180, 0.02});
    Insert({QStringLiteral("c"), QStringLiteral("2026-03-10 11:00:00"), kSite, QStringLiteral("进港"), kSite, 9000, 4000,
            5000, 100, 0.02});
  }
  void TearDown() override {
    RecordsTest::TearDown();
    qunsetenv("XDG_CONFIG_HOME");
  }

  TClientDataSetEx *Cds() { return Child<TClientDataSetEx>(Window, "cds"); }
  TDBGridEh *Grid() { return Child<TDBGridEh>(Child<QWidget>(Window, "DataView1"), "DataViewGrid"); }

  // The correction window queried for the day of the weighings.
  void OpenCorrections() {
    Window = Open("frm_velmoraEdit");
    SetText(Window, "DBDateTimeEditEh1", QStringLiteral("2026-03-10 00:00:00"));
    SetText(Window, "DBDateTimeEditEh2", QStringLiteral("2026-03-10 23:59:59"));
    Click(Window, "Button1");
  }

  // A gross typed into the grid's cell of `row` as an operator types it, confirmed with Enter.
  void TypeGross(int row, const QString &text) {
    TDBGridEh *grid = Grid();
    Window->activateWindow();
    grid->setFocus();
    MoveTo(grid, row, QStringLiteral("REAL_WEIGHT"));
    QTest::keyClick(grid, text.at(0).toLatin1());  // the first key opens the cell's editor
    ASSERT_TRUE(grid->EditorOpen());
    QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    TApplication::ProcessMessages();
  }

  QTemporaryDir FConfig;
  TForm *Window = nullptr;
};

TEST_P(CorrectionEvidenceTest, ASavedCorrectionWritesOldAndNewValuesAndADeletionItsRecord) {
  StartStation();
  Window = Open("frm_velmoraEdit");
  SetText(Window, "DBDateTimeEditEh1", QStringLiteral("2026-03-10 00:00:00"));
  SetText(Window, "DBDateTimeEditEh2", QStringLiteral("2026-03-10 23:59:59"));
  Click(Window, "Button1");
  ASSERT_EQ(Cds()->RecordCount(), 2);
  TTestFeeRoutine::NextFee = 200;
  MoveTo(Grid(), 0, QStringLiteral("REAL_WEIGHT"));
  Cds()->Edit();
  Cds()->FieldByName(QStringLiteral("REAL_WEIGHT"))->SetAsVariant(16000);
  {
    TDBGridEh *grid = Grid();
    const int index = grid->ColumnIndex(grid->ColumnByField(QStringLiteral("REAL_WEIGHT")));
    grid->setCurrentIndex(grid->model()->index(grid->CurrentRow(), grid->Column(index + 1)->Section()));
  }
  TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
    Boxes.append(r);
    return r.Buttons == TMsgButtons::OKCancel ? TMsgResult::OK : TMsgResult::Yes;
  });
  MoveTo(Grid(), 1, QStringLiteral("TRUCK_NUMBER"));
  ASSERT_TRUE(Grid()->DeleteCurrentRecord());
  Inputs = {QStringLiteral("司机报错车牌，重新过磅")};
  Click(Window, "btSave");
  EXPECT_EQ(BoxTexts().last(), QStringLiteral("详细：数据保存成功!")) << BoxTexts().join(QLatin1Char('|')).toStdString();

  const QList<QStringList> rows = Rows(
      QStringLiteral("select GUID, EVENT, CHANGES, WEIGHT, OPTMAN, SEQ, REASON from TAB_VELMORA_EVIDENCE order by SEQ"));
  ASSERT_EQ(rows.size(), 2);
  // One reason for the save, kept with each of its records.
  EXPECT_EQ(rows[0][6], QStringLiteral("司机报错车牌，重新过磅"));
  EXPECT_EQ(rows[1][6], QStringLiteral("司机报错车牌，重新过磅"));
  EXPECT_EQ(rows[0][0], QStringLiteral("a"));
  EXPECT_EQ(rows[0][1], QStringLiteral("更正"));
  const QStringList changes = rows[0][2].split(QLatin1Char('\n'));
  EXPECT_TRUE(changes.contains(QStringLiteral("REAL_WEIGHT 15000→16000"))) << rows[0][2].toStdString();
  EXPECT_TRUE(changes.contains(QStringLiteral("WEIGHT 9000→10000"))) << rows[0][2].toStdString();
  EXPECT_TRUE(changes.contains(QStringLiteral("WEIGHT_FEE 180→200"))) << rows[0][2].toStdString();
  EXPECT_EQ(rows[0][3], QStringLiteral("10000"));
  EXPECT_EQ(rows[1][0], QStringLiteral("c"));
  EXPECT_EQ(rows[1][1], QStringLiteral("删除"));
  EXPECT_EQ(rows[1][5], QStringLiteral("2"));
  // The history shows the correction; the chain and the corrected row agree with it.
  const std::vector<TEvidenceRecord> history = TEvidenceHistory::Read(*Db, QStringLiteral("a"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Net, QStringLiteral("10000"));
  const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(*Db, {});
  // Weighing a was entered before the station wrote evidence: its correction is its only record.
  EXPECT_EQ(report.Count.count(TEvidenceFaultKind::Altered), 0u);
  EXPECT_EQ(report.Count.count(TEvidenceFaultKind::Signature), 0u);
  EXPECT_EQ(report.Count.count(TEvidenceFaultKind::Weighing), 0u);
  EXPECT_EQ(report.Count.count(TEvidenceFaultKind::Orphan), 0u);
}

// A reason of blanks only is no reason: asked again until the box is cancelled, and then
// nothing reaches the server while the typed correction stays pending.
TEST_P(CorrectionEvidenceTest, ABlankReasonIsAskedAgainAndACancelledOneSavesNothing) {
  StartStation();
  OpenCorrections();
  TypeGross(0, QStringLiteral("16000"));
  Inputs = {QStringLiteral("   "), QStringLiteral("\t\u3000")};  // then cancelled; U+3000 is the full-width blank
  Click(Window, "btSave");
  ASSERT_EQ(Prompts.size(), 3);
  EXPECT_EQ(Prompts[0].Prompt, QStringLiteral("请输入修改原因："));
  EXPECT_EQ(Prompts[1].Prompt, QStringLiteral("修改原因不能为空，请输入修改原因："));
  EXPECT_EQ(Prompts[2].Prompt, QStringLiteral("修改原因不能为空，请输入修改原因："));
  EXPECT_EQ(Prompts[0].Caption, QStringLiteral("计重收费修改"));
  EXPECT_FALSE(BoxTexts().contains(QStringLiteral("详细：数据保存成功!"))) << BoxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Rows(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QList<QStringList>{{QStringLiteral("0")}});
  EXPECT_EQ(Rows(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER where GUID = 'a'")),
            QList<QStringList>{{QStringLiteral("15000")}});
  EXPECT_EQ(Cds()->ChangeCount(), 1);
}

// The query window's history page is read each time it is shown: a correction saved while
// the window stays open is there when the page is shown again.
TEST_P(CorrectionEvidenceTest, TheHistoryPageShowsACorrectionSavedWhileTheQueryWindowStaysOpen) {
  StartStation();
  TForm *query = Open("frm_velmoraQuery");
  SetText(query, "DBDateTimeEditEh1", QStringLiteral("2026-03-10 00:00:00"));
  SetText(query, "DBDateTimeEditEh2", QStringLiteral("2026-03-10 23:59:59"));
  Click(query, "btn1");
  auto *pages = Child<QTabWidget>(query, "pgc1");
  auto *page = Child<QWidget>(query, "ts3");
  auto *label = Child<QLabel>(query, "lblHistory");
  auto *table = Child<QTableWidget>(query, "grdHistory");
  ASSERT_TRUE(pages && page && label && table);
  EXPECT_EQ(pages->tabText(pages->indexOf(page)), QStringLiteral("称重历史"));
  pages->setCurrentWidget(page);
  TApplication::ProcessMessages();
  EXPECT_EQ(label->text(), QStringLiteral("称重记录 a 没有审计记录"));
  EXPECT_EQ(table->rowCount(), 0);
  pages->setCurrentIndex(0);

  OpenCorrections();
  TTestFeeRoutine::NextFee = 200;
  TypeGross(0, QStringLiteral("16000"));
  Inputs = {QStringLiteral("复核后更正毛重")};
  Click(Window, "btSave");
  ASSERT_TRUE(BoxTexts().contains(QStringLiteral("详细：数据保存成功!"))) << BoxTexts().join(QLatin1Char('|')).toStdString();

  pages->setCurrentWidget(page);
  TApplication::ProcessMessages();
  EXPECT_EQ(label->text(), QStringLiteral("称重记录 a 的审计记录：1 条"));
  ASSERT_EQ(table->rowCount(), 1);
  const auto cell = [table](const char *title) {
    for (int c = 0; c < table->columnCount(); ++c)
      if (table->horizontalHeaderItem(c)->text() == QString::fromUtf8(title))
        return table->item(0, c) ? table->item(0, c)->text() : QString();
    ADD_FAILURE() << "no column " << title;
    return QString();
  };
  EXPECT_EQ(cell("事件"), QStringLiteral("更正"));
  EXPECT_EQ(cell("操作员"), QStringLiteral("v_employeeName"));
  EXPECT_EQ(cell("原因"), QStringLiteral("复核后更正毛重"));
  EXPECT_TRUE(cell("更改（旧值 → 新值）").split(QLatin1Char('\n')).contains(QStringLiteral("REAL_WEIGHT 15000 → 16000")))
      << cell("更改（旧值 → 新值）").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, CorrectionEvidenceTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
