/*
 * Turns a weight in kilograms into the bytes of one indicator frame: reversed text, signed digits
 * with an XOR check, or a layout read from a format table. Each builder first rounds and limits
 * the weight through the same helper. The table builder starts from a blank frame, fills it by
 * offset and adds the checksum last. Nothing is kept between calls.
 */
#include "tools/scale-sim/IndicatorFrames.h"

#include "devices/scale/formats/ParseIndicatorFrame.h"
#include "devices/scale/formats/TIndicatorFormat.h"

#include <algorithm>
#include <vector>
#include <cmath>
#include <cstdio>

namespace {

// Hundredths of the frame's unit (100 kg), i.e. whole kilograms, within six digits.
long long WholeKilograms(double kilograms) {
  // Limited before rounding, so llround gets no finite number too large for its result; 1234567 kg
  // becomes 999999.
  const double limited = std::clamp(kilograms, -999999.0, 999999.0);
  return std::llround(limited);
}

}  // namespace

namespace IndicatorFrames {

std::string TextFrame(double kilograms) {
  const long long kg = WholeKilograms(kilograms);
  // The sign is written apart because -50 kg splits into 0 and 50 and would lose it. -15000 kg
  // gives "-0150.00", whose minus comes last once reversed.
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
  // For 15000 kg the body is "+015000": the four zeros cancel out, 0x2B ^ 0x31 ^ 0x35 is 0x2F, so
  // "2F" follows the digits.
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char check[4];
  std::snprintf(check, sizeof check, "%02X", sum);
  return std::string(1, '\x02') + body + check + std::string(1, '\x03');
}

std::string TableFrame(const TIndicatorFormat &format, double kilograms, TFrameState state) {
  const long long kg = WholeKilograms(kilograms);
  std::string frame(static_cast<size_t>(format.Length), ' ');
  auto put = [&](int offset, const std::string &text) { frame.replace(size_t(offset), text.size(), text); };
  std::vector<TFrameFlag> wanted = {state.Motion ? TFrameFlag::Motion : TFrameFlag::Stable};
  // Overload replaces motion and stable instead of joining them.
  if (state.Overload) wanted = {TFrameFlag::OutOfRange};
  auto wants = [&](TFrameFlag flag) { return std::find(wanted.begin(), wanted.end(), flag) != wanted.end(); };

  put(0, format.Starts.front().toStdString());
  for (const TFrameField &field : format.Fields) {
    char text[64];
    switch (field.Kind) {
      case TFrameFieldKind::Sign: put(field.Offset, kg < 0 ? "-" : "+"); break;
      case TFrameFieldKind::Weight: {
        // Whole kilograms where the frame says where the point is, else one decimal shown.
        const bool pointed = std::any_of(format.Fields.begin(), format.Fields.end(), [](const TFrameField &f) {
          return f.Kind == TFrameFieldKind::Decimals || f.Kind == TFrameFieldKind::DecimalCode;
        });
        // A field of six with the point given elsewhere holds 15000 kg as "015000"; a field of
        // seven without it holds "15000.0".
        if (pointed)
          std::snprintf(text, sizeof text, "%0*lld", field.Length, std::llabs(kg));
        else
          std::snprintf(text, sizeof text, "%0*lld.0", field.Length - 2, std::llabs(kg));
        put(field.Offset, std::string(text).substr(0, size_t(field.Length)));
        break;
      }
      case TFrameFieldKind::Decimals: put(field.Offset, "0"); break;
      case TFrameFieldKind::DecimalCode: put(field.Offset, std::string(1, char(0x20 | 0x08 | 2))); break;
      case TFrameFieldKind::Bits: {
        unsigned byte = 0x20;
        for (const TFrameBit &bit : field.Bits) {
          const bool on = (bit.Flag == TFrameFlag::Negative && kg < 0) || bit.Flag == TFrameFlag::Kilograms ||
                          (bit.Flag != TFrameFlag::Kilograms && bit.Flag != TFrameFlag::Pounds && wants(bit.Flag));
          if (on && bit.WhenSet) byte |= 1u << bit.Bit;
        }
        put(field.Offset, std::string(1, char(byte)));
        break;
      }
      case TFrameFieldKind::Code: {
        // The code whose flags are those wanted, as far as this field can say them.
        const TFrameCode *chosen = &field.Codes.front();
        // A code must carry each wanted flag that some code of this field knows, and none of the
        // unwanted ones. The first match wins; without a match the field's first code stays.
        for (const TFrameCode &code : field.Codes) {
          bool match = true;
          for (const TFrameCode &other : field.Codes)
            for (TFrameFlag flag : other.Flags) {
              const bool has = std::find(code.Flags.begin(), code.Flags.end(), flag) != code.Flags.end();
              if (has != (wants(flag) && flag != TFrameFlag::Net)) match = false;
            }
          if (match) {
            chosen = &code;
            break;
          }
        }
        put(field.Offset, chosen->Text.toStdString());
        break;
      }
      case TFrameFieldKind::Unit: put(field.Offset, "kg"); break;
    }
  }
  if (!format.End.isEmpty()) {
    // Without an offset of its own the end mark closes the frame: two characters in a frame of 18
    // start at 16.
    const int end = format.EndOffset >= 0 ? format.EndOffset : format.Length - int(format.End.size());
    put(end, format.End.toStdString());
  }
  // Last, because the checksum is computed from the frame as filled so far.
  if (format.Checksum != TFrameChecksum::None)
    put(format.ChecksumOffset, ComputeChecksum(format, QByteArray::fromStdString(frame)).toStdString());
  return frame;
}

}  // namespace IndicatorFrames
