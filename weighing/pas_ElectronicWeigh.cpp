#include "weighing/pas_ElectronicWeigh.h"

#include "common/pas_Func.h"
#include "devices/scale/ElectronicWeigh.h"
#include "devices/scale/formats/ParseIndicatorFrame.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/text/GbkCodec.h"
#include "platform/text/SharedText.h"
#include "platform/text/SharedTextQt.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TTimer.h"
#include "weighing/TTimerRestart.h"

#include <algorithm>
#include <cmath>

namespace {

TScaleSettings GSettings;
QString GOpenFailure;  // of the last OpenScale

// Why the library could not open the port, as the operator reads it.
QString OpenFailureText() {
  char *detail = nullptr;
  const int code = WeighComOpenError(&detail);
  const QString words = QString::fromUtf8(SharedTextQt::ToBytes(detail));
  SharedTextRelease(detail);
  QString reason;
  switch (code) {
    case WEIGH_COM_NO_DEVICE: reason = QStringLiteral("串口设备不存在或未设置"); break;
    case WEIGH_COM_BUSY: reason = QStringLiteral("串口已被其他程序占用"); break;
    case WEIGH_COM_NOT_TERMINAL: reason = QStringLiteral("该设备不是串口"); break;
    case WEIGH_COM_SETTINGS_REFUSED: reason = QStringLiteral("串口不接受所设的参数（如波特率）"); break;
    case WEIGH_COM_NO_ACCESS: reason = QStringLiteral("没有使用该串口的权限"); break;
    default: reason = QStringLiteral("串口打开失败"); break;
  }
  return QStringLiteral("原因：") + reason + (words.isEmpty() ? QString() : QStringLiteral("（%1）").arg(words));
}
bool GHasData = false;
QByteArray GLastRaw;
int GOutOfRange = 0;  // since the last OpenScale

// The entry window's gross weight edits hold at most 9 999 999 999 kg, a reading of
// 99 999 999.99; a number beyond that is a garbled frame, not a weight.
constexpr double kMaxReading = 99999999.99;

double InRange(double reading) {
  if (std::fabs(reading) <= kMaxReading) return reading;
  GHasData = false;
  ++GOutOfRange;
  return 0;
}
TIndicatorReading GReading;

QByteArray ReadRaw() {
  char *text = nullptr;
  ReadComWeight(&text);
  const QByteArray raw = SharedTextQt::ToBytes(text);
  SharedTextRelease(text);
  GHasData = !raw.isEmpty();
  GLastRaw = raw;
  return raw;
}

// Removes every byte with a code of 32 or less from both ends.
QByteArray TrimControls(const QByteArray &text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.mid(begin, end - begin);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as the toolkit's text-to-float conversion takes it: a sign, digits with
// at most one point, an exponent. No spaces, no "inf" or "nan", no thousands separators.
bool ToNumber(const QByteArray &text, double &value) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  qsizetype digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    qsizetype exponent = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != n) return false;
  bool ok = false;
  value = text.toDouble(&ok);
  return ok && std::isfinite(value);
}

// A number too large to round is a failed reading, like any other.
double Rounded(double value) {
  try {
    return RoundDecimals(2, value);
  } catch (const Exception &) {
    return 0;
  }
}

}  // namespace

const TScaleSettings &ScaleSettings() { return GSettings; }

bool ScaleHasData() { return GHasData; }

const QByteArray &ScaleLastRaw() { return GLastRaw; }

int ScaleOutOfRangeCount() { return GOutOfRange; }

const TIndicatorReading &ScaleReading() { return GReading; }

WeighComStats ScaleStatistics() {
  WeighComStats stats{};
  WeighComStatistics(&stats);
  return stats;
}

double ParseHexFrameWeight(const QByteArray &raw) {
  // Searched as text, so the marker may start at an odd position; existing stations read so.
  const qsizetype at = raw.toUpper().indexOf("2B");
  if (at < 0) return 0;
  const QByteArray frame = raw.mid(at + 2, 12);
  // A cut frame is no reading.
  if (frame.size() < 12) return 0;
  // The low hexadecimal digit of an ASCII digit byte is the digit itself.
  QByteArray number;
  for (qsizetype i : {1, 3, 5, 7}) number += frame[i];
  number += '.';
  for (qsizetype i : {9, 11}) number += frame[i];
  double value = 0;
  return ToNumber(number, value) ? Rounded(value) : 0;
}

