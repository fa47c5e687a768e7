/*
 * Turns one indicator reading into a label for the entry window, with its text and colour, and
 * formats the stream's counters. Of picks the kind, and Text and Style depend on that kind alone.
 */
#include "weighing/TScaleMark.h"

TScaleMark TScaleMark::Of(const TIndicatorReading &reading, bool hasData, bool windowStable) {
  TScaleMark mark;
  if (!hasData) return mark;
  // The order decides: an error hides an overload, and either hides motion. With Valid set but
  // MotionKnown false, the verdict of windowStable is used.
  if (reading.Error)
    mark.Kind = Error;
  else if (reading.OutOfRange)
    mark.Kind = OutOfRange;
  else if (reading.Valid && reading.MotionKnown)
    mark.Kind = reading.Motion ? Moving : Stable;
  else
    mark.Kind = windowStable ? Stable : Moving;
  return mark;
}

QString TScaleMark::Text() const {
  switch (Kind) {
    case None: return {};
    case Stable: return QStringLiteral("● 稳定");
    case Moving: return QStringLiteral("○ 波动");
    case OutOfRange: return QStringLiteral("超载");
    case Error: return QStringLiteral("仪表错误");
  }
  return {};
}

QString TScaleMark::Style() const {
  switch (Kind) {
    case Stable: return QStringLiteral("color: #1a7f1a;");
    case Moving: return QStringLiteral("color: #c06000;");
    case OutOfRange:
    case Error: return QStringLiteral("color: #c00000; font-weight: bold;");
    case None: break;
  }
  return {};
}

QString ScaleFiguresText(const WeighComStats &stats) {
  if (!stats.Framed) return {};
  return QStringLiteral("%1帧/秒 校验错误 %2 失步 %3")
      .arg(stats.FramesPerSecond, 0, 'f', 1)
      .arg(stats.ChecksumErrors)
      .arg(stats.SyncLosses);
}
