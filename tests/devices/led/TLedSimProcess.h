#pragma once

#include <QProcess>
#include <QStringList>

// velmora-led-sim on a pseudo-terminal; what it printed for each frame, as it comes.
class TLedSimProcess {
public:
  explicit TLedSimProcess(const QStringList &arguments = {});
  ~TLedSimProcess();
  QString Path() const { return FPath; }
  // Every "LED: ..." line so far, without "LED: "; waits up to `ms` for at least `count`.
  QStringList Lines(int count = 0, int ms = 3000);

private:
  QProcess FProcess;
  QByteArray FOutput;
  QString FPath;
};
