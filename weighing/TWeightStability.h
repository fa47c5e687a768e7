#pragma once

#include <deque>

// Whether the scale has settled: the last `Readings` gross weights lie within `Tolerance` kg
// of each other. It only informs the operator; the record rules do not depend on it.
class TWeightStability {
public:
  void Configure(int readings, double tolerance);
  void Add(double weight);
  void Clear() { FLast.clear(); }
  // False until `Readings` weights have been added.
  bool Stable() const;
  int Readings() const { return FReadings; }
  double Tolerance() const { return FTolerance; }

private:
  int FReadings = 3;
  double FTolerance = 0;
  std::deque<double> FLast;
};
