// A station started while its central PostgreSQL server is stopped: it starts from the
// station cache its last start online left, says so on its status line, refuses the windows
// that need the server, weighs into the journal, and once the server is started again sends
// every confirmed weighing by itself, in order, once. A new station without a cache does not
// start. The cluster is this suite's own, so stopping it disturbs no other test.

#include "devices/video/TCameraSimProcess.h"
#include "faults/TClusterControl.h"
#include "faults/TFaultStation.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <iostream>

namespace {

const QString kPeer = QStringLiteral("postgres-offline");
const QString kOffline = QStringLiteral("离线：无法连接数据库服务器，称重记录保存在本机");
const QString kNotSent = QStringLiteral("称重记录未能保存到服务器，仍保留在本机");

QString StationLog(const TFaultStation &station) {
  QFile file(QDir(station.Path()).filePath(QStringLiteral("StationLog.txt")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Waits until the server holds `count` weighings; the milliseconds it took, -1 when it did not.
qint64 WaitForWeighings(TFaultStation &station, int count, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (station.Weighings().size() >= count) return clock.elapsed();
    QThread::msleep(250);
  }
  return -1;
}

class StartedOfflineTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
  }
  void TearDown() override {
    FCluster.EnsureRunning();  // whatever the test left, the next one finds the server running
    qunsetenv("XDG_CONFIG_HOME");
  }
  QTemporaryDir FConfig;
  TClusterControl FCluster{kPeer};
};

TEST_F(StartedOfflineTest, TheEntryWindowWeighsFromTheCacheAndTheWeighingsGoByThemselvesOnceTheServerIsBack) {
  TFaultStation station(TScriptBackend::Postgres, kPeer, QStringLiteral("[Offline]\nSendInterval=2\n"));
  const TClusterBackAtEnd back(FCluster);
  // A start online leaves the cache.
  {
    TFaultHost online(station.Path(), QStringLiteral("show frm_Main.lblStation\nquit\n"), QStringLiteral("online.txt"));
    EXPECT_TRUE(online.Finish()) << online.Output().toStdString();
    EXPECT_EQ(online.Count(kOffline), 0) << online.Output().toStdString();
  }
  ASSERT_TRUE(QFileInfo::exists(QDir(station.Path()).filePath(QStringLiteral("StationCache.db"))));
  ASSERT_TRUE(FCluster.Stop());

  constexpr int kWeighings = 20;
  QString script = QStringLiteral("show frm_Main.lblStation\nexec frm_velmoraQuery111\nexec frm_calWeightInput111\n");
  for (int i = 0; i < kWeighings; ++i)
    script += WeighingScript(i % 2 ? QStringLiteral("粤B12377") : QStringLiteral("粤A60000"), 15000 + i,
                             QStringLiteral("Yes"));
  script += QStringLiteral("wait 1500\nshow frm_calWeightInput.lblStatus\nwait 25000\n"
                           "show frm_calWeightInput.lblStatus\nshow frm_Main.lblStation\n"
                           "close frm_calWeightInput\nquit\n");
  TFaultHost host(station.Path(), script);
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.lblStatus"), 120000)) << host.Output().toStdString();
  // Offline from the start: said on the status line, the query window refused whole, the
  // entry window opened with the cached trucks (each weighing has its net weight, no warning).
  EXPECT_EQ(host.Count(QStringLiteral("show: frm_Main.lblStation | ") + kOffline), 1) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("离线：无法连接数据库服务器，此窗体需要连接服务器")), 1) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("open: frm_velmoraQuery")), 0) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("毛重或车重数据错误")), 0) << host.Output().toStdString();
  EXPECT_EQ(host.Count(kNotSent), kWeighings) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("待发送：%1条").arg(kWeighings)), 1) << host.Output().toStdString();
  EXPECT_FALSE(StationLog(station).contains(QStringLiteral("发送："))) << StationLog(station).toStdString();

  ASSERT_TRUE(FCluster.Start());
  const qint64 sentAfter = WaitForWeighings(station, kWeighings, 30000);
  EXPECT_GE(sentAfter, 0) << host.Output().toStdString();
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  // Sent by themselves: the closing found nothing to ask about.
  EXPECT_EQ(host.Count(QStringLiteral("称重记录未保存，是否现在保存？")), 0) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("show: frm_Main.lblStation | ") + kOffline), 1) << host.Output().toStdString();

  const QStringList rows = station.Weighings();
  EXPECT_EQ(rows.size(), kWeighings);
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), kWeighings);
  // In the order they were weighed: the table of a fresh database keeps the order of its inserts.
  QStringList expected;
  for (int i = 0; i < kWeighings; ++i) expected << QString::number(15000 + i);
  EXPECT_EQ(station.Query(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER order by ctid")), expected);
  const QString log = StationLog(station);
  EXPECT_TRUE(log.contains(QStringLiteral("离线开始：启动时无法连接数据库服务器"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("恢复连接：离线时段 从 "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("发送：%1条").arg(kWeighings))) << log.toStdString();
  EXPECT_TRUE(SendWhatIsOffered(station).filter(kRestoredBox).isEmpty());
  std::cout << "[ figures ] started offline: " << kWeighings << " weighings made, " << rows.size()
            << " on the server, " << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates, "
            << kWeighings - TFaultStation::DistinctKeys(rows) << " lost, last record on the server " << sentAfter
            << " ms after the server was started\n";
}

TEST_F(StartedOfflineTest, TheServerGoingAwayAndComingBackThreeTimesWhileWeighingLosesAndDoublesNothing) {
  TFaultStation station(TScriptBackend::Postgres, kPeer, QStringLiteral("[Offline]\nSendInterval=2\n"));
  const TClusterBackAtEnd back(FCluster);
  constexpr int kWeighings = 200;
  QString script = QStringLiteral("exec frm_calWeightInput111\n");
  for (int i = 0; i < kWeighings; ++i)
    script += WeighingScript(i % 2 ? QStringLiteral("粤B12377") : QStringLiteral("粤A60000"), 15000 + i,
                             QStringLiteral("Yes")) +
              QStringLiteral("wait 100\n");
  script += QStringLiteral("show frm_calWeightInput.lblStatus\nwait 20000\nclose frm_calWeightInput\nquit\n");
  TFaultHost host(station.Path(), script);
  // Away after every 50th weighing asked about, back 20 weighings later.
  for (int outage = 1; outage <= 3; ++outage) {
    while (host.Count(kSaveAsked) < outage * 50)
      ASSERT_TRUE(host.WaitFor(kSaveAsked, 60000)) << host.Output().toStdString();
    ASSERT_TRUE(FCluster.Stop());
    while (host.Count(kSaveAsked) < outage * 50 + 20)
      ASSERT_TRUE(host.WaitFor(kSaveAsked, 60000)) << host.Output().toStdString();
    ASSERT_TRUE(FCluster.Start());
    // Back before the next outage: the station found it and said so in its log.
    QElapsedTimer back;
    back.start();
    while (StationLog(station).count(QStringLiteral("恢复连接：离线时段 从 ")) < outage && back.elapsed() < 30000)
      QThread::msleep(100);
    ASSERT_EQ(StationLog(station).count(QStringLiteral("恢复连接：离线时段 从 ")), outage) << StationLog(station).toStdString();
  }
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.lblStatus"), 120000)) << host.Output().toStdString();
  const qint64 sentAfter = WaitForWeighings(station, kWeighings, 20000);
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("称重记录未保存，是否现在保存？")), 0) << host.Output().toStdString();
  const int failed = host.Count(kNotSent);
  EXPECT_GE(failed, 3) << host.Output().toStdString();

  const QStringList rows = station.Weighings();
  EXPECT_EQ(rows.size(), kWeighings);
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), kWeighings);
  QStringList expected;
  for (int i = 0; i < kWeighings; ++i) expected << QString::number(15000 + i);
  EXPECT_EQ(station.Query(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER order by ctid")), expected);
  const QString log = StationLog(station);
  EXPECT_EQ(log.count(QStringLiteral("恢复连接：离线时段 从 ")), 3) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("离线开始：")), 3) << log.toStdString();
  std::cout << "[ figures ] three outages: " << kWeighings << " weighings made, " << rows.size() << " on the server, "
            << rows.size() - TFaultStation::DistinctKeys(rows) << " duplicates, "
            << kWeighings - TFaultStation::DistinctKeys(rows) << " lost, " << failed
            << " saves told they failed, the last record on the server " << sentAfter
            << " ms after the script's last weighing\n";
}

