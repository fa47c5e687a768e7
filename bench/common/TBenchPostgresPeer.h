#pragma once

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The throwaway PostgreSQL cluster of a benchmark, run through the tests' peer script
// (VELMORA_PEER_SCRIPT) in the benchmark's own data folder.
class TBenchPostgresPeer {
public:
  TBenchPostgresPeer(QString dataDir, QString envName) : FDataDir(std::move(dataDir)), FEnvName(std::move(envName)) {}

  bool Run(const QStringList &arguments) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_PEERS_DIR"), FDataDir);
    env.insert(QStringLiteral("ENV_NAME"), FEnvName);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(VELMORA_PEER_SCRIPT)} + arguments);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Starts the cluster and returns what the script wrote of it (VELMORA_PG_HOST, _PORT, _USER,
  // _PASSWORD); empty when it did not start.
  QHash<QString, QString> Start() const {
    QHash<QString, QString> values;
    if (!Run({QStringLiteral("start"), FDataDir + QStringLiteral("/pg")})) return values;
    QFile file(FDataDir + QLatin1Char('/') + FEnvName + QStringLiteral(".env"));
    if (!file.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
      const qsizetype eq = line.indexOf('=');
      if (eq > 0) values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
  }

  void Stop() const { Run({QStringLiteral("stop")}); }

private:
  QString FDataDir, FEnvName;
};
