// The entry window on a station whose journal was damaged while weighings were pending: the
// window opens, tells the operator how many came back and where the damaged file lies, and
// "保存" sends what came back.

#include "weighing/entry/TEntryStation.h"
#include "weighing/entry/TJournalHolder.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/ui/UiTestSupport.h"
#include "weighing/TWeighingJournal.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <sqlite3.h>

namespace {

class WeighingJournalWindowTest : public EntryWindowTest {
protected:
  QString JournalFile() const { return StationFile(QStringLiteral("WeighingJournal.db")); }

  // Posts a weighing of `truck` while the server refuses weighings: the save fails, the
  // record stays pending and journalled, and a new one is being entered. Returns its key.
  QString PostRefused(const QString &truck) {
    Window->chk1->setChecked(true);
    TypeTruck(truck);
    TypeGross(QStringLiteral("15000"));
    Answers.push_back(TMsgResult::Yes);
    try {
      Window->btnSaveClick(nullptr);
      ADD_FAILURE() << "saved";
    } catch (const Exception &) {
    }
    Settle();
    return TWeighingJournal(JournalFile()).Records().back().Key;
  }
};

// One bit of one record's stored values changed in the file, SQLite's structure left whole.
void ChangeOneRecord(const QString &file, const QString &key) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  const QByteArray text = key.toUtf8();
  sqlite3_stmt *statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT RECORD FROM PENDING_WEIGHING WHERE GUID = ?1", -1, &statement, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  QByteArray stored(static_cast<const char *>(sqlite3_column_blob(statement, 0)), sqlite3_column_bytes(statement, 0));
  sqlite3_finalize(statement);
  ASSERT_GT(stored.size(), 40);
  stored[stored.size() - 20] = char(stored[stored.size() - 20] ^ 0x04);
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE PENDING_WEIGHING SET RECORD = ?2 WHERE GUID = ?1", -1, &statement, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(statement, 2, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

TEST_P(WeighingJournalWindowTest, TheWindowOpensOnADamagedJournalAndSendsWhatCameBack) {
  OpenWindow();
  Execute(QStringLiteral("create trigger refuse_weighings before insert on TAB_VELMORA_MANAGER "
                         "begin select raise(abort, '服务器暂停服务'); end"));
  const QString first = PostRefused(QStringLiteral("粤A60000"));
  const QString changed = PostRefused(QStringLiteral("粤B12377"));
  const QString third = PostRefused(QStringLiteral("粤A60000"));
  ASSERT_EQ(QStringList({first, changed, third}).removeDuplicates(), 0);
  Execute(QStringLiteral("drop trigger refuse_weighings"));
  // The station goes down with the three pending, and one of them is damaged on the disk.
  CloseAll();
  ChangeOneRecord(JournalFile(), changed);

  Boxes.clear();
  Tfrm_calWeightInput *w = OpenWindow();
  ASSERT_NE(w, nullptr);
  const QStringList copies = QDir(StationFile(QString())).entryList({QStringLiteral("WeighingJournal.damaged-*.db")});
  ASSERT_EQ(copies.size(), 1) << copies.join(QLatin1Char(' ')).toStdString();
  const QString copy = StationFile(copies.front());
  const QStringList texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(texts[0].contains(copy)) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("恢复2条"))) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("1条记录未通过校验"))) << texts[0].toStdString();
  EXPECT_EQ(texts[1],
            QStringLiteral("本机保存有2条上次未发送到服务器的称重记录，已恢复为待保存，请点击\"保存\"发送。"));
  EXPECT_EQ(w->cdsInput->ChangeCount(), 2);

  // The next truck is weighed and saved: the two that came back go with it.
  w->chk1->setChecked(true);
  TypeTruck(QStringLiteral("粤B12377"));
  TypeGross(QStringLiteral("16000"));
  Answers.push_back(TMsgResult::Yes);
  w->btnSave->click();
  Settle();
  const QStringList onServer = Rows(QStringLiteral("select GUID from TAB_VELMORA_MANAGER order by GUID"));
  EXPECT_EQ(onServer.size(), 3) << onServer.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(onServer.contains(first));
  EXPECT_TRUE(onServer.contains(third));
  EXPECT_FALSE(onServer.contains(changed));
  EXPECT_EQ(w->cdsInput->ChangeCount(), 0);
  EXPECT_EQ(TWeighingJournal(JournalFile()).Count(), 0);
  // The damaged copy keeps all three, the changed one among them, for whoever looks at it.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt *statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM PENDING_WEIGHING", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 3);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// A journal another program holds is not damaged: the window does not open, says the file is
// in use, moves nothing; once the program lets go the window opens with the weighings pending.
TEST_P(WeighingJournalWindowTest, AJournalInUseKeepsTheWindowClosedAndIsNotMoved) {
  OpenWindow();
  Execute(QStringLiteral("create trigger refuse_weighings before insert on TAB_VELMORA_MANAGER "
                         "begin select raise(abort, '服务器暂停服务'); end"));
  const QString key = PostRefused(QStringLiteral("粤A60000"));
  Execute(QStringLiteral("drop trigger refuse_weighings"));
  CloseAll();
  const QByteArray before = [&] {
    QFile file(JournalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();

  Boxes.clear();
  {
    const TJournalHolder holder(JournalFile());
    EXPECT_EQ(OpenWindow(), nullptr);
  }
  const QStringList texts = BoxTexts();
  ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("正被其他程序使用"))) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(JournalFile())) << texts[0].toStdString();
  EXPECT_FALSE(texts[0].contains(QStringLiteral("损坏"))) << texts[0].toStdString();
  EXPECT_TRUE(QDir(StationFile(QString())).entryList({QStringLiteral("WeighingJournal.*")}).size() == 1);
  QFile file(JournalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);

  Boxes.clear();
  Tfrm_calWeightInput *w = OpenWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(BoxTexts(),
            QStringList{QStringLiteral("本机保存有1条上次未发送到服务器的称重记录，已恢复为待保存，请点击\"保存\"发送。")});
  EXPECT_EQ(TWeighingJournal(JournalFile()).Records().front().Key, key);
}

INSTANTIATE_TEST_SUITE_P(Backends, WeighingJournalWindowTest, ::testing::Values(TBackend::Sqlite), BackendName);

}  // namespace