// Offline the station cannot ask which keys are taken: another station took every number
// but the last of each second of the coming minute, so the key drawn offline is taken, and
// the send by itself moves the weighing and its pictures to the one free key.
TEST_F(StartedOfflineTest, AnOfflineKeyAnotherStationTookIsSentUnderANewKeyWithItsPicturesRenamed) {
  TFaultStation station(TScriptBackend::Postgres, kPeer, QStringLiteral("[Offline]\nSendInterval=2\n"));
  const TClusterBackAtEnd back(FCluster);
  TCameraSimProcess camera;
  ASSERT_TRUE(camera.IsRunning());
  station.UseCamera(camera);
  {
    TFaultHost online(station.Path(), QStringLiteral("quit\n"), QStringLiteral("online.txt"));
    EXPECT_TRUE(online.Finish()) << online.Output().toStdString();
  }
  station.Sql(QStringLiteral(
      "insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, TRUCK_NUMBER, CENTER_SITE, REAL_WEIGHT, "
      "ORIG_WEIGHT, WEIGHT, WEIGHT_FEE) select to_char(s, 'YYYYMMDDHH24MISS') || n, s, '广州白云站', '王五', '粤C99999', "
      "'进港', 1, 0, 1, 0 from generate_series(localtimestamp(0), localtimestamp(0) + interval '60 seconds', "
      "interval '1 second') s, generate_series(0, 9997) n"));
  ASSERT_TRUE(FCluster.Stop());

  TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\nclick frm_calWeightInput.rg2:1\nwait 1000\n") +
                                      WeighingScript(QStringLiteral("粤A60000"), 16000, QStringLiteral("Yes")) +
                                      QStringLiteral("wait 1500\nshow frm_calWeightInput.lblStatus\nwait 15000\n"
                                                     "show frm_calWeightInput.lblStatus\nquit\n"));
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.lblStatus"), 60000)) << host.Output().toStdString();
  EXPECT_EQ(host.Count(kNotSent), 1) << host.Output().toStdString();
  const QDir pictures(QDir(station.Path()).filePath(QStringLiteral("TruckPicture/UNPUT")));
  const QStringList taken = pictures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
  ASSERT_EQ(taken.size(), 2) << taken.join(QLatin1Char(' ')).toStdString();
  const QString offlineKey = taken.first().section(QLatin1Char('_'), 0, 0);
  ASSERT_EQ(taken, (QStringList{offlineKey + QStringLiteral("_1.jpg"), offlineKey + QStringLiteral("_2.jpg")}));

  ASSERT_TRUE(FCluster.Start());
  const QString ours = QStringLiteral("select GUID from TAB_VELMORA_MANAGER where TRUCK_NUMBER='粤A60000'");
  QElapsedTimer clock;
  clock.start();
  while (station.Query(ours).isEmpty() && clock.elapsed() < 20000) QThread::msleep(250);
  const qint64 sentAfter = clock.elapsed();
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  const QString newKey = offlineKey.left(14) + QStringLiteral("9998");  // the one number left free
  EXPECT_EQ(station.Query(ours), QStringList{newKey}) << offlineKey.toStdString();
  // The other station's weighing under the key stays its own.
  EXPECT_EQ(station.Query(QStringLiteral("select OPTSITE, TRUCK_NUMBER from TAB_VELMORA_MANAGER where GUID='%1'").arg(offlineKey)),
            QStringList{QStringLiteral("广州白云站\t粤C99999")});
  EXPECT_EQ(pictures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name),
            (QStringList{newKey + QStringLiteral("_1.jpg"), newKey + QStringLiteral("_2.jpg")}));
  std::cout << "[ figures ] offline key taken: 1 weighing made, " << station.Query(ours).size()
            << " on the server under a new key, pictures renamed, sent " << sentAfter
            << " ms after the server was started\n";
}

