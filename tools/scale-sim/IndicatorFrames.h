#pragma once

#include <string>

struct TIndicatorFormat;

// The two frame formats of the weighing indicator. Both carry the weight in units of
// 100 kg with two decimals, which is what the station's scale reader turns back into
// kilograms; weights are rounded to whole kilograms and limited to what six digits hold.
namespace IndicatorFrames {

// "=" followed by the value text "0150.00" with its characters reversed: "=00.0510".
std::string TextFrame(double kilograms);

// STX, the sign "+" or "-", six ASCII digits (two decimals implied), the XOR of the sign
// and the digits as two upper-case hexadecimal characters, ETX. The checksum is written as
// characters so no byte of the frame but the sign can read as "2B" in the hexadecimal text
// the scale library hands out.
std::string HexFrame(double kilograms);

// What a frame of a table format says besides its weight.
struct TFrameState {
  bool Motion = false;
  bool Overload = false;
};

// A frame of the table format `format` (devices/scale/formats) carrying `kilograms` in
// whole kilograms, with its marks, flags and checksum as the format's entry lays them out.
std::string TableFrame(const TIndicatorFormat &format, double kilograms, TFrameState state);

}  // namespace IndicatorFrames
