/*
 * Reads the yard's settings file into one structure, with a default for each key left out. Load
 * goes through the sections in turn by way of TReader, which checks numbers against a range and
 * throws an Exception naming section, key and value. Values are checked even for a device that is
 * switched off, so one bad entry anywhere stops the whole load. The tables of state names, prompts
 * and LED lines are indexed by TYardState and must keep its order.
 */
#include "yard/TYardSettings.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Key names per state: used as they stand in [Voice], and with 1 or 2 added in [Led], so OnDeck1
// and OnDeck2 are the two LED lines of OnDeck.
const char *const KStateKeys[] = {"Idle", "OnDeck", "InPlace", "Saved"};

const char *const KPrompts[] = {"", "请上磅，停稳后等待称重", "车辆已停稳，正在称重", "{plate}，净重{net}公斤，请通行"};
const char *const KLedLines[][2] = {{"欢迎过磅", "请上磅"},
                                    {"{gross}kg", "请停稳"},
                                    {"{plate} {gross}kg", "正在称重"},
                                    {"{plate} 净重{net}kg", "请通行"}};

// Typed access to the ini file with defaults. It holds only a reference, so the TIniFile must
// outlive it.
class TReader {
public:
  explicit TReader(const TIniFile &ini) : FIni(ini) {}
  QString Text(const char *section, const QString &key, const QString &otherwise) const {
    return FIni.ReadString(QLatin1String(section), key, otherwise);
  }
  // A missing or blank key gives `otherwise`, which is not checked against the range, so a caller
  // can pass a value outside it to recognise a missing key. Text that is no whole number, such as
  // 1.5, throws just as a number beyond low or high does.
  int Number(const char *section, const char *key, int otherwise, int low, int high) const {
    const QString text = FIni.ReadString(QLatin1String(section), QLatin1String(key), QString()).trimmed();
    if (text.isEmpty()) return otherwise;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
      throw Exception(QStringLiteral("Yard.ini的[%1] %2应为%3至%4的整数：%5")
                          .arg(QLatin1String(section), QLatin1String(key))
                          .arg(low)
                          .arg(high)
                          .arg(text));
    return value;
  }
  // Only 0 and 1 are accepted; words such as true or yes throw.
  bool Flag(const char *section, const char *key, bool otherwise) const {
    return Number(section, key, otherwise ? 1 : 0, 0, 1) == 1;
  }

private:
  const TIniFile &FIni;
};

}  // namespace

QString TYardSettings::FileName(const QString &stationFolder) {
  return QDir(stationFolder).filePath(QStringLiteral("Scan/Yard.ini"));
}

