#pragma once

#include <string>
#include <vector>

// Weight over time, given as "0s:0,3s:15000,20s:15000,25s:0": kilograms at points in time
// (seconds, non-decreasing), linear between them, held flat before the first and after
// the last point.
class TWeightProfile {
public:
  // Throws std::invalid_argument with a readable reason.
  static TWeightProfile Parse(const std::string &text);

  double WeightAt(double seconds) const;
  // The profile played again and again: after its last point it starts over at its first.
  double RepeatedWeightAt(double seconds) const;
  double EndSeconds() const { return FPoints.back().Seconds; }

private:
  struct TPoint {
    double Seconds;
    double Kilograms;
  };
  std::vector<TPoint> FPoints;
};
