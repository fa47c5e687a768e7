/*
 * Runs the IO simulator as a child process and talks to it through its standard streams and
 * signals. The constructor blocks until the simulator has printed its port, so a test can connect
 * at once; from then on output gathers in FOutput, which CoilLines filters. MbpollRead is
 * independent of the class and reads a board back over TCP with a separate client.
 */
#include "devices/io/TIoSimProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

TIoSimProcess::TIoSimProcess(const QStringList &arguments) {
  FProcess.setProgram(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-io-sim"));
  // Port 0 lets the system pick a free one, which the first output line then names.
  FProcess.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
  FProcess.start();
  EXPECT_TRUE(FProcess.waitForStarted(5000)) << FProcess.errorString().toStdString();
  while (!FOutput.contains('\n') && FProcess.waitForReadyRead(5000)) FOutput += FProcess.readAllStandardOutput();
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^listening [0-9.]+:([0-9]+)\n")).match(QString::fromUtf8(FOutput));
  EXPECT_TRUE(m.hasMatch()) << FOutput.toStdString() << FProcess.readAllStandardError().toStdString();
  FPort = m.captured(1).toInt();
}

TIoSimProcess::~TIoSimProcess() {
  // A stopped process does not act on SIGTERM until it is continued, so a paused simulator would
  // sit out the 3 seconds and be killed.
  Resume();
  FProcess.terminate();
  if (!FProcess.waitForFinished(3000)) FProcess.kill();
  FProcess.waitForFinished(3000);
}

void TIoSimProcess::Command(const QByteArray &line) {
  FProcess.write(line + '\n');
  FProcess.waitForBytesWritten(1000);
}

// FOutput is not cleared, so each call returns the lines from the start again, and takes at least
// 100 ms.
QStringList TIoSimProcess::CoilLines() {
  // Lines are printed just after the reply: read until the simulator has been quiet a while.
  FOutput += FProcess.readAllStandardOutput();
  while (FProcess.waitForReadyRead(100)) FOutput += FProcess.readAllStandardOutput();
  QStringList lines;
  for (const QString &line : QString::fromUtf8(FOutput).split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("coil "))) lines << line;
  return lines;
}

std::string TIoSimProcess::Status() {
  if (FProcess.state() == QProcess::Running) return "running";
  return QStringLiteral("ended (%1 %2): %3")
      .arg(FProcess.exitStatus() == QProcess::CrashExit ? QStringLiteral("signal/crash") : QStringLiteral("exit code"))
      .arg(FProcess.exitCode())
      .arg(QString::fromLocal8Bit(FProcess.readAllStandardError()))
      .toStdString();
}

void TIoSimProcess::Pause() { ::kill(static_cast<pid_t>(FProcess.processId()), SIGSTOP); }
void TIoSimProcess::Resume() {
  // processId() is 0 once the process has ended, and kill() with 0 would signal the test's own
  // process group.
  if (FProcess.state() == QProcess::Running) ::kill(static_cast<pid_t>(FProcess.processId()), SIGCONT);
}

std::vector<int> MbpollRead(int port, int unit, int type, int address, int count) {
  QProcess mbpoll;
  // mbpoll numbers its references from 1, hence address + 1.
  mbpoll.start(QStringLiteral("mbpoll"),
               {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-a"), QString::number(unit),
                QStringLiteral("-t"), QString::number(type), QStringLiteral("-r"), QString::number(address + 1),
                QStringLiteral("-c"), QString::number(count), QStringLiteral("-1"), QStringLiteral("-o"),
                QStringLiteral("1"), QStringLiteral("-p"), QString::number(port), QStringLiteral("127.0.0.1")});
  EXPECT_TRUE(mbpoll.waitForFinished(10000));
  std::vector<int> values;
  const QRegularExpression line(QStringLiteral("^\\[([0-9]+)\\]:\\s+([01])$"), QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(QString::fromUtf8(mbpoll.readAllStandardOutput())); it.hasNext();)
    values.push_back(it.next().captured(2).toInt());
  // A short answer counts as a failure: 3 values for a count of 4 give an empty result, not a
  // partial one.
  if (static_cast<int>(values.size()) != count) values.clear();
  return values;
}
