#pragma once

// The station the fault tests weigh on: a velmora-host station (TScriptStation) with the
// operator's site and two trucks, no scale (gross typed by hand), and the means to make the
// server refuse or slow down the weighings' inserts, or to hold its write lock.

#include "devices/video/TCameraSimProcess.h"
#include "e2e/TScriptStation.h"
#include "faults/TFaultHost.h"

#include <QProcess>
#include <QSet>

#include <memory>

class TFaultStation : public TScriptStation {
public:
  explicit TFaultStation(TScriptBackend backend, const QString &peer = QStringLiteral("postgres"),
                         const QString &extraSettings = {})
      : TScriptStation(backend, extraSettings, peer), FBackend(backend) {
    Sql(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values "
                       "('510101', '广州天河站', '华南转运中心')"));
    for (const char *truck : {"('粤A60000', 6000, '李四')", "('粤B12377', 5000, '赵六')"})
      Sql(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, ORIG_WEIGHT, TRUCK_MAN, OWNER_CENTER, OWNER_SITE) "
                         "values %1")
              .arg(QString::fromUtf8(truck))
              .replace(QStringLiteral("')"), QStringLiteral("', '广州天河站', '广州天河站')")));
    QDir(Path()).mkpath(QStringLiteral("Scan"));
    QFile scan(QDir(Path()).filePath(QStringLiteral("Scan/ScanConfig.ini")));
    EXPECT_TRUE(scan.open(QIODevice::WriteOnly));
    scan.write("[ElectronicWeigh]\nIntervalTime=200\n");
  }

  // TRUCK.ini naming the camera simulator, its password in the clear as an older station's
  // file holds it.
  void UseCamera(const TCameraSimProcess &camera) const {
    QFile truck(QDir(Path()).filePath(QStringLiteral("TRUCK.ini")));
    ASSERT_TRUE(truck.open(QIODevice::WriteOnly));
    truck.write(QStringLiteral("[VELMORA]\nIP=127.0.0.1\nPORT=%1\nNAME=%2\nPASSWORD=%3\n")
                    .arg(camera.Port())
                    .arg(QLatin1String(TCameraSimProcess::User), QLatin1String(TCameraSimProcess::Password))
                    .toUtf8());
  }

  // Inserts into the weighing table fail with the server's own message.
  void Refuse() {
    if (FBackend == TScriptBackend::Sqlite) {
      Sql(QStringLiteral("create trigger fault_refuse before insert on TAB_VELMORA_MANAGER "
                         "begin select raise(abort, '服务器暂停服务'); end"));
    } else {
      Sql(QStringLiteral("create function fault_refuse() returns trigger language plpgsql as "
                         "$$ begin raise exception '服务器暂停服务'; end $$"));
      Sql(QStringLiteral("create trigger fault_refuse before insert on TAB_VELMORA_MANAGER "
                         "for each row execute function fault_refuse()"));
    }
  }
  void Accept() {
    Sql(FBackend == TScriptBackend::Sqlite ? QStringLiteral("drop trigger fault_refuse")
                                           : QStringLiteral("drop trigger fault_refuse on TAB_VELMORA_MANAGER"));
  }
  // PostgreSQL: every inserted weighing takes `seconds` more, so an apply lasts long enough
  // to be interrupted.
  void SlowInserts(double seconds) {
    Sql(QStringLiteral("create or replace function fault_slow() returns trigger language plpgsql as "
                       "$$ begin perform pg_sleep(%1); return new; end $$")
            .arg(seconds));
    Sql(QStringLiteral("create trigger fault_slow before insert on TAB_VELMORA_MANAGER "
                       "for each row execute function fault_slow()"));
  }
  void FastInserts() { Sql(QStringLiteral("drop trigger fault_slow on TAB_VELMORA_MANAGER")); }

  // SQLite: another connection holds the write lock for `seconds` (returns once it has it).
  std::unique_ptr<QProcess> HoldWriteLock(double seconds) {
    auto holder = std::make_unique<QProcess>();
    holder->start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sqlite3, sys, time\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
                                  "c.execute('begin immediate')\n"
                                  "print('locked', flush=True)\n"
                                  "time.sleep(float(sys.argv[2]))\n"
                                  "c.execute('rollback')\n"),
                   QDir(Path()).filePath(QStringLiteral("station.db")), QString::number(seconds)});
    EXPECT_TRUE(holder->waitForStarted(10000));
    EXPECT_TRUE(holder->waitForReadyRead(30000));
    EXPECT_EQ(holder->readLine().trimmed(), QByteArray("locked"));
    return holder;
  }

  // The weighings on the server: GUID and truck, one line each.
  QStringList Weighings() {
    return Query(QStringLiteral("select GUID, TRUCK_NUMBER from TAB_VELMORA_MANAGER order by GUID"));
  }
  static int DistinctKeys(const QStringList &rows) {
    QSet<QString> keys;
    for (const QString &row : rows) keys.insert(row.section(QLatin1Char('\t'), 0, 0));
    return int(keys.size());
  }

  // Leaves `count` weighings pending in the station's journal, as a station does that goes
  // on weighing while the server refuses them, and is then killed.
  void LeavePending(int count) {
    Refuse();
    QString script = QStringLiteral("exec frm_calWeightInput111\n");
    for (int i = 0; i < count; ++i)
      script += WeighingScript(i % 2 ? QStringLiteral("粤B12377") : QStringLiteral("粤A60000"), 15000 + i,
                               QStringLiteral("Yes"));
    script += QStringLiteral("wait 120000\n");
    TFaultHost host(Path(), script, QStringLiteral("pending.txt"));
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(host.WaitFor(QStringLiteral("称重记录未能保存到服务器"))) << i << "\n" << host.Output().toStdString();
    host.Kill();
    Accept();
    EXPECT_TRUE(Weighings().isEmpty());
  }

private:
  TScriptBackend FBackend;
};

// Opens the entry window and closes it, sending what it offers: the lines printed.
inline QStringList SendWhatIsOffered(TFaultStation &station) {
  TFaultHost host(station.Path(),
                  QStringLiteral("exec frm_calWeightInput111\nanswer OK\nclose frm_calWeightInput\nquit\n"),
                  QStringLiteral("send.txt"));
  EXPECT_TRUE(host.Finish()) << host.Output().toStdString();
  return host.Lines;
}
