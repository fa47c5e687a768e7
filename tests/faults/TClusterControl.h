#pragma once

// pg_ctl on a fault fixture's own cluster, as its owner: stop it under a running station and
// start it again on the same port.

#include "peers/TestPeers.h"

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

class TClusterControl {
public:
  explicit TClusterControl(const QString &peer = QStringLiteral("postgres-faults")) : FEnv(ReadPeerEnv(peer)) {}
  bool Stop() { return Run({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")}); }
  bool Start() {
    const QString dir = FEnv.value(QStringLiteral("VELMORA_PG_DIR"));
    return Run({QStringLiteral("-l"), dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("-o"),
                QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2/socket -c fsync=off -c max_connections=200")
                    .arg(FEnv.value(QStringLiteral("VELMORA_PG_PORT")), dir),
                QStringLiteral("start")});
  }

  // The standby of the "postgres-replica" fixture made primary (it takes writes from then on).
  bool PromoteStandby() {
    return RunOn(FEnv.value(QStringLiteral("VELMORA_PG_STANDBY_DATA")), {QStringLiteral("-w"), QStringLiteral("promote")});
  }
  // Starts it when it is not running (a test that failed half-way left it stopped).
  bool EnsureRunning() { return Run({QStringLiteral("status")}, false) || Start(); }

private:
  bool Run(const QStringList &args, bool mustSucceed = true) {
    return RunOn(FEnv.value(QStringLiteral("VELMORA_PG_DIR")) + QStringLiteral("/data"), args, mustSucceed);
  }
  bool RunOn(const QString &data, const QStringList &args, bool mustSucceed = true) {
    const QString pgctl = FEnv.value(QStringLiteral("VELMORA_PG_BIN")) + QStringLiteral("/pg_ctl");
    const QStringList command = QStringList{pgctl, QStringLiteral("-D"), data} + args;
    QProcess process;
    if (geteuid() == 0)
      process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    else
      process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(90000)) {
      process.kill();
      process.waitForFinished();
      return false;
    }
    if (mustSucceed) {
      EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    return process.exitCode() == 0;
  }
  QHash<QString, QString> FEnv;
};

// Declared just after a station whose database is on the cluster: when the test ends, however
// it ended (an ASSERT with the server stopped), the cluster runs again before the station
// drops its database, so the failure is reported instead of the drop failing.
class TClusterBackAtEnd {
public:
  explicit TClusterBackAtEnd(TClusterControl &cluster) : FCluster(cluster) {}
  ~TClusterBackAtEnd() { FCluster.EnsureRunning(); }
  TClusterBackAtEnd(const TClusterBackAtEnd &) = delete;
  TClusterBackAtEnd &operator=(const TClusterBackAtEnd &) = delete;

private:
  TClusterControl &FCluster;
};
