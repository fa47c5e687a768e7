// Journalled weighings whose keys the server holds already when they are sent: the same
// weighing (its send committed before the station went down) is not sent twice; another
// station's weighing under the key (the same second and number, drawn elsewhere) leaves it
// alone and ours goes under a new key, its pictures renamed with it, and nothing holds back
// the records around it, also when the other station's insert lands between our check and
// our insert.

#include "faults/TFaultStation.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

const QString kForeignTruck = QStringLiteral("粤C00001");

struct TKeyCase {
  const char *Name;
  TScriptBackend Backend;
  bool SameWeighing;  // the server's row under the key is ours, else another station's
};

class KeysOnTheServerTest : public ::testing::TestWithParam<TKeyCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    Station.emplace(GetParam().Backend);
  }
  void TearDown() override {
    Station.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }
  // The journal's keys, in their order.
  QStringList JournalKeys() const {
    QProcess read;
    read.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys\n"
                               "for (k,) in sqlite3.connect(sys.argv[1]).execute("
                               "'select GUID from PENDING_WEIGHING order by SEQ'): print(k)\n"),
                QDir(Station->Path()).filePath(QStringLiteral("WeighingJournal.db"))});
    EXPECT_TRUE(read.waitForFinished(30000));
    return QString::fromUtf8(read.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QString PictureFolder() const { return QDir(Station->Path()).filePath(QStringLiteral("TruckPicture/UNPUT")); }
  void WritePictures(const QString &key) const {
    QDir().mkpath(PictureFolder());
    for (const char *suffix : {"_1.jpg", "_2.jpg"}) {
      QFile file(QDir(PictureFolder()).filePath(key + QLatin1String(suffix)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("\xFF\xD8 " + key.toUtf8() + " \xFF\xD9");
    }
  }
  QStringList Pictures() const {
    return QDir(PictureFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
  }
  // The server's row under `key`: ours as journalled, or another station's weighing.
  void HoldOnServer(const QString &key, bool same) {
    if (same)
      Station->Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTSITE, OPTMAN, TRUCK_NUMBER, REAL_WEIGHT) "
                                  "values ('%1', '广州天河站', '张三', '粤B12377', 15001)")
                       .arg(key));
    else
      Station->Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTSITE, OPTMAN, TRUCK_NUMBER, REAL_WEIGHT) "
                                  "values ('%1', '广州白云站', '王五', '%2', 20000)")
                       .arg(key, kForeignTruck));
  }
  QTemporaryDir Config;
  std::optional<TFaultStation> Station;
};

TEST_P(KeysOnTheServerTest, ARecordWhoseKeyTheServerHoldsHoldsNoOtherBack) {
  ASSERT_NO_FATAL_FAILURE(Station->LeavePending(3));
  const QStringList keys = JournalKeys();
  ASSERT_EQ(keys.size(), 3);
  const QString held = keys[1];  // 粤B12377, 15001 kg
  WritePictures(held);
  HoldOnServer(held, GetParam().SameWeighing);

  const QStringList out = SendWhatIsOffered(*Station);
  const QString log = out.join(QLatin1Char('\n'));
  EXPECT_TRUE(out.filter(QStringLiteral("error")).isEmpty()) << log.toStdString();
  EXPECT_TRUE(JournalKeys().isEmpty()) << log.toStdString();
  const QStringList rows = Station->Weighings();
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), int(rows.size()));
  EXPECT_TRUE(rows.contains(keys[0] + QStringLiteral("\t粤A60000"))) << log.toStdString();
  EXPECT_TRUE(rows.contains(keys[2] + QStringLiteral("\t粤A60000"))) << log.toStdString();
  if (GetParam().SameWeighing) {
    // Sent once: the server's row is the one.
    EXPECT_EQ(rows.size(), 3) << log.toStdString();
    EXPECT_TRUE(rows.contains(held + QStringLiteral("\t粤B12377")));
    EXPECT_EQ(Pictures(), (QStringList{held + QStringLiteral("_1.jpg"), held + QStringLiteral("_2.jpg")}));
    return;
  }
  // The other station's row stays as it was; ours has a new key of its own second.
  ASSERT_EQ(rows.size(), 4) << log.toStdString();
  EXPECT_TRUE(rows.contains(held + QLatin1Char('\t') + kForeignTruck));
  const QStringList ours = rows.filter(QStringLiteral("\t粤B12377"));
  ASSERT_EQ(ours.size(), 1);
  const QString moved = ours[0].section(QLatin1Char('\t'), 0, 0);
  EXPECT_NE(moved, held);
  EXPECT_EQ(moved.left(14), held.left(14));
  EXPECT_EQ(Station->Query(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER where GUID = '%1'").arg(moved)),
            QStringList{QStringLiteral("15001")});
  EXPECT_EQ(Pictures(), (QStringList{moved + QStringLiteral("_1.jpg"), moved + QStringLiteral("_2.jpg")}));
  QFile picture(QDir(PictureFolder()).filePath(moved + QStringLiteral("_1.jpg")));
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  EXPECT_TRUE(picture.readAll().contains(held.toUtf8()));  // the same file, renamed
  std::cout << "[ figures ] key " << held.toStdString() << " held by another station's weighing: ours sent as "
            << moved.toStdString() << ", " << rows.size() << " rows on the server\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysOnTheServerTest,
    ::testing::Values(TKeyCase{"AnotherWeighingSqlite", TScriptBackend::Sqlite, false},
                      TKeyCase{"AnotherWeighingPostgres", TScriptBackend::Postgres, false},
                      TKeyCase{"TheSameWeighingSqlite", TScriptBackend::Sqlite, true},
                      TKeyCase{"TheSameWeighingPostgres", TScriptBackend::Postgres, true}),
    [](const ::testing::TestParamInfo<TKeyCase> &info) { return std::string(info.param.Name); });