double ParseTextFrameWeight(const QByteArray &raw, const TScaleSettings &settings) {
  const qsizetype start = raw.indexOf(settings.Start);
  if (start < 0 || settings.Start.isEmpty()) return 0;
  const qsizetype from = start + settings.ValueOffset;
  if (from < 0 || from > raw.size()) return 0;
  const qsizetype end = settings.End.isEmpty() ? -1 : raw.indexOf(settings.End, from);
  if (end < 0) return 0;
  QByteArray value = TrimControls(raw.mid(from, end - from));
  if (settings.WeightType != 1) std::reverse(value.begin(), value.end());
  double number = 0;
  return ToNumber(TrimControls(value), number) ? Rounded(number) : 0;
}

QString ScaleOpenFailure() { return GOpenFailure; }

void OpenScale(TTimer *timer, const QString &caption) {
  GHasData = false;
  GOutOfRange = 0;
  GOpenFailure = OpenWeighCom() ? QString() : OpenFailureText();
  if (!GOpenFailure.isEmpty())
    TMessageBoxService::Show(QStringLiteral("详细：因为此串口已被占用、不存在或损坏，串口打开失败！\n") + GOpenFailure,
                             caption, TMsgIcon::Warning, TMsgButtons::OK);

  if (timer) timer->SetEnabled(false);
  const TTimerRestart restart(timer);

  const TIniFile ini(StationPath(QStringLiteral("Scan\\ScanConfig.ini")));
  const QString section = QStringLiteral("ElectronicWeigh");
  const int interval = ini.ReadInteger(section, QStringLiteral("IntervalTime"), 500);
  if (timer) timer->SetInterval(interval);
  auto marker = [&](const QString &key) {
    const QString text = ini.ReadString(section, key, QStringLiteral("="));
    return GbkCodec::FromUnicode(text.isEmpty() ? QStringLiteral(" ") : text);
  };
  GSettings.Start = marker(QStringLiteral("Start"));
  GSettings.End = marker(QStringLiteral("End"));
  GSettings.WeightType = ini.ReadInteger(section, QStringLiteral("WeightType"), 0);
  GSettings.ValueOffset = static_cast<int>(GSettings.Start.size());
  GSettings.HEX = ini.ReadInteger(section, QStringLiteral("HEX"), 0);
  const QString format = ini.ReadString(section, QStringLiteral("Format"), {}).trimmed();
  GSettings.Table = FindIndicatorFormat(format);
  if (format.compare(QStringLiteral("text"), Qt::CaseInsensitive) == 0) {
    GSettings.HEX = 0;
  } else if (format.compare(QStringLiteral("hex"), Qt::CaseInsensitive) == 0) {
    GSettings.HEX = 1;
  } else if (!format.isEmpty() && !GSettings.Table) {
    QStringList names = {QStringLiteral("text"), QStringLiteral("hex")};
    for (const TIndicatorFormat &f : IndicatorFormats()) names << f.Name;
    TMessageBoxService::Show(QStringLiteral("详细：Scan\\ScanConfig.ini 中的仪表格式 Format=%1 无法识别，读数将一直为0！"
                                            "\n可用的格式：%2")
                                 .arg(format, names.join(QStringLiteral("、"))),
                             caption, TMsgIcon::Warning, TMsgButtons::OK);
  }
  if (GSettings.Table) return;

  // The library reads "HEX" too unless its own "Hex" says otherwise; then every reading
  // would be 0 without a word.
  const int libraryHex = WeighComHexFormat();
  if ((GSettings.HEX == 0 || GSettings.HEX == 1) && libraryHex != GSettings.HEX)
    TMessageBoxService::Show(QStringLiteral("详细：Scan\\ScanConfig.ini 中串口送出的格式（[SerialPort] Hex=%1）"
                                            "与读数格式（[ElectronicWeigh] HEX=%2）不一致，读数将一直为0！")
                                 .arg(libraryHex)
                                 .arg(GSettings.HEX),
                             caption, TMsgIcon::Warning, TMsgButtons::OK);
}

double ReadScaleWeight() {
  if (GSettings.Table) {
    // The library hands out the newest whole frame of the format, checksum checked.
    const QByteArray frame = ReadRaw();
    GReading = frame.isEmpty() ? TIndicatorReading{} : ParseIndicatorFrame(*GSettings.Table, frame);
    if (!GReading.Valid || GReading.OutOfRange || GReading.Error) return 0;
    // Readings are in the station's unit of 100 kg, which the window turns into kilograms.
    return Rounded(GReading.Kilograms / 100);
  }
  switch (GSettings.HEX) {
    case 0: return ReadTextFrameWeight();
    case 1: return ReadHexFrameWeight();
    default: return 0;
  }
}

double ReadHexFrameWeight() {
  const double weight = InRange(ParseHexFrameWeight(ReadRaw()));
  GReading = {};
  GReading.Valid = GHasData;
  return weight;
}

double ReadTextFrameWeight() {
  const double weight = InRange(ParseTextFrameWeight(ReadRaw(), GSettings));
  GReading = {};
  GReading.Valid = GHasData;
  return weight;
}
