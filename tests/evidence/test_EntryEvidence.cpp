// The entry window's send on a station that writes evidence: each weighing sent has its
// signed record, made in the same apply, marking a gross typed by hand.
#include "evidence/TEvidenceVerifier.h"
#include "platform/db/TClientDataSet.h"
#include "framework/frame_DataView.h"
#include "platform/grid/TDBGridEh.h"
#include "plugin/Velmora.h"
#include "records/ufrm_velmoraQuery.h"
#include "weighing/TWeighingJournal.h"
#include "weighing/Ufrm_calWeightInput.h"
#include "weighing/entry/TEntryStation.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>

namespace {

QVariant Value(TClientDataSet *ds, const char *name) { return ds->FieldByName(QLatin1String(name))->Value(); }

// The query window, opened as exec does, its list queried with the toolbar's query button
// (today's weighings, the window's default period).
Tfrm_velmoraQuery *OpenQuery(TApplication &app, TScreen &screen, TRemoteServer *server) {
  const intptr_t values[1] = {reinterpret_cast<intptr_t>(server)};
  exec(&app, &screen, values, 0, "frm_velmoraQuery111");
  Settle();
  // A non-fatal check, since a fatal ASSERT needs a function returning void. Hence the null test
  // before the click, and the callers assert the returned pointer again.
  EXPECT_NE(frm_velmoraQuery, nullptr);
  if (frm_velmoraQuery) frm_velmoraQuery->btn1->click();
  Settle();
  return frm_velmoraQuery;
}

// Puts the entry window on a station with evidence switched on. The tests below that use
// EntryWindowTest directly run without that setting and serve as the counterpart.
class EntryEvidenceTest : public EntryWindowTest {
protected:
  void SetUp() override {
    // Filled in before the base SetUp, so the section is there when the base prepares the station.
    // The leading line break makes [Evidence] start on a line of its own, whatever text it is
    // joined to.
    DatabaseExtra = QStringLiteral("\n[Evidence]\nEnabled=1\n");
    EntryWindowTest::SetUp();
  }

