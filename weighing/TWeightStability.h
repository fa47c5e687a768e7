#pragma once

#include <QElapsedTimer>

#include <deque>

// Whether the scale has settled: the last `Readings` gross weights lie within `Tolerance` kg
// of each other. It only informs the operator; the record rules do not depend on it.
class TWeightStability {
public:
  void Configure(int readings, double tolerance);
  void Add(double weight);
  void Clear() {
    FLast.clear();
    FStableSince.invalidate();
  }
  // False until `Readings` weights have been added.
  bool Stable() const;
  // How long it has been stable, in milliseconds; 0 when it is not.
  qint64 StableForMs() const { return Stable() && FStableSince.isValid() ? FStableSince.elapsed() : 0; }
  int Readings() const { return FReadings; }
  double Tolerance() const { return FTolerance; }

private:
  int FReadings = 3;
  double FTolerance = 0;
  std::deque<double> FLast;
  QElapsedTimer FStableSince;
};
