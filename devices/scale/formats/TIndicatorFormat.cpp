/*
 * Describes the indicators' output formats as plain data, which the scanner and the parser
 * interpret without knowing any format by name. The table is built on the first call to
 * IndicatorFormats and does not change afterwards, so pointers to its entries stay valid while the
 * program runs. Offsets count from the frame's first byte and have to agree with Length, as
 * nothing here checks them.
 */
#include "devices/scale/formats/TIndicatorFormat.h"

namespace {

using F = TFrameFlag;
using K = TFrameFieldKind;

// The status word B of the status formats: bit 0 net, 1 negative, 2 out of range,
// 3 in motion, 4 kg (set) or lb (clear).
const std::vector<TFrameBit> kStatusB = {{0, F::Net},        {1, F::Negative},         {2, F::OutOfRange},
                                         {3, F::Motion},     {4, F::Kilograms, true},  {4, F::Pounds, false}};

// Builds the four status variants, which differ only in the tare digits and the trailing checksum.
TIndicatorFormat StatusFormat(const char *name, bool tare, bool checksum) {
  TIndicatorFormat f;
  f.Name = QString::fromLatin1(name);
  const int body = tare ? 16 : 10;  // STX, A, B, C, weight (and tare)
  f.Layout = QStringLiteral("STX, status A, B, C, 6 weight digits%1, CR%2")
                 .arg(tare ? QStringLiteral(", 6 tare digits") : QString(),
                      checksum ? QStringLiteral(", checksum (two's complement of the sum, low 7 bits)") : QString());
  f.Starts = {QByteArray("\x02", 1)};
  // With tare and checksum: 16 + CR + checksum = 18 bytes; with neither, 11.
  f.Length = body + 1 + (checksum ? 1 : 0);
  // Status C and the tare digits have no field, so their content is not examined beyond the
  // checksum, where there is one.
  f.Fields = {{K::DecimalCode, 1, 1}, {K::Bits, 2, 1, kStatusB}, {K::Weight, 4, 6}};
  if (checksum) {
    f.Checksum = TFrameChecksum::TwosComplement7;
    f.ChecksumOffset = body + 1;
    f.CoveredFrom = 0;
    // The end is exclusive, so the sum runs from STX through CR.
    f.CoveredTo = body + 1;
  }
  f.End = "\r";
  // Given explicitly, because CR is not the last byte when a checksum follows.
  f.EndOffset = body;
  f.MotionFlag = true;
  return f;
}

std::vector<TIndicatorFormat> MakeFormats() {
  std::vector<TIndicatorFormat> formats;

  TIndicatorFormat decimals;
  decimals.Name = QStringLiteral("stx-decimals");
  decimals.Layout = QStringLiteral("STX, sign, 6 weight digits, 1 digit of decimals, checksum (XOR of sign to decimals, "
                                   "2 hex characters), ETX");
  decimals.Starts = {QByteArray("\x02", 1)};
  decimals.Length = 12;
  decimals.End = "\x03";
  // "+", "012345", "2" reads as 123.45; with no unit field that is kilograms.
  decimals.Fields = {{K::Sign, 1, 1}, {K::Weight, 2, 6}, {K::Decimals, 8, 1}};
  decimals.Checksum = TFrameChecksum::XorHex;
  decimals.ChecksumOffset = 9;
  // STX is left out of the XOR: bytes 1 to 8 are covered, the two characters stand at 9 and 10,
  // and ETX at 11.
  decimals.CoveredFrom = 1;
  decimals.CoveredTo = 9;
  formats.push_back(decimals);

  formats.push_back(StatusFormat("status", true, false));
  formats.push_back(StatusFormat("status-cs", true, true));
  formats.push_back(StatusFormat("status-short", false, false));
  formats.push_back(StatusFormat("status-short-cs", false, true));

  TIndicatorFormat status;
  status.Name = QStringLiteral("stx-status");
  status.Layout = QStringLiteral("STX, sign, 7-character weight, status G/N/U/O/M/E, ETX");
  status.Starts = {QByteArray("\x02", 1)};
  status.Length = 11;
  status.End = "\x03";
  // The weight carries its own point, so there is no decimals field.
  status.Fields = {{K::Sign, 1, 1},
                   {K::Weight, 2, 7},
                   {K::Code,
                    9,
                    1,
                    {},
                    {{"G", {F::Stable}},
                     {"N", {F::Stable, F::Net}},
                     {"O", {F::OutOfRange}},
                     {"U", {F::OutOfRange}},
                     {"M", {F::Motion}},
                     {"E", {F::Error}}}}};
  status.MotionFlag = true;
  formats.push_back(status);

  TIndicatorFormat lines;
  lines.Name = QStringLiteral("st-gs");
  lines.Layout = QStringLiteral("ST|US|OL, \",\", GS|NT, \",\", sign, 8-character weight, 2-character unit, CR LF "
                                "(\"ST,GS,+0012.345kg\")");
  lines.Starts = {"ST,", "US,", "OL,"};
  lines.Length = 19;
  lines.End = "\r\n";
  // The commas are codes without flags: they set nothing, but any other character there makes the
  // frame invalid.
  lines.Fields = {{K::Code, 0, 2, {}, {{"ST", {F::Stable}}, {"US", {F::Motion}}, {"OL", {F::OutOfRange}}}},
                  {K::Code, 2, 1, {}, {{",", {}}}},
                  {K::Code, 3, 2, {}, {{"GS", {}}, {"NT", {F::Net}}}},
                  {K::Code, 5, 1, {}, {{",", {}}}},
                  {K::Sign, 6, 1},
                  {K::Weight, 7, 8},
                  {K::Unit, 15, 2}};
  lines.MotionFlag = true;
  formats.push_back(lines);

  TIndicatorFormat wg;
  wg.Name = QStringLiteral("wg");
  wg.Layout = QStringLiteral("WG (OL on overload), 7-character weight, 2-character unit, checksum (XOR of the bytes "
                             "before it, 2 hex characters), CR LF (\"WG004.139kg\")");
  wg.Starts = {"WG", "OL"};
  // 2 + 7 + 2 + 2 + 2 bytes: mark, weight, unit, checksum, CR LF.
  wg.Length = 15;
  wg.End = "\r\n";
  wg.Fields = {{K::Code, 0, 2, {}, {{"WG", {}}, {"OL", {F::OutOfRange}}}}, {K::Weight, 2, 7}, {K::Unit, 9, 2}};
  wg.Checksum = TFrameChecksum::XorHex;
  // For "WG004.139kg" the XOR of the 11 bytes is 0x3D, so "3D" follows at 11. MotionFlag stays
  // false, so readings do not claim to know about motion.
  wg.ChecksumOffset = 11;
  wg.CoveredFrom = 0;
  wg.CoveredTo = 11;
  formats.push_back(wg);
  return formats;
}

}  // namespace

const std::vector<TIndicatorFormat> &IndicatorFormats() {
  // A function-local static is initialised once, even when threads make the first call together.
  static const std::vector<TIndicatorFormat> formats = MakeFormats();
  return formats;
}

// Spaces around the name are ignored as well. The entry belongs to the table and must not be
// freed.
const TIndicatorFormat *FindIndicatorFormat(const QString &name) {
  for (const TIndicatorFormat &format : IndicatorFormats())
    if (format.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return &format;
  return nullptr;
}