  // Two weighings of 粤A60000 through the window: a gross of 15000 typed with "手工输入",
  // then 16000 read from the indicator once it settled.
  void WeighByHandThenFromTheIndicator() {
    Tfrm_calWeightInput *w = OpenWindow();
    w->chk1->setChecked(true);
    TypeTruck(QStringLiteral("粤A60000"));
    TypeGross(QStringLiteral("15000"));
    Save(TMsgResult::Yes);

    w->chk1->setChecked(false);
    // The frame says 0160.00 and the window shows 16000, a factor of one hundred, so the loop
    // below waits for 16000 and not for 160.
    Indicator->Send(QStringLiteral("0160.00"));
    // The value is polled every 50 ms for at most five seconds. On a timeout the method goes on,
    // and a wrong gross then shows in the rows the tests compare.
    QElapsedTimer clock;
    clock.start();
    while (Value(w->cdsInput, "REAL_WEIGHT").toDouble() != 16000.0 && clock.elapsed() < 5000) Wait(50);
    // Reaching 16000 is not enough: the reading must also hold still for a while, or the record
    // would not carry the STABLE value 1 expected below.
    Wait(600);  // settled
    TypeTruck(QStringLiteral("粤A60000"));
    Save(TMsgResult::Yes);
  }
};

TEST_P(EntryEvidenceTest, EachWeighingSentHasItsSignedRecordAndAHandTypedGrossIsMarked) {
  WeighByHandThenFromTheIndicator();

  // Sorting by gross puts 15000 before 16000, the order in which they were sent, so a row here
  // belongs to the row at the same place in the evidence sorted by SEQ.
  const QStringList weighings = Rows(QStringLiteral("select GUID, WEIGHT from TAB_VELMORA_MANAGER order by REAL_WEIGHT"));
  ASSERT_EQ(weighings.size(), 2);
  const QStringList evidence = Rows(QStringLiteral(
      "select GUID, WEIGHT, GROSS_SOURCE, STABLE, OPTMAN, SEQ, EVENT from TAB_VELMORA_EVIDENCE order by SEQ"));
  ASSERT_EQ(evidence.size(), 2);
  // A row comes as tab-separated text, so the positions follow the select: 0 GUID, 1 WEIGHT, 2
  // GROSS_SOURCE, 3 STABLE, 4 OPTMAN, 5 SEQ, 6 EVENT.
  const QStringList manual = evidence[0].split(QLatin1Char('\t'));
  const QStringList read = evidence[1].split(QLatin1Char('\t'));
  EXPECT_EQ(manual.mid(0, 2), weighings[0].split(QLatin1Char('\t')));
  EXPECT_EQ(read.mid(0, 2), weighings[1].split(QLatin1Char('\t')));
  EXPECT_EQ(manual[2], QStringLiteral("手工输入"));
  EXPECT_EQ(read[2], QStringLiteral("称重仪表"));
  EXPECT_EQ(read[3], QStringLiteral("1"));
  EXPECT_EQ(manual[4], QStringLiteral("张三"));
  EXPECT_EQ(manual.mid(5), (QStringList{QStringLiteral("1"), QStringLiteral("称重")}));
  EXPECT_EQ(read[5], QStringLiteral("2"));
  // The last frame the indicator sent, as hex.
  const QStringList frame = Rows(QStringLiteral("select RAW_FRAME from TAB_VELMORA_EVIDENCE where SEQ = 2"));
  ASSERT_EQ(frame.size(), 1);
  EXPECT_TRUE(QString::fromLatin1(QByteArray::fromHex(frame[0].toLatin1())).contains(QStringLiteral("=00.0610")))  // the default text frame sends the digits reversed
      << frame[0].toStdString();

  const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(*Server, {});
  EXPECT_TRUE(report.Clean()) << (report.First.empty() ? std::string() : report.First[0].Message.toStdString());
  EXPECT_EQ(report.Records, 2);
}

// The mark stands beside the gross it qualifies, on the hand-typed weighing only.
TEST_P(EntryEvidenceTest, TheQueryWindowMarksAHandTypedGrossAndNotOneReadFromTheIndicator) {
  WeighByHandThenFromTheIndicator();
  // Both records must be there before the window opens; otherwise an empty mark for 16000 could
  // just mean a weighing without evidence.
  ASSERT_EQ(Rows(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QStringList{QStringLiteral("2")});
  Tfrm_velmoraQuery *query = OpenQuery(App, Scr, Server.get());
  ASSERT_NE(query, nullptr);
  TDBGridEh *grid = query->DataView1->DataViewGrid;
  TColumnEh *mark = grid->ColumnByField(QStringLiteral("GROSS_MARK"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->TitleCaption(), QStringLiteral("毛重来源"));
  EXPECT_TRUE(mark->Visible());
  TColumnEh *gross = grid->ColumnByField(QStringLiteral("REAL_WEIGHT"));
  EXPECT_EQ(grid->ColumnIndex(mark), grid->ColumnIndex(gross) + 1);
  // Keyed by the gross text, the comparison does not depend on the order of the list. The two
  // grosses differ, so neither entry overwrites the other.
  QMap<QString, QString> marks;
  for (int row = 0; row < query->cds->RecordCount(); ++row) marks.insert(grid->DisplayText(row, gross), grid->DisplayText(row, mark));
  EXPECT_EQ(marks, (QMap<QString, QString>{{QStringLiteral("15000"), QStringLiteral("手工")}, {QStringLiteral("16000"), QString()}}));
  // One query for the list and its marks.
  EXPECT_TRUE(query->cds->CommandText().contains(QStringLiteral("tab_velmora_evidence"))) << query->cds->CommandText().toStdString();
}

// A trigger makes the server store one more than it was sent. The save must then fail with an
// error that names the weighing, the field and both values: 9001 stored, 9000 sent.
TEST_P(EntryEvidenceTest, TheReadBackTellsAServerThatStoresAnotherWeight) {
  // An SQLite trigger cannot assign to NEW, so there the row is updated after the insert;
  // PostgreSQL can change NEW before the row is stored.
  if (GetParam() == TBackend::Sqlite) {
    Execute(QStringLiteral("CREATE TRIGGER SPOIL_WEIGHT AFTER INSERT ON TAB_VELMORA_MANAGER BEGIN "
                           "UPDATE TAB_VELMORA_MANAGER SET WEIGHT = WEIGHT + 1 WHERE GUID = NEW.GUID; END"));
  } else {
    Execute(QStringLiteral("CREATE FUNCTION spoil_weight() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN NEW.WEIGHT := NEW.WEIGHT + 1; RETURN NEW; END $$"));
    Execute(QStringLiteral("CREATE TRIGGER SPOIL_WEIGHT BEFORE INSERT ON TAB_VELMORA_MANAGER FOR EACH ROW "
                           "EXECUTE FUNCTION spoil_weight()"));
  }
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  const QString error = SaveFailing(TMsgResult::Yes);
  const QStringList keys = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER"));
  // The row is on the server although the save failed: the difference is found by reading back
  // what was stored, after the insert.
  ASSERT_EQ(keys.size(), 1);
  EXPECT_TRUE(error.contains(QStringLiteral("称重记录 %1 的 WEIGHT 在服务器上是 9001，发送的是 9000").arg(keys[0])))
      << error.toStdString();
  // Not reported as sent: the journal keeps it.
  EXPECT_EQ(TWeighingJournal(StationFile(QStringLiteral("WeighingJournal.db"))).Count(), 1);
}

TEST_P(EntryWindowTest, WithoutTheSettingNoEvidenceIsWritten) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(Rows(QStringLiteral("select count(*) from TAB_VELMORA_MANAGER")), QStringList{QStringLiteral("1")});
  EXPECT_EQ(Rows(QStringLiteral("select count(*) from TAB_VELMORA_EVIDENCE")), QStringList{QStringLiteral("0")});
  EXPECT_EQ(Rows(QStringLiteral("select count(*) from TAB_VELMORA_STATION")), QStringList{QStringLiteral("0")});
}

// Without evidence the query window is as it always was: no mark, its query unchanged, no
// history page.
TEST_P(EntryWindowTest, WithoutTheSettingTheQueryWindowHasNoMarkAndNoHistoryPage) {
  Tfrm_calWeightInput *w = OpenWindow();
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤A60000"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  Tfrm_velmoraQuery *query = OpenQuery(App, Scr, Server.get());
  ASSERT_NE(query, nullptr);
  // One listed weighing shows that the missing column below does not come from an empty list.
  EXPECT_EQ(query->cds->RecordCount(), 1);
  EXPECT_EQ(query->DataView1->DataViewGrid->ColumnByField(QStringLiteral("GROSS_MARK")), nullptr);
  EXPECT_EQ(query->ts3, nullptr);
  EXPECT_EQ(query->pgc1->count(), 2);
  EXPECT_TRUE(query->cds->CommandText().startsWith(
      QStringLiteral("Select /*+index (a, TAB_VELMORA_MANAGER_I1)*/ a.* from TAB_VELMORA_MANAGER a where ")))
      << query->cds->CommandText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryEvidenceTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);
// Tests written on EntryWindowTest need a suite of their own: the line above covers those of the
// derived fixture and not those of its base.
INSTANTIATE_TEST_SUITE_P(Backends, EntryWindowTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

}  // namespace
