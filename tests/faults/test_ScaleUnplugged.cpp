// The weighing indicator unplugged while the entry window is open, then plugged in again:
// the simulator on its terminal is killed and a new one started on the same link. The gross
// weight drops to 0 once the indicator is silent (bytes older than two seconds are never
// used), shows no stale weight after that, and follows the indicator again once it is back.

#include "faults/TFaultStation.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// velmora-scale-sim on a pseudo-terminal reached through `link`, showing `kg`.
std::unique_ptr<QProcess> StartIndicator(const QString &link, int kg) {
  auto sim = std::make_unique<QProcess>();
  sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim->start(TFaultHost::Bin("velmora-scale-sim"),
             {QStringLiteral("--pty"), QStringLiteral("--link"), link, QStringLiteral("--format"), QStringLiteral("text"),
              QStringLiteral("--profile"), QStringLiteral("0s:%1").arg(kg), QStringLiteral("--interval"),
              QStringLiteral("100")});
  EXPECT_TRUE(sim->waitForStarted(10000));
  EXPECT_TRUE(sim->waitForReadyRead(10000));
  return sim;
}

// The gross weight a `show` line prints, or -1 for another line.
int GrossOf(const QString &line) {
  static const QRegularExpression shown(
      QStringLiteral("^show: frm_calWeightInput\\.DBNumberEditEh1 \\| ([0-9.]*) \\|"));
  const QRegularExpressionMatch match = shown.match(line);
  return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

TEST(ScaleUnpluggedTest, TheGrossWeightDropsToZeroWhileTheIndicatorIsAwayAndFollowsItAgainAfter) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Sqlite);
  const QString link = QDir(station.Path()).filePath(QStringLiteral("indicator"));
  {
    QFile scan(QDir(station.Path()).filePath(QStringLiteral("Scan/ScanConfig.ini")));
    ASSERT_TRUE(scan.open(QIODevice::WriteOnly | QIODevice::Truncate));
    scan.write(QStringLiteral("[SerialPort]\nDevice=%1\n\n[ElectronicWeigh]\nIntervalTime=200\n").arg(link).toUtf8());
  }
  std::unique_ptr<QProcess> indicator = StartIndicator(link, 15000);

  QString script = QStringLiteral("exec frm_calWeightInput111\n");
  for (int i = 0; i < 150; ++i) script += QStringLiteral("wait 100\nshow frm_calWeightInput.DBNumberEditEh1\n");
  TFaultHost host(station.Path(), script + QStringLiteral("quit\n"));
  ASSERT_TRUE(host.WaitFor(QStringLiteral("DBNumberEditEh1 | 15000 |"), 20000)) << host.Output().toStdString();

  // Unplugged: the indicator is gone and so is its device node (a killed simulator cannot
  // take its link away; left standing, it would lead to whichever terminal reuses the number).
  indicator->kill();
  indicator->waitForFinished(5000);
  QFile::remove(link);
  QElapsedTimer since;
  since.start();
  qint64 zeroAfter = -1;
  bool staleAfterZero = false;
  while (since.elapsed() < 4000) {
    if (!host.WaitFor(QStringLiteral("show: "), 2000)) break;
    const int gross = GrossOf(host.Lines.back());
    if (gross == 0 && zeroAfter < 0) zeroAfter = since.elapsed();
    if (zeroAfter >= 0 && gross > 0) staleAfterZero = true;
  }
  ASSERT_GE(zeroAfter, 0) << "the gross weight never dropped\n" << host.Output().toStdString();
  // Two seconds of silence, a poll and a printed line; the margin is for a loaded machine.
  EXPECT_LE(zeroAfter, 3500);
  EXPECT_FALSE(staleAfterZero) << host.Output().toStdString();

  // Plugged in again, on the same path, with another truck on the deck.
  indicator = StartIndicator(link, 12000);
  QElapsedTimer back;
  back.start();
  const bool follows = host.WaitFor(QStringLiteral("DBNumberEditEh1 | 12000 |"), 8000);
  const qint64 followsAfter = back.elapsed();
  EXPECT_TRUE(follows) << host.Output().toStdString();
  host.Kill();
  indicator->kill();
  indicator->waitForFinished(5000);
  std::cout << "[ figures ] indicator unplugged: gross 0 after " << zeroAfter << " ms, stale value after that: "
            << (staleAfterZero ? "yes" : "no") << "; plugged in again: followed after " << followsAfter << " ms\n";
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
