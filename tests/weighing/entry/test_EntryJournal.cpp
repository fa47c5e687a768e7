// The entry window's journal of unsent weighings: posted records survive the window (and
// the process), come back as pending, leave the journal only once the server has them, and
// a failing server keeps them for a later save, on SQLite and on PostgreSQL.

#include "weighing/entry/TEntryStation.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/ui/UiTestSupport.h"
#include "weighing/TWeighingJournal.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QFile>

namespace {

const QString kSaveQuestion = QStringLiteral("确定要存储此录单信息吗?");

QString Restored(int count) {
  return QStringLiteral("本机保存有%1条上次未发送到服务器的称重记录，已恢复为待保存，请点击\"保存\"发送。").arg(count);
}

class EntryJournalTest : public EntryWindowTest {
protected:
  QString JournalFile() const { return StationFile(QStringLiteral("WeighingJournal.db")); }
  int Journalled() const { return TWeighingJournal(JournalFile()).Count(); }

  // Posts a weighing of `truck` and keeps it pending; returns its key.
  QString PostPending(const QString &truck) {
    Window->chk1->setChecked(true);
    TypeTruck(truck);
    TypeGross(QStringLiteral("15000"));
    Save(TMsgResult::No);
    Window->cdsInput->Last();
    return Window->cdsInput->FieldByName(QStringLiteral("GUID"))->AsString();
  }
  // Posts a weighing of `truck` while the server refuses it: the save fails, the record
  // stays pending and a new one is being entered. Returns its key.
  QString PostRefused(const QString &truck) {
    Window->chk1->setChecked(true);
    TypeTruck(truck);
    TypeGross(QStringLiteral("15000"));
    Answers.push_back(TMsgResult::Yes);
    QString message;
    try {
      Window->btnSaveClick(nullptr);
    } catch (const Exception &e) {
      message = e.Message();
    }
    Settle();
    EXPECT_TRUE(message.startsWith(QStringLiteral("称重记录未能保存到服务器，仍保留在本机"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("服务器暂停服务"))) << message.toStdString();
    EXPECT_EQ(Window->cdsInput->State(), dsInsert);
    Window->cdsInput->Cancel();
    Window->cdsInput->Last();
    const QString key = Window->cdsInput->FieldByName(QStringLiteral("GUID"))->AsString();
    Window->cdsInput->Append();
    return key;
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
  TClientDataSet *input = Window->cdsInput;
  input->Cancel();
  input->First();
  const double firstFee = input->FieldByName(QStringLiteral("WEIGHT_FEE"))->AsFloat();
  const QDateTime firstTime = input->FieldByName(QStringLiteral("OPTTIME"))->AsDateTime();
  // The window goes without its closing question, as with a crash: nothing reached the server.
  CloseAll();
  EXPECT_TRUE(ServerKeys().isEmpty());

  Boxes.clear();
  Tfrm_calWeightInput *w = OpenWindow();
  EXPECT_EQ(BoxTexts(), QStringList{Restored(2)});
  input = w->cdsInput;
  EXPECT_EQ(input->ChangeCount(), 2);
  EXPECT_EQ(input->State(), dsInsert);  // a new record is being entered below them
  input->Cancel();
  ASSERT_EQ(input->RecordCount(), 2);
  input->First();
  EXPECT_EQ(input->FieldByName(QStringLiteral("GUID"))->AsString(), first);
  EXPECT_EQ(input->FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString(), QStringLiteral("粤A60000"));
  EXPECT_EQ(input->FieldByName(QStringLiteral("REAL_WEIGHT"))->AsFloat(), 15000);
  EXPECT_EQ(input->FieldByName(QStringLiteral("WEIGHT"))->AsFloat(), 9000);
  EXPECT_EQ(input->FieldByName(QStringLiteral("WEIGHT_FEE"))->AsFloat(), firstFee);
  EXPECT_EQ(input->FieldByName(QStringLiteral("OPTTIME"))->AsDateTime(), firstTime);
  input->Next();
  EXPECT_EQ(input->FieldByName(QStringLiteral("GUID"))->AsString(), second);
  FeeCalls.clear();

  Boxes.clear();
  Save(TMsgResult::Yes);
  EXPECT_EQ(BoxTexts(), QStringList{kSaveQuestion});
  EXPECT_TRUE(FeeCalls.empty());  // restored records are not priced again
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

  // Back: the next save sends both, once.
  Accept();
  Window->cdsInput->Cancel();
  Save(TMsgResult::Yes);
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
  input->Cancel();
  input->First();
  input->Delete();
  ASSERT_EQ(Journalled(), 1);
  EXPECT_EQ(TWeighingJournal(JournalFile()).Records().front().Key, kept);
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryJournalTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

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
