#include "tools/scale-sim/IndicatorFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Hundredths of the frame's unit (100 kg), i.e. whole kilograms, within six digits.
long long WholeKilograms(double kilograms) {
  const double limited = std::clamp(kilograms, -999999.0, 999999.0);
  return std::llround(limited);
}

}  // namespace

namespace IndicatorFrames {

std::string TextFrame(double kilograms) {
  const long long kg = WholeKilograms(kilograms);
  char value[32];
  std::snprintf(value, sizeof value, "%s%04lld.%02lld", kg < 0 ? "-" : "", std::llabs(kg) / 100,
                std::llabs(kg) % 100);
  std::string text(value);
  std::reverse(text.begin(), text.end());
  return "=" + text;
}

std::string HexFrame(double kilograms) {
  const long long kg = WholeKilograms(kilograms);
  char digits[24];
  std::snprintf(digits, sizeof digits, "%06lld", std::llabs(kg));
  std::string body = std::string(1, kg < 0 ? '-' : '+') + digits;
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char check[4];
  std::snprintf(check, sizeof check, "%02X", sum);
  return std::string(1, '\x02') + body + check + std::string(1, '\x03');
}

}  // namespace IndicatorFrames