// What goes by itself is what the operator confirmed, and only while no record is being
// entered: a truck typed into the box holds the send; the operator's "保存" sends it with the
// new record, once; a record whose question was answered "No" waits for the operator.
TEST_F(StartedOfflineTest, OnlyConfirmedWeighingsGoByThemselvesAndNeverWhileARecordIsBeingEntered) {
  TFaultStation station(TScriptBackend::Postgres, kPeer, QStringLiteral("[Offline]\nSendInterval=1\n"));
  const TClusterBackAtEnd back(FCluster);
  {
    TFaultHost online(station.Path(), QStringLiteral("quit\n"), QStringLiteral("online.txt"));
    EXPECT_TRUE(online.Finish()) << online.Output().toStdString();
  }
  ASSERT_TRUE(FCluster.Stop());
  const QString script =
      QStringLiteral("exec frm_calWeightInput111\n") + WeighingScript(QStringLiteral("粤A60000"), 15000, QStringLiteral("Yes")) +
      QStringLiteral("type frm_calWeightInput.DBLookupComboboxEh3 粤B12377\nshow frm_calWeightInput.lblStatus\nwait 8000\n"
                     "show frm_calWeightInput.DBLookupComboboxEh3\nwait 3000\n"
                     "leave frm_calWeightInput.DBLookupComboboxEh3\ntype frm_calWeightInput.DBNumberEditEh1 15001\n"
                     "leave frm_calWeightInput.DBNumberEditEh1\nanswer Yes\nclick frm_calWeightInput.btnSave\nwait 1000\n") +
      WeighingScript(QStringLiteral("粤A60000"), 15002, QStringLiteral("No")) +
      QStringLiteral("wait 6000\nshow frm_calWeightInput.DBNumberEditEh1\nwait 3000\nanswer OK\nclose frm_calWeightInput\nquit\n");
  TFaultHost host(station.Path(), script);
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.lblStatus"), 60000)) << host.Output().toStdString();
  EXPECT_EQ(host.Count(kNotSent), 1) << host.Output().toStdString();
  ASSERT_TRUE(FCluster.Start());
  // The server back for seconds, the confirmed weighing waiting, a truck in the box: nothing went.
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.DBLookupComboboxEh3"), 60000)) << host.Output().toStdString();
  EXPECT_TRUE(station.Weighings().isEmpty());
  // The operator's save sent both; the record answered "No" stayed.
  ASSERT_TRUE(host.WaitFor(QStringLiteral("show: frm_calWeightInput.DBNumberEditEh1"), 60000)) << host.Output().toStdString();
  EXPECT_EQ(station.Query(QStringLiteral("select REAL_WEIGHT from TAB_VELMORA_MANAGER order by ctid")),
            (QStringList{QStringLiteral("15000"), QStringLiteral("15001")}));
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("称重记录未保存，是否现在保存？ | OK")), 1) << host.Output().toStdString();
  const QStringList rows = station.Weighings();
  EXPECT_EQ(rows.size(), 3);
  EXPECT_EQ(TFaultStation::DistinctKeys(rows), 3);
}

TEST_F(StartedOfflineTest, ANewStationWithoutACacheDoesNotStartAndNamesTheServer) {
  TFaultStation station(TScriptBackend::Postgres, kPeer);
  const TClusterBackAtEnd back(FCluster);
  ASSERT_TRUE(FCluster.Stop());
  TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\nquit\n"));
  EXPECT_FALSE(host.Finish()) << host.Output().toStdString();
  ASSERT_TRUE(FCluster.Start());  // the station's database is dropped on the server
  const TPostgresPeer peer = TPostgresPeer::Load(kPeer);
  EXPECT_EQ(host.Count(QStringLiteral("error: 无法连接数据库 %1:%2/").arg(peer.Host).arg(peer.Port)), 1)
      << host.Output().toStdString();
  EXPECT_EQ(host.Count(QStringLiteral("open: frm_calWeightInput")), 0) << host.Output().toStdString();
  EXPECT_FALSE(QFileInfo::exists(QDir(station.Path()).filePath(QStringLiteral("StationCache.db"))));
}

}  // namespace
