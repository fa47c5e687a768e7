/*
 * Runs the LED simulator as a child process: the constructor waits for its first output line,
 * which is the path of its terminal, and Lines picks the frames out of what follows.
 */
#include "devices/led/TLedSimProcess.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TLedSimProcess::TLedSimProcess(const QStringList &arguments) {
  FProcess.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-led-sim"), arguments);
  EXPECT_TRUE(FProcess.waitForStarted(5000)) << FProcess.errorString().toStdString();
  while (!FOutput.contains('\n') && FProcess.waitForReadyRead(5000)) FOutput += FProcess.readAllStandardOutput();
  const qsizetype end = FOutput.indexOf('\n');
  EXPECT_GT(end, 0) << FProcess.readAllStandardError().toStdString();
  FPath = QString::fromLocal8Bit(FOutput.left(end));
  FOutput.remove(0, end + 1);
}

TLedSimProcess::~TLedSimProcess() {
  FProcess.terminate();
  if (!FProcess.waitForFinished(3000)) FProcess.kill();
  FProcess.waitForFinished(3000);
}

// FOutput is kept and split afresh each round, so count means lines since the start, not since the
// last call. With a count of 0 it looks once, for up to 20 ms.
QStringList TLedSimProcess::Lines(int count, int ms) {
  QElapsedTimer clock;
  clock.start();
  QStringList lines;
  do {
    FProcess.waitForReadyRead(20);
    FOutput += FProcess.readAllStandardOutput();
    lines.clear();
    for (const QString &line : QString::fromUtf8(FOutput).split(QLatin1Char('\n')))
      if (line.startsWith(QStringLiteral("LED: "))) lines << line.mid(5);
  } while (lines.size() < count && clock.elapsed() < ms);
  return lines;
}
