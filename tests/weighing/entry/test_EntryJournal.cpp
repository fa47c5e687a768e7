// The entry window's journal of unsent weighings: posted records survive the window (and
// the process), come back as pending, leave the journal only once the server has them, and
// a failing server keeps them for a later save, on SQLite and on PostgreSQL.

#include "weighing/entry/TEntryStation.h"

#include "framework/frame_DataView.h"
#include "platform/base/Exception.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/UiTestSupport.h"
#include "weighing/TWeighingJournal.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTimeZone>

#include <cstdlib>

namespace {

const QString kSaveQuestion = QStringLiteral("确定要存储此录单信息吗?");

QString Restored(int count) {
  return QStringLiteral("本机保存有%1条上次未发送到服务器的称重记录，已恢复为待保存，请点击\"保存\"发送。").arg(count);
}

class EntryJournalTest : public EntryWindowTest {
protected:
  QString JournalFile() const { return StationFile(QStringLiteral("WeighingJournal.db")); }
  int Journalled() const { return TWeighingJournal(JournalFile()).Count(); }

  // The key of the weighing journalled last.
  QString LastJournalled() const {
    const std::vector<TJournalRecord> records = TWeighingJournal(JournalFile()).Records();
    return records.empty() ? QString() : records.back().Key;
  }
  // Weighs `truck` by hand and keeps it pending; returns its key.
  QString PostPending(const QString &truck) {
    Window->chk1->setChecked(true);
    TypeTruck(truck);
    TypeGross(QStringLiteral("15000"));
    Save(TMsgResult::No);
    return LastJournalled();
  }
  // Weighs `truck` by hand while the server refuses it: the save fails with `reason` in its
  // message, the record stays pending and a new one is being entered. Returns its key.
  QString PostRefused(const QString &truck, const QString &reason = QStringLiteral("服务器暂停服务")) {
    Window->chk1->setChecked(true);
    TypeTruck(truck);
    TypeGross(QStringLiteral("15000"));
    const QString message = SaveFailing(TMsgResult::Yes);
    EXPECT_TRUE(message.startsWith(QStringLiteral("称重记录未能保存到服务器，仍保留在本机"))) << message.toStdString();
    EXPECT_TRUE(message.contains(reason)) << message.toStdString();
    EXPECT_EQ(Window->cdsInput->State(), dsInsert);
    return LastJournalled();
  }
  // A pending record's field, read from the grid's rows without moving.
  QString Pending(int row, const char *field) const {
    TClientDataSet *input = Window->cdsInput;
    const QVariant value = input->ValueAt(row, input->FieldByName(QLatin1String(field))->Index());
    return value.userType() == QMetaType::QDateTime ? value.toDateTime().toString(Qt::ISODate) : value.toString();
  }
  QStringList ServerKeys() const {
    return Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER order by GUID"));
  }
  // Inserts into the weighing table fail with the server's own message until `Accept`.
  void Refuse() {
    if (GetParam() == TBackend::Sqlite) {
      Execute(QStringLiteral("create trigger refuse_weighings before insert on TAB_VELMORA_MANAGER "
                             "begin select raise(abort, '服务器暂停服务'); end"));
    } else {
      Execute(QStringLiteral("create function refuse_weighings() returns trigger language plpgsql as "
                             "$$ begin raise exception '服务器暂停服务'; end $$"));
      Execute(QStringLiteral("create trigger refuse_weighings before insert on TAB_VELMORA_MANAGER "
                             "for each row execute function refuse_weighings()"));
    }
  }
  void Accept() {
    if (GetParam() == TBackend::Sqlite)
      Execute(QStringLiteral("drop trigger refuse_weighings"));
    else
      Execute(QStringLiteral("drop trigger refuse_weighings on TAB_VELMORA_MANAGER"));
  }
};

TEST_P(EntryJournalTest, APostedRecordIsJournalledAtOnceAndComesBackAfterTheWindowIsLost) {
  OpenWindow();
  Refuse();
  const QString first = PostRefused(QStringLiteral("粤A60000"));
  EXPECT_EQ(Journalled(), 1);
  const QString second = PostRefused(QStringLiteral("粤B12377"));
  EXPECT_EQ(Journalled(), 2);
  Accept();
  const QString firstFee = Pending(0, "WEIGHT_FEE");
  const QString firstTime = Pending(0, "OPTTIME");
  // The window goes without its closing question, as with a crash: nothing reached the server.
  CloseAll();
  EXPECT_TRUE(ServerKeys().isEmpty());

  Boxes.clear();
  FeeCalls.clear();
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_EQ(BoxTexts(), QStringList{Restored(2)});
  TClientDataSet *input = w->cdsInput;
  EXPECT_EQ(input->ChangeCount(), 2);
  EXPECT_EQ(input->State(), dsInsert);  // a new record is being entered below them
  ASSERT_EQ(input->RowCount(), 3);
  EXPECT_EQ(Pending(0, "GUID"), first);
  EXPECT_EQ(Pending(0, "TRUCK_NUMBER"), QStringLiteral("粤A60000"));
  EXPECT_EQ(Pending(0, "REAL_WEIGHT"), QStringLiteral("15000"));
  EXPECT_EQ(Pending(0, "WEIGHT"), QStringLiteral("9000"));
  EXPECT_EQ(Pending(0, "WEIGHT_FEE"), firstFee);
  EXPECT_EQ(Pending(0, "OPTTIME"), firstTime);
  EXPECT_EQ(Pending(1, "GUID"), second);
  EXPECT_TRUE(FeeCalls.empty());  // restored records are not priced again

  // "保存", as the box says: the two restored records are asked about and sent, and the
  // untouched new row below them is no weighing.
  Boxes.clear();
  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  EXPECT_TRUE(FeeCalls.empty());
  EXPECT_EQ(input->State(), dsInsert);
  QStringList both{first, second};
  both.sort();
  EXPECT_EQ(ServerKeys(), both);
  EXPECT_EQ(Journalled(), 0);

  // Nothing is offered twice.
  CloseAll();
  Boxes.clear();
  OpenWindow();
  EXPECT_TRUE(BoxTexts().isEmpty());
  EXPECT_EQ(Window->cdsInput->ChangeCount(), 0);
}

TEST_P(EntryJournalTest, ARecordTheServerHoldsAlreadyIsNotOfferedOrSentAgain) {
  OpenWindow();
  const QString key = PostPending(QStringLiteral("粤A60000"));
  // The journal as it stood when a send committed and the station died before emptying it.
  const QString copy = StationFile(QStringLiteral("journal-copy.db"));
  ASSERT_TRUE(QFile::copy(JournalFile(), copy));
  Save(TMsgResult::Yes);
  EXPECT_EQ(ServerKeys(), QStringList{key});
  CloseAll();
  ASSERT_TRUE(QFile::remove(JournalFile()));
  ASSERT_TRUE(QFile::copy(copy, JournalFile()));

  Boxes.clear();
  OpenWindow();
  EXPECT_TRUE(BoxTexts().isEmpty());
  EXPECT_EQ(Window->cdsInput->ChangeCount(), 0);
  EXPECT_EQ(Journalled(), 0);
  EXPECT_EQ(ServerKeys(), QStringList{key});
}

TEST_P(EntryJournalTest, AFailingServerKeepsTheRecordsPendingAndJournalledUntilALaterSave) {
  OpenWindow();
  Refuse();
  const QString first = PostRefused(QStringLiteral("粤A60000"));
  const QString second = PostRefused(QStringLiteral("粤B12377"));
  EXPECT_EQ(Window->cdsInput->ChangeCount(), 2);
  EXPECT_EQ(Journalled(), 2);
  EXPECT_TRUE(ServerKeys().isEmpty());

  // Back: the next save, the new row untouched, asks once and sends both, once.
  Accept();
  Boxes.clear();
  FeeCalls.clear();
  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  EXPECT_TRUE(FeeCalls.empty());
  QStringList both{first, second};
  both.sort();
  EXPECT_EQ(ServerKeys(), both);
  EXPECT_EQ(Journalled(), 0);
  EXPECT_EQ(Window->cdsInput->ChangeCount(), 0);
}

TEST_P(EntryJournalTest, APendingRecordDeletedInTheWindowLeavesTheJournal) {
  OpenWindow();
  Refuse();
  PostRefused(QStringLiteral("粤A60000"));
  const QString kept = PostRefused(QStringLiteral("粤B12377"));
  TClientDataSet *input = Window->cdsInput;
  // As the toolbar's "删除" does: first the new row goes, then the record chosen in the grid.
  input->Delete();
  input->First();
  input->Delete();
  ASSERT_EQ(Journalled(), 1);
  EXPECT_EQ(TWeighingJournal(JournalFile()).Records().front().Key, kept);
}

// A failed save leaves a new row below the pending record; pressing "保存" again, as the
// failure says, with the row untouched (by hand or with the scale's live gross in it), asks
// about and sends the pending record alone, and so does the closing question.
TEST_P(EntryJournalTest, AFailedSaveLeavesNoEmptyWeighingForTheNextSaveOrTheClose) {
  OpenWindow();
  Refuse();
  const QString key = PostRefused(QStringLiteral("粤A60000"));
  ASSERT_EQ(FeeCalls.size(), 1u);

  Boxes.clear();
  EXPECT_TRUE(SaveFailing(TMsgResult::Yes).contains(QStringLiteral("服务器暂停服务")));
  // The scale's gross in the new row makes it no weighing either.
  Window->chk1->setChecked(false);
  Indicator->Send(QStringLiteral("120.00"));
  for (int i = 0; i < 40 && Window->DBNumberEditEh1->text() != QStringLiteral("12000"); ++i) Wait(50);
  ASSERT_EQ(Window->DBNumberEditEh1->text(), QStringLiteral("12000"));
  EXPECT_TRUE(SaveFailing(TMsgResult::Yes).contains(QStringLiteral("服务器暂停服务")));
  EXPECT_EQ(BoxTexts(), (QStringList{kSaveQuestion, kSaveQuestion}));
  EXPECT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(Window->cdsInput->ChangeCount(), 1);
  EXPECT_EQ(Journalled(), 1);
  EXPECT_EQ(Window->cdsInput->State(), dsInsert);

  Accept();
  Boxes.clear();
  Answers = {TMsgResult::OK};
  EXPECT_TRUE(Window->Close());
  Settle();
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("称重记录未保存，是否现在保存？")});
  EXPECT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(ServerKeys(), QStringList{key});
  EXPECT_EQ(Journalled(), 0);
}

