#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What one frame of an indicator's continuous output says.
struct TIndicatorReading {
  bool Valid = false;       // a whole frame with a good checksum
  double Kilograms = 0;     // the weight, sign and unit applied
  bool MotionKnown = false; // the format carries a motion flag
  bool Motion = false;
  bool OutOfRange = false;  // overload, underload or out of range: no weight
  bool Error = false;       // the indicator reports an error: no weight
  bool Net = false;
};

// Flags a field of a frame can set.
enum class TFrameFlag { Net, Negative, OutOfRange, Motion, Stable, Error, Kilograms, Pounds };

// What a field of the frame holds.
enum class TFrameFieldKind {
  Sign,         // '+', ' ' or '-'
  Weight,       // digits, perhaps with a point and leading spaces
  Decimals,     // one digit: how many of the weight's digits are decimals
  DecimalCode,  // a status byte whose bits 0-2 place the point (0: x100 ... 2: x1 ... 7: 5 decimals)
  Bits,         // a status byte whose bits set flags
  Code,         // a text that maps to flags (ST/US/OL, G/N/M, ...)
  Unit,         // kg, t, lb or g, perhaps padded with spaces
};

struct TFrameBit {
  int Bit;
  TFrameFlag Flag;
  bool WhenSet = true;  // the flag holds when the bit is set (else when it is clear)
};

struct TFrameCode {
  QByteArray Text;
  std::vector<TFrameFlag> Flags;
};

struct TFrameField {
  TFrameFieldKind Kind;
  int Offset;  // from the frame's first byte
  int Length;
  std::vector<TFrameBit> Bits = {};
  std::vector<TFrameCode> Codes = {};  // a text missing from the list makes the frame invalid
};

enum class TFrameChecksum {
  None,
  XorHex,         // two upper-case hexadecimal characters: the XOR of the covered bytes
  TwosComplement7 // one byte: the two's complement of the covered bytes' sum, low 7 bits
};

// One continuous output format: where its frames start and end, its fields and its
// checksum. Frames have a fixed length; a frame is taken only with every mark in place and
// a good checksum.
struct TIndicatorFormat {
  QString Name;    // as [ElectronicWeigh] Format names it
  QString Layout;  // one line for people: detect's output and the README
  std::vector<QByteArray> Starts;  // one of these opens a frame
  int Length = 0;
  QByteArray End;                  // closes the frame
  int EndOffset = -1;              // where End stands; -1: the frame's last bytes
  std::vector<TFrameField> Fields;
  TFrameChecksum Checksum = TFrameChecksum::None;
  int ChecksumOffset = 0;          // where the checksum stands
  int CoveredFrom = 0, CoveredTo = 0;  // the bytes it covers, [from, to)
  bool MotionFlag = false;         // the format says whether the scale is in motion
};

// Every format the reader knows besides the two of the station's own scale settings
// ("text" and "hex", read by their own rules in the plug-in).
const std::vector<TIndicatorFormat> &IndicatorFormats();

// The entry of that name (case ignored), or nullptr.
const TIndicatorFormat *FindIndicatorFormat(const QString &name);
