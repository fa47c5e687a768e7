#pragma once

// velmora-scale-sim on a pseudo-terminal of its own, showing a weight until stopped: the
// station's indicator in whole-system runs.

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

class TScaleSimProcess {
public:
  explicit TScaleSimProcess(int kg) {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-scale-sim"),
                   {QStringLiteral("--pty"), QStringLiteral("--format"), QStringLiteral("text"),
                    QStringLiteral("--profile"), QStringLiteral("0s:%1").arg(kg), QStringLiteral("--interval"),
                    QStringLiteral("100")});
    EXPECT_TRUE(FProcess.waitForStarted(10000));
    while (!FProcess.canReadLine() && FProcess.waitForReadyRead(10000)) {
    }
    Path = QString::fromLocal8Bit(FProcess.readLine().trimmed());
    EXPECT_TRUE(Path.startsWith(QLatin1String("/dev/"))) << Path.toStdString();
  }
  ~TScaleSimProcess() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  QString Path;  // the terminal the station's indicator setting names

private:
  QProcess FProcess;
};
