#pragma once

#include "devices/scale/ElectronicWeigh.h"
#include "devices/scale/formats/TIndicatorFormat.h"

#include <QString>

// What the entry window shows beside the gross weight: the indicator's own state where its
// format says it (motion, overload, error), else the station's stability window.
struct TScaleMark {
  enum TKind { None, Stable, Moving, OutOfRange, Error };
  TKind Kind = None;

  static TScaleMark Of(const TIndicatorReading &reading, bool hasData, bool windowStable);
  QString Text() const;   // "● 稳定", "○ 波动", "超载", "仪表错误" or empty
  QString Style() const;  // the label's style sheet
  // Whether the weight may be shown: an overloaded or failing indicator's digits are not one.
  bool HasWeight() const { return Kind != OutOfRange && Kind != Error; }
};

// The stream's figures for the status line ("10.0帧/秒 校验错误 0 失步 0"); empty unless
// the library frames a table format.
QString ScaleFiguresText(const WeighComStats &stats);
