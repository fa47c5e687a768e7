#include "tools/scale-sim/TWeightProfile.h"
#include "tools/io-sim/TTruckBeams.h"

#include <algorithm>
#include <cmath>

TBeamState BeamsAt(const TWeightProfile &profile, double seconds, bool repeat) {
  const auto weight = [&](double t) { return repeat ? profile.RepeatedWeightAt(t) : profile.WeightAt(t); };
  // A truck wholly on the deck or a deck without one: the weight holds still. A few
  // kilograms are the indicator's own noise, not a wheel on the beam.
  constexpr double kEmpty = 20;
  constexpr double kStep = 0.05;
  const double now = weight(seconds);
  const bool moving = std::fabs(weight(seconds + kStep) - weight(std::max(0.0, seconds - kStep))) > 1e-6;
  const bool broken = now > kEmpty && moving;
  return {broken, broken};
}
