/*
 * Reads a weight curve from text into points ordered by time and answers what the weight is at a
 * given moment. A successful parse leaves at least one point, which the lookups rely on when they
 * take the first and last.
 */
#include "tools/scale-sim/TWeightProfile.h"

#include <cmath>
#include <stdexcept>

namespace {

double ParseNumber(const std::string &text, const std::string &what) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception &) {
    // Leaves the count short of the text's length, so the check below reports this like trailing
    // characters, as in "15x".
    used = 0;
  }
  if (text.empty() || used != text.size() || !std::isfinite(value))
    throw std::invalid_argument("bad " + what + " \"" + text + "\"");
  return value;
}

}  // namespace

TWeightProfile TWeightProfile::Parse(const std::string &text) {
  TWeightProfile profile;
  size_t begin = 0;
  // With <= an empty text or a trailing comma still yields an empty item, which is refused for its
  // missing colon.
  while (begin <= text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(begin, end - begin);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("point \"" + item + "\" is not TIMEs:KG");
    std::string time = item.substr(0, colon);
    if (!time.empty() && time.back() == 's') time.pop_back();
    const double seconds = ParseNumber(time, "time");
    const double kg = ParseNumber(item.substr(colon + 1), "weight");
    if (seconds < 0) throw std::invalid_argument("negative time in \"" + item + "\"");
    // Equal times pass and make a step: the earlier point holds at that very moment, the later one
    // right after it.
    if (!profile.FPoints.empty() && seconds < profile.FPoints.back().Seconds)
      throw std::invalid_argument("times must not go back (\"" + item + "\")");
    profile.FPoints.push_back({seconds, kg});
    begin = end + 1;
  }
  return profile;
}

double TWeightProfile::WeightAt(double seconds) const {
  if (seconds <= FPoints.front().Seconds) return FPoints.front().Kilograms;
  for (size_t i = 1; i < FPoints.size(); ++i) {
    const TPoint &a = FPoints[i - 1];
    const TPoint &b = FPoints[i];
    if (seconds <= b.Seconds) {
      if (b.Seconds == a.Seconds) return b.Kilograms;
      // Between 0s:0 and 3s:15000, 1.5 seconds gives 7500.
      return a.Kilograms + (b.Kilograms - a.Kilograms) * (seconds - a.Seconds) / (b.Seconds - a.Seconds);
    }
  }
  return FPoints.back().Kilograms;
}

double TWeightProfile::RepeatedWeightAt(double seconds) const {
  const double end = EndSeconds();
  // With an end of 4, second 10 plays as second 2. An end of 0 must not reach fmod.
  return WeightAt(end > 0 && seconds > end ? std::fmod(seconds, end) : seconds);
}
