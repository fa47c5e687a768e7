/*
 * Checks a fixed-length frame against a format's table and turns its fields into kilograms and
 * flags. The parser tests the marks, then the checksum, then walks the fields in table order, and
 * applies decimals, unit and sign only after the last one, so the order of fields does not affect
 * the weight. No state is kept between calls, and the separate checks let the scanner tell one
 * kind of bad frame from another.
 */
#include "devices/scale/formats/ParseIndicatorFrame.h"

#include <cmath>
#include <optional>

namespace {

constexpr double kPound = 0.45359237;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point; spaces only before the first digit (indicators pad so).
std::optional<double> WeightValue(const QByteArray &text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // A weight of nothing but spaces is no weight, not zero.
  if (i == text.size()) return std::nullopt;
  // `scale` is 0 until the point is seen, then the worth of the next digit: "12.5" goes 1, 12,
  // then 12 + 5 * 0.1. A second point finds it non-zero and is refused.
  double value = 0, scale = 0;
  int digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      return std::nullopt;
    }
  }
  // Catches a lone point.
  if (digits == 0) return std::nullopt;
  return value;
}

std::optional<double> UnitFactor(const QByteArray &text) {
  const QByteArray unit = text.trimmed().toLower();
  if (unit == "kg") return 1.0;
  if (unit == "t") return 1000.0;
  if (unit == "lb") return kPound;
  if (unit == "g") return 0.001;
  return std::nullopt;
}

QByteArray Hex2(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  const char text[2] = {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
  return QByteArray(text, 2);
}

}  // namespace

// `at` must lie within 0 to data.size(), as sliced requires.
bool StartsFrame(const TIndicatorFormat &format, const QByteArray &data, qsizetype at) {
  // Asked for every byte of the stream: compared in place, nothing copied.
  const QByteArrayView rest = QByteArrayView(data).sliced(at);
  for (const QByteArray &start : format.Starts)
    if (rest.startsWith(start)) return true;
  return false;
}

bool MarksInPlace(const TIndicatorFormat &format, const QByteArray &frame) {
  // The size is tested first, so the offsets used below and in the parser fall inside the frame.
  if (frame.size() != format.Length || !StartsFrame(format, frame, 0)) return false;
  // Without an EndOffset the mark stands last: length 12 with a one-byte End gives 11. Bytes may
  // follow End when the offset is given, such as a checksum.
  const qsizetype end = format.EndOffset >= 0 ? format.EndOffset : format.Length - format.End.size();
  return format.End.isEmpty() || QByteArrayView(frame).sliced(end).startsWith(format.End);
}

QByteArray ComputeChecksum(const TIndicatorFormat &format, const QByteArray &frame) {
  const QByteArray covered = frame.mid(format.CoveredFrom, format.CoveredTo - format.CoveredFrom);
  switch (format.Checksum) {
    case TFrameChecksum::None: return {};
    case TFrameChecksum::XorHex: {
      unsigned x = 0;
      for (char c : covered) x ^= static_cast<unsigned char>(c);
      return Hex2(x);
    }
    case TFrameChecksum::TwosComplement7: {
      unsigned sum = 0;
      for (char c : covered) sum += static_cast<unsigned char>(c);
      // A sum of 0x1C5 has low bits 0x45 and gives 0x3B; sum and checksum together then have their
      // low 7 bits zero.
      return QByteArray(1, static_cast<char>((0u - sum) & 0x7F));
    }
  }
  return {};
}

bool ChecksumMatches(const TIndicatorFormat &format, const QByteArray &frame) {
  if (format.Checksum == TFrameChecksum::None) return true;
  const QByteArray expected = ComputeChecksum(format, frame);
  // The expected text sets how many bytes are compared: two for XorHex, one for TwosComplement7.
  QByteArray found = frame.mid(format.ChecksumOffset, expected.size());
  // Hexadecimal digits in either case are the same checksum.
  if (format.Checksum == TFrameChecksum::XorHex) found = found.toUpper();
  return found == expected;
}

