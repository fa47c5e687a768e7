/*
 * Keeps a sliding window of weights and drops the running stable clock as soon as their spread
 * exceeds the tolerance.
 */
#include "weighing/TWeightStability.h"

#include <algorithm>

void TWeightStability::Configure(int readings, double tolerance) {
  FReadings = std::max(1, readings);
  FTolerance = tolerance > 0 ? tolerance : 0;
  FLast.clear();
  FStableSince.invalidate();
}

void TWeightStability::Add(double weight) {
  FLast.push_back(weight);
  while (int(FLast.size()) > FReadings) FLast.pop_front();
  if (!Stable())
    FStableSince.invalidate();
  else if (!FStableSince.isValid())
    FStableSince.start();
}

bool TWeightStability::Stable() const {
  if (int(FLast.size()) < FReadings) return false;
  const auto [low, high] = std::minmax_element(FLast.begin(), FLast.end());
  // With a tolerance of 20, readings of 1000, 1010 and 1020 are stable.
  return *high - *low <= FTolerance;
}
