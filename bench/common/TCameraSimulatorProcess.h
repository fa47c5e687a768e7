#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

// The camera simulator beside the benchmark, on a free port of 127.0.0.1, for as long as the
// object lives. Port stays 0 when it did not come up.
class TCameraSimulatorProcess {
public:
  TCameraSimulatorProcess(const QString &password, const QStringList &options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_CAMERA_SIM_PASSWORD"), password);
    FProcess.setProcessEnvironment(environment);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-camera-sim"),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options);
    if (FProcess.waitForStarted(10000))
      while (!FProcess.canReadLine() && FProcess.waitForReadyRead(10000)) {
      }
    Port = static_cast<quint16>(FProcess.readLine().trimmed().toUInt());
  }
  ~TCameraSimulatorProcess() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  TCameraSimulatorProcess(const TCameraSimulatorProcess &) = delete;
  TCameraSimulatorProcess &operator=(const TCameraSimulatorProcess &) = delete;

  quint16 Port = 0;

private:
  QProcess FProcess;
};