// Another station inserts our key after our check and before our insert commits: PostgreSQL
// makes our insert wait for theirs and then refuses it. The send looks again, moves ours to a
// new key and sends it in the same save.
TEST(KeyTakenDuringTheSendTest, TheSendMovesToANewKeyAndRetries) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Postgres);
  ASSERT_NO_FATAL_FAILURE(station.LeavePending(1));
  QStringList keys;
  {
    QProcess read;
    read.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys\nfor (k,) in sqlite3.connect(sys.argv[1]).execute("
                               "'select GUID from PENDING_WEIGHING'): print(k)\n"),
                QDir(station.Path()).filePath(QStringLiteral("WeighingJournal.db"))});
    ASSERT_TRUE(read.waitForFinished(30000));
    keys = QString::fromUtf8(read.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  ASSERT_EQ(keys.size(), 1);
  const QString key = keys[0];
  // Our inserts take 3 s: time for the other station's to land after our check.
  station.Sql(QStringLiteral("create function fault_slow_ours() returns trigger language plpgsql as "
                             "$$ begin if new.TRUCK_NUMBER <> '%1' then perform pg_sleep(3); end if; return new; end $$")
                  .arg(kForeignTruck));
  station.Sql(QStringLiteral("create trigger fault_slow_ours before insert on TAB_VELMORA_MANAGER "
                             "for each row execute function fault_slow_ours()"));

  TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\nanswer OK\nclose frm_calWeightInput\nquit\n"));
  QElapsedTimer waited;
  waited.start();
  bool inserting = false;
  while (!inserting && waited.elapsed() < 60000) {
    inserting = station.Query(QStringLiteral("select count(*) from pg_stat_activity where wait_event = 'PgSleep'")) ==
                QStringList{QStringLiteral("1")};
    if (!inserting) QThread::msleep(50);
  }
  ASSERT_TRUE(inserting) << host.Output().toStdString();
  station.Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTSITE, OPTMAN, TRUCK_NUMBER, REAL_WEIGHT) "
                             "values ('%1', '广州白云站', '王五', '%2', 20000)")
                  .arg(key, kForeignTruck));
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  EXPECT_TRUE(host.Lines.filter(QStringLiteral("error")).isEmpty()) << host.Output().toStdString();
  const QStringList rows = station.Weighings();
  ASSERT_EQ(rows.size(), 2) << host.Output().toStdString();
  EXPECT_TRUE(rows.contains(key + QLatin1Char('\t') + kForeignTruck));
  const QStringList ours = rows.filter(QStringLiteral("\t粤A60000"));
  ASSERT_EQ(ours.size(), 1);
  EXPECT_NE(ours[0].section(QLatin1Char('\t'), 0, 0), key);
  std::cout << "[ figures ] key taken during the send: ours sent as " << ours[0].section(QLatin1Char('\t'), 0, 0).toStdString()
            << " in the same save, " << rows.size() << " rows on the server\n";
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
