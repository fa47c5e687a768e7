#pragma once

// A velmora-host run that the test may kill: the script runs in its own process, the test
// reads its printed lines as they come and ends it with SIGKILL at the moment it chooses.
// Every wait is bounded, and the process never outlives the object.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class TFaultHost {
public:
  TFaultHost(const QString &home, const QString &script, const QString &scriptName = QStringLiteral("fault.txt")) {
    const QString file = QDir(home).filePath(scriptName);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(Bin("velmora-host"), {QStringLiteral("--home"), home, QStringLiteral("--script"), file});
    EXPECT_TRUE(FProcess.waitForStarted(10000));
  }
  ~TFaultHost() {
    if (FProcess.state() != QProcess::NotRunning) Kill();
  }

  // Reads lines until one contains `text`; false when `ms` passed or the host ended first.
  bool WaitFor(const QString &text, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
      while (FProcess.canReadLine()) {
        const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
        Lines << line;
        if (line.contains(text)) return true;
      }
      if (deadline.hasExpired()) return false;
      if (FProcess.state() == QProcess::NotRunning) {
        if (!FProcess.canReadLine() && FProcess.bytesAvailable() == 0) return false;
        continue;
      }
      FProcess.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(200, deadline.remainingTime()))));
    }
  }
  // Lines containing `text` seen so far.
  int Count(const QString &text) const { return int(Lines.filter(text).size()); }

  // SIGKILL: no handler, no closing question, no flush of anything not yet on the disk.
  void Kill() {
    FProcess.kill();
    FProcess.waitForFinished(10000);
    Drain();
  }
  // Waits for the script's own end; false when it hung (it is killed then).
  bool Finish(int ms = 120000) {
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(ms)) {
      Kill();
      return false;
    }
    Drain();
    return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
  }
  QString Output() const { return Lines.join(QLatin1Char('\n')); }
  qint64 Pid() const { return FProcess.processId(); }
  bool Running() const { return FProcess.state() != QProcess::NotRunning; }
  QString Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }

  QStringList Lines;

  static QString Bin(const char *name) {
    return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
  }

private:
  void Drain() {
    while (FProcess.canReadLine() || FProcess.bytesAvailable() > 0) {
      const QString line = QString::fromUtf8(FProcess.canReadLine() ? FProcess.readLine() : FProcess.readAll()).trimmed();
      if (!line.isEmpty()) Lines << line;
    }
  }
  QProcess FProcess;
};

// Script lines that weigh one truck by hand in the open entry window and answer the save
// question with `answer`.
inline QString WeighingScript(const QString &truck, int gross, const QString &answer) {
  return QStringLiteral(
             "check frm_calWeightInput.chk1 on\n"
             "type frm_calWeightInput.DBLookupComboboxEh3 %1\n"
             "leave frm_calWeightInput.DBLookupComboboxEh3\n"
             "type frm_calWeightInput.DBNumberEditEh1 %2\n"
             "leave frm_calWeightInput.DBNumberEditEh1\n"
             "answer %3\n"
             "click frm_calWeightInput.btnSave\n")
      .arg(truck)
      .arg(gross)
      .arg(answer);
}

inline const QString kSaveAsked = QStringLiteral("确定要存储此录单信息吗?");
inline const QString kRestoredBox = QStringLiteral("条上次未发送到服务器的称重记录");
