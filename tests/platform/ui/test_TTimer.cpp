/*
 * Counts ticks in real time while the event loop runs, to check that a timer fires only when it is
 * enabled and its interval is positive.
 */
#include "platform/ui/TTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

int CountTicks(TTimer &timer, int forMs) {
  int ticks = 0;
  timer.OnTimer = [&](TTimer *) { ++ticks; };
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < forMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return ticks;
}

}  // namespace

TEST(TTimer, TicksOnlyWhileEnabledWithAPositiveInterval) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);

  TTimer timer;
  timer.SetInterval(10);
  // About 12 ticks would fit; asking for more than 3 tolerates a slow machine.
  EXPECT_GT(CountTicks(timer, 120), 3);

  timer.SetInterval(0);  // enabled, but an interval of 0 never ticks
  EXPECT_EQ(CountTicks(timer, 60), 0);

  timer.SetInterval(10);
  timer.SetEnabled(false);
  EXPECT_EQ(CountTicks(timer, 60), 0);

  timer.SetEnabled(true);
  EXPECT_GT(CountTicks(timer, 120), 3);
}
