#pragma once

#include "platform/ui/TTimer.h"

// Starts the scale's poll timer again when the scope ends, however it ends: reading or
// writing a settings file that fails must not leave the weight without readings.
class TTimerRestart {
public:
  explicit TTimerRestart(TTimer *timer) : FTimer(timer) {}
  ~TTimerRestart() {
    if (FTimer) FTimer->SetEnabled(true);
  }
  TTimerRestart(const TTimerRestart &) = delete;
  TTimerRestart &operator=(const TTimerRestart &) = delete;

private:
  TTimer *FTimer;
};
