#pragma once

#include "tools/scale-sim/TWeightProfile.h"

// The deck's two beams as a truck of a weight profile breaks them: both are broken while
// the truck drives on or off (the weight is above zero and still changing), clear while it
// stands and while the deck is empty.
struct TBeamState {
  bool Front = false;
  bool Rear = false;
};

TBeamState BeamsAt(const TWeightProfile &profile, double seconds, bool repeat);
