#pragma once

#include "devices/scale/ElectronicWeigh.h"
#include "devices/scale/formats/TIndicatorFormat.h"

#include <QByteArray>
#include <QString>

class TTimer;

// The scale reader: module-level settings and four routines between the scale library
// (ElectronicWeigh) and the weighing entry window, which polls ReadScaleWeight from its
// timer. A reading is the number as the indicator sends it, rounded to two decimals;
// 0 when no reading can be made.

// The reader's settings, kept from OpenScale until the plug-in is unloaded. Texts are
// bytes of the legacy code page; positions and lengths count bytes.
struct TScaleSettings {
  QByteArray Start = "=";   // start marker of the text frame
  QByteArray End = "=";     // end marker of the text frame
  int ValueOffset = 1;      // characters from the start marker to the value
  int WeightType = 0;       // text frame: 1 = value as sent, else reversed first
  int HEX = 0;              // 0 = text frame, 1 = hexadecimal frame
  // "Format": a table format of devices/scale/formats, read instead of the two frames
  // above; nullptr for "text", "hex" or none named (then "HEX" decides).
  const TIndicatorFormat *Table = nullptr;
};

// Opens the scale library's port (a warning box titled `caption` when it cannot, its
// second line the reason), then reads section "ElectronicWeigh" of the station's
// "Scan\ScanConfig.ini" with the timer stopped: "IntervalTime" becomes the timer's interval
// (0: no ticks), the rest the settings. A frame format ("HEX") other than the one the
// library hands out is reported in a second warning box. The timer is started again
// whatever happens.
void OpenScale(TTimer *timer, const QString &caption);

// Why the last OpenScale could not open the port, one line in the operator's words
// ("原因：串口已被其他程序占用（flock /dev/ttyS0: ...）"); empty when it opened.
QString ScaleOpenFailure();

double ReadScaleWeight();

// Whether the last reading found any text from the indicator (a silent one sends none)
// holding no number out of range.
bool ScaleHasData();
// How many readings since OpenScale held a number no indicator sends (beyond ±99999999.99):
// each was taken as no data.
int ScaleOutOfRangeCount();
// What the last reading's frame said, with a table format: its flags (motion, out of
// range, error). Without one, Valid only tells whether a frame was read.
const TIndicatorReading &ScaleReading();
// The library's text of the last reading, as it came (kept in the evidence of a weighing).
const QByteArray &ScaleLastRaw();
// The scale library's figures of the stream (frames, checksum errors, sync losses, ...).
WeighComStats ScaleStatistics();
double ReadHexFrameWeight();
double ReadTextFrameWeight();

const TScaleSettings &ScaleSettings();

// The frame parsers over the library's raw text, so recorded frames can be read without
// a port.
double ParseHexFrameWeight(const QByteArray &raw);
double ParseTextFrameWeight(const QByteArray &raw, const TScaleSettings &settings);
