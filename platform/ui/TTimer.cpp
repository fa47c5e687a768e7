/*
 * Drives one coarse QTimer: the constructor and both setters go through Update(), which runs it
 * only when enabled with a positive interval, and each tick calls OnTimer before emitting Timer.
 */
#include "platform/ui/TTimer.h"

TTimer::TTimer(QObject *owner) : QObject(owner) {
  FTimer.setTimerType(Qt::CoarseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TTimer::Tick);
  Update();
}

void TTimer::SetInterval(int ms) {
  if (ms < 0) ms = 0;
  if (ms == FInterval) return;
  FInterval = ms;
  Update();
}

void TTimer::SetEnabled(bool on) {
  if (on == FEnabled) return;
  FEnabled = on;
  Update();
}

void TTimer::Update() {
  if (FEnabled && FInterval > 0)
    FTimer.start(FInterval);
  else
    FTimer.stop();
}

void TTimer::Tick() {
  if (OnTimer) OnTimer(this);
  Q_EMIT Timer(this);
}