TYardSettings TYardSettings::Load(const QString &fileName, double weighingMinGross) {
  const TIniFile ini(fileName);
  const TReader r(ini);
  TYardSettings s;
  // Without its own, the yard takes the station's: a gross the station refuses to save is
  // no truck on the deck either.
  const double otherwise = weighingMinGross > 0 ? weighingMinGross : s.Rules.MinGross;
  // The default 0 lies below the allowed 1, so after this call 0 can only mean that the key is
  // missing; a 0 written in the file throws. With no key and a station value of 800 the yard gets
  // 800; with no station value either, it gets the 500 of TYardRules.
  s.Rules.MinGross = r.Number("Yard", "MinGross", 0, 1, 1000000);
  if (s.Rules.MinGross == 0) s.Rules.MinGross = otherwise;
  s.Rules.RequireInPlace = r.Flag("Yard", "RequireInPlace", true);
  s.Rules.AutoSave = r.Flag("Yard", "AutoSave", false);

  TIoBoardSettings &b = s.Board;
  b.Host = r.Text("IoBoard", QStringLiteral("Host"), QString()).trimmed();
  // The host doubles as the switch: without it the board stays off, though its other keys are
  // still read and checked.
  s.IoBoard = !b.Host.isEmpty();
  b.Port = r.Number("IoBoard", "Port", 502, 1, 65535);
  b.UnitId = r.Number("IoBoard", "UnitId", 1, 0, 255);
  b.EntryBarrierCoil = r.Number("IoBoard", "EntryBarrierCoil", 0, 0, 65535);
  b.ExitBarrierCoil = r.Number("IoBoard", "ExitBarrierCoil", 1, 0, 65535);
  b.RedLightCoil = r.Number("IoBoard", "RedLightCoil", 2, 0, 65535);
  b.GreenLightCoil = r.Number("IoBoard", "GreenLightCoil", 3, 0, 65535);
  b.FrontBeamInput = r.Number("IoBoard", "FrontBeamInput", 0, 0, 65535);
  b.RearBeamInput = r.Number("IoBoard", "RearBeamInput", 1, 0, 65535);
  b.CoilOnLevel = r.Flag("IoBoard", "CoilOnLevel", true);
  b.BeamBrokenLevel = r.Flag("IoBoard", "BeamBrokenLevel", true);
  b.TimeoutMs = r.Number("IoBoard", "Timeout", 300, 10, 5000);
  // Written in seconds, kept in milliseconds: 3 becomes 3000.
  b.RetryMs = r.Number("IoBoard", "RetrySeconds", 3, 1, 3600) * 1000;
  b.PollMs = r.Number("IoBoard", "PollInterval", 50, 10, 1000);

  TLedBoardSettings &l = s.LedBoard;
  l.Device = r.Text("Led", QStringLiteral("Device"), QString()).trimmed();
  s.Led = !l.Device.isEmpty();
  l.BaudRate = r.Number("Led", "BaudRate", 9600, 1200, 115200);
  l.Format.Start = TLedFormat::BytesOfHex(r.Text("Led", QStringLiteral("Start"), QString()), QStringLiteral("[Led] Start"));
  l.Format.Separator =
      TLedFormat::BytesOfHex(r.Text("Led", QStringLiteral("Separator"), QStringLiteral("09")), QStringLiteral("[Led] Separator"));
  l.Format.End = TLedFormat::BytesOfHex(r.Text("Led", QStringLiteral("End"), QStringLiteral("0D0A")), QStringLiteral("[Led] End"));
  // Upper-casing lets gbk and utf-8 pass, but UTF8 without the hyphen is refused.
  const QString encoding = r.Text("Led", QStringLiteral("Encoding"), QStringLiteral("GBK")).trimmed().toUpper();
  if (encoding != QStringLiteral("GBK") && encoding != QStringLiteral("UTF-8"))
    throw Exception(QStringLiteral("Yard.ini的[Led] Encoding应为GBK或UTF-8：%1").arg(encoding));
  l.Format.Gbk = encoding == QStringLiteral("GBK");

  s.Voice = r.Flag("Voice", "Enabled", false);
  s.VoiceSettings.Voice = r.Text("Voice", QStringLiteral("Voice"), QStringLiteral("cmn")).trimmed();
  s.VoiceSettings.Speed = r.Number("Voice", "Speed", 150, 80, 450);
  const QString wave = r.Text("Voice", QStringLiteral("WaveFile"), QString()).trimmed();
  // A relative path is in the station folder, the one above Scan/.
  QDir station = QFileInfo(fileName).absoluteDir();
  // For <station>/Scan/Yard.ini this goes from Scan up to the station folder.
  station.cdUp();
  // An absolute path is kept as it is. Backslashes are turned first, so Scan\say.wav is found
  // below the station folder on Linux too. A blank key must be left out here, since
  // absoluteFilePath of an empty name would give the folder itself.
  if (!wave.isEmpty()) s.VoiceSettings.WaveFile = station.absoluteFilePath(QString(wave).replace(QLatin1Char('\\'), QLatin1Char('/')));

  s.Plate = r.Flag("Plate", "Enabled", false);
  s.PlateSettings.Path = r.Text("Plate", QStringLiteral("Path"), s.PlateSettings.Path).trimmed();
  if (!s.PlateSettings.Path.startsWith(QLatin1Char('/')) || s.PlateSettings.Path.contains(QLatin1Char(' ')))
    throw Exception(QStringLiteral("Yard.ini的[Plate] Path应以/开头且不含空格：%1").arg(s.PlateSettings.Path));
  s.PlateSettings.JsonPath = r.Text("Plate", QStringLiteral("JsonPath"), s.PlateSettings.JsonPath).trimmed();
  s.PlateSettings.XmlPath = r.Text("Plate", QStringLiteral("XmlPath"), QString()).trimmed();
  s.PlateSettings.TimeoutMs = r.Number("Plate", "Timeout", 1000, 100, 10000);
  s.PlateSettings.Channel = r.Number("Plate", "Channel", 1, 1, 2);

  // The four passes match the four values of TYardState, whose numbers later index Prompts and
  // LedLines.
  for (int i = 0; i < 4; ++i) {
    const QString key = QLatin1String(KStateKeys[i]);
    s.Prompts[static_cast<size_t>(i)] = r.Text("Voice", key, QString::fromUtf8(KPrompts[i]));
    s.LedLines[static_cast<size_t>(i)] = {r.Text("Led", key + QLatin1Char('1'), QString::fromUtf8(KLedLines[i][0])),
                                          r.Text("Led", key + QLatin1Char('2'), QString::fromUtf8(KLedLines[i][1]))};
  }
  return s;
}