// After a failed save the operator clicks the pending record in the grid: the untouched new
// row below it is dropped, not posted.
TEST_P(EntryJournalTest, ClickingAPendingRecordDropsTheUntouchedNewRowInsteadOfPostingIt) {
  OpenWindow();
  Refuse();
  const QString key = PostRefused(QStringLiteral("粤A60000"));
  Boxes.clear();
  FeeCalls.clear();
  // The grid's current cell moves to the record, as a click on it does.
  TDBGridEh *grid = Window->DataView1->DataViewGrid;
  FocusIn(grid);
  grid->setCurrentIndex(grid->model()->index(0, 0));
  Settle();
  EXPECT_TRUE(Boxes.empty()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(FeeCalls.empty());
  EXPECT_EQ(Window->cdsInput->State(), dsBrowse);
  EXPECT_EQ(Window->cdsInput->RowCount(), 1);
  EXPECT_EQ(Window->cdsInput->ChangeCount(), 1);
  EXPECT_EQ(Journalled(), 1);

  Accept();
  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  EXPECT_EQ(ServerKeys(), QStringList{key});
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryJournalTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

// The station's own PostgreSQL database closed to every connection and opened again, as a
// central server that goes away and comes back. The server's times come in a zone hours
// away from the station's own.
class EntryOutageTest : public EntryJournalTest {
protected:
  EntryOutageTest() {
    const int here = QDateTime::currentDateTime().offsetFromUtc();
    for (const char *zone : {"Asia/Shanghai", "America/New_York", "Europe/London"}) {
      const int there = QTimeZone(zone).offsetFromUtc(QDateTime::currentDateTimeUtc());
      if (std::abs(there - here) >= 3 * 3600) {
        Zone = QString::fromLatin1(zone);
        break;
      }
    }
    DatabaseExtra = QStringLiteral("TimeZone=%1\n").arg(Zone);
  }
  void TearDown() override {
    if (Away) Back();
    EntryJournalTest::TearDown();
  }
  void GoAway() {
    Peer->ExecAsAdmin(Peer->Database, QStringLiteral("alter database %1 allow_connections false").arg(Database));
    Peer->ExecAsAdmin(Peer->Database, QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                                     "where datname = '%1'")
                                          .arg(Database));
    Away = true;
  }
  void Back() {
    Peer->ExecAsAdmin(Peer->Database, QStringLiteral("alter database %1 allow_connections true").arg(Database));
    Away = false;
  }
  QString Zone;
  bool Away = false;
};

TEST_P(EntryOutageTest, EachSaveWhileTheServerIsAwayAndTheOneAfterSendOnlyTheWeighingEntered) {
  ASSERT_FALSE(Zone.isEmpty());
  OpenWindow();
  GoAway();
  const QString key = PostRefused(QStringLiteral("粤A60000"), QString());
  Boxes.clear();
  for (int click = 0; click < 2; ++click) {
    SCOPED_TRACE(click);
    EXPECT_TRUE(SaveFailing(TMsgResult::Yes).startsWith(QStringLiteral("称重记录未能保存到服务器")));
  }
  EXPECT_EQ(BoxTexts(), (QStringList{kSaveQuestion, kSaveQuestion}));
  EXPECT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(Journalled(), 1);

  Back();
  Boxes.clear();
  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  EXPECT_EQ(ServerKeys(), QStringList{key});
  EXPECT_EQ(FeeCalls.size(), 1u);
  EXPECT_EQ(Journalled(), 0);
}

// The time of a weighing made while the server's clock cannot be read is the station's
// clock in the server's zone, and the status line says so until the server's clock is
// read again.
TEST_P(EntryOutageTest, AnOfflineRecordIsTimedInTheServersZoneAndTheStatusLineSaysTheClockIsTheStations) {
  ASSERT_FALSE(Zone.isEmpty());
  const QString stationClock = QStringLiteral("使用本机时钟");
  OpenWindow();
  EXPECT_FALSE(Window->lblStatus->text().contains(stationClock));
  GoAway();
  const QString offline = PostRefused(QStringLiteral("粤A60000"), QString());
  EXPECT_TRUE(Window->lblStatus->text().contains(stationClock)) << Window->lblStatus->text().toStdString();
  Back();
  Save(TMsgResult::Yes);
  ASSERT_EQ(ServerKeys(), QStringList{offline});

  const QDateTime serverNow = Server->ServerDateTime();
  const QStringList rows = Rows(QStringLiteral("select OPTTIME from TAB_VELMORA_MANAGER"));
  ASSERT_EQ(rows.size(), 1);
  const QDateTime stamped = QDateTime::fromString(rows[0], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  ASSERT_TRUE(stamped.isValid()) << rows[0].toStdString();
  EXPECT_LE(std::abs(stamped.secsTo(serverNow)), 120) << rows[0].toStdString() << " against the server's "
                                                      << serverNow.toString(Qt::ISODate).toStdString();
  EXPECT_EQ(offline.left(14), stamped.toString(QStringLiteral("yyyyMMddHHmmss")));

  // Online: the server's clock again, and the line no longer speaks of the station's.
  Window->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤B12377"));
  TypeGross(QStringLiteral("15000"));
  Save(TMsgResult::Yes);
  EXPECT_EQ(ServerKeys().size(), 2);
  EXPECT_FALSE(Window->lblStatus->text().contains(stationClock)) << Window->lblStatus->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryOutageTest, ::testing::Values(TBackend::Postgres), BackendName);

}  // namespace

// The journal file itself: order, replacement, removal and every value as it was written.
TEST(WeighingJournalTest, RecordsComeBackInOrderWithEveryValueByteExact) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("journal.db"));
  const QString texts[] = {QStringLiteral("it's \"quoted\" \\ -- ; 粤A😀"), QString(QChar(0x01)) + QStringLiteral("\t\r\n"),
                           QString(5000, QChar(0x4e2d)), QString()};
  {
    TWeighingJournal journal(file);
    for (int i = 0; i < 4; ++i)
      journal.Write({QStringLiteral("k%1").arg(i),
                     {{QStringLiteral("TEXT"), texts[i]},
                      {QStringLiteral("WEIGHT"), 0.1 + i},
                      {QStringLiteral("OPTTIME"), QDateTime(QDate(2026, 12, 22), QTime(11, 5, i))},
                      {QStringLiteral("NOTHING"), QVariant()}}});
    journal.Write({QStringLiteral("k1"), {{QStringLiteral("TEXT"), QStringLiteral("again")}}});
    journal.Remove({QStringLiteral("k2"), QStringLiteral("unknown")});
  }
  const TWeighingJournal journal(file);
  const std::vector<TJournalRecord> records = journal.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Key, QStringLiteral("k0"));
  EXPECT_EQ(records[1].Key, QStringLiteral("k1"));  // replaced in its place
  EXPECT_EQ(records[2].Key, QStringLiteral("k3"));
  ASSERT_EQ(records[0].Values.size(), 4u);
  EXPECT_EQ(records[0].Values[0].second.toString().toUtf8(), texts[0].toUtf8());
  EXPECT_EQ(records[0].Values[1].second.typeId(), QMetaType::Double);
  EXPECT_EQ(records[0].Values[1].second.toDouble(), 0.1);
  EXPECT_EQ(records[0].Values[2].second.toDateTime(), QDateTime(QDate(2026, 12, 22), QTime(11, 5, 0)));
  EXPECT_FALSE(records[0].Values[3].second.isValid());
  EXPECT_EQ(records[1].Values.size(), 1u);
  EXPECT_EQ(records[2].Values[0].second.toString(), texts[3]);
  EXPECT_EQ(journal.Count(), 3);
}

TEST(WeighingJournalTest, AJournalThatCannotBeOpenedSaysWhichFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("missing/journal.db"));
  try {
    TWeighingJournal journal(file);
    ADD_FAILURE() << "opened";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
  }
}
