#pragma once

#include <cstdint>

// What a player port has done with its pictures, for tests and measurements.
struct TStreamPlayerCounters {
  uint64_t FramesIn = 0;       // handed in with PlayM4_InputData
  uint64_t FramesShown = 0;    // decoded and drawn
  uint64_t FramesSkipped = 0;  // replaced by a newer one before the screen took them
};

bool GetStreamPlayerCounters(int32_t port, TStreamPlayerCounters &counters);