// An early return may leave flags already set from earlier fields, so Valid has to be checked
// before anything else is used.
TIndicatorReading ParseIndicatorFrame(const TIndicatorFormat &format, const QByteArray &frame) {
  TIndicatorReading reading;
  if (!MarksInPlace(format, frame) || !ChecksumMatches(format, frame)) return reading;

  std::optional<double> weight;
  // These defaults stand for fields a format lacks: kilograms, positive, no decimals.
  double factor = 1, sign = 1;
  int decimals = 0;
  bool negative = false, pounds = false;
  for (const TFrameField &field : format.Fields) {
    const QByteArray text = frame.mid(field.Offset, field.Length);
    switch (field.Kind) {
      case TFrameFieldKind::Sign:
        if (text == "-")
          sign = -1;
        else if (text != "+" && text != " ")
          return reading;
        break;
      // A failed weight is not refused yet, since an overloaded indicator may send something other
      // than digits there.
      case TFrameFieldKind::Weight: weight = WeightValue(text); break;
      case TFrameFieldKind::Decimals:
        if (!IsDigit(text[0])) return reading;
        decimals = text[0] - '0';
        break;
      // Low bits 4 give 2 decimals; low bits 0 give -2, which multiplies the weight by 100.
      case TFrameFieldKind::DecimalCode: decimals = (text[0] & 0x07) - 2; break;
      case TFrameFieldKind::Bits:
        for (const TFrameBit &bit : field.Bits) {
          // An entry applies when the bit has the state it names, so one bit can have two entries,
          // such as kilograms when set and pounds when clear.
          if (((static_cast<unsigned char>(text[0]) >> bit.Bit) & 1) != (bit.WhenSet ? 1 : 0)) continue;
          switch (bit.Flag) {
            case TFrameFlag::Net: reading.Net = true; break;
            case TFrameFlag::Negative: negative = true; break;
            case TFrameFlag::OutOfRange: reading.OutOfRange = true; break;
            case TFrameFlag::Motion: reading.Motion = true; break;
            case TFrameFlag::Error: reading.Error = true; break;
            case TFrameFlag::Pounds: pounds = true; break;
            // Nothing to store: stable is the absence of Motion, and kilograms is the default
            // factor.
            case TFrameFlag::Stable:
            case TFrameFlag::Kilograms: break;
          }
        }
        break;
      case TFrameFieldKind::Code: {
        const TFrameCode *code = nullptr;
        for (const TFrameCode &c : field.Codes)
          if (c.Text == text) code = &c;
        if (!code) return reading;
        for (TFrameFlag flag : code->Flags) {
          // Only these four flags take effect from a code; Negative and Pounds are read from Bits
          // fields alone.
          if (flag == TFrameFlag::Net) reading.Net = true;
          if (flag == TFrameFlag::OutOfRange) reading.OutOfRange = true;
          if (flag == TFrameFlag::Motion) reading.Motion = true;
          if (flag == TFrameFlag::Error) reading.Error = true;
        }
        break;
      }
      case TFrameFieldKind::Unit: {
        const std::optional<double> unit = UnitFactor(text);
        if (!unit) return reading;
        factor = *unit;
        break;
      }
    }
  }
  reading.MotionKnown = format.MotionFlag;
  reading.Valid = true;
  // An overloaded or failing indicator sends no weight worth reading, whatever its digits.
  if (reading.OutOfRange || reading.Error) return reading;
  if (!weight) {
    reading.Valid = false;
    return reading;
  }
  // The status bit overrides a unit field. A weight of 12345 with 2 decimals is 123.45, in pounds
  // about 55.996 kg.
  if (pounds) factor = kPound;
  // Decimals from a status code may also mean trailing zeros (a negative count).
  const double value = *weight * std::pow(10.0, -decimals) * factor * (negative ? -1 : sign);
  reading.Kilograms = value == 0 ? 0 : value;  // no "-0"
  return reading;
}
