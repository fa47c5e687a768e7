#pragma once

#include "devices/io/TIoBoardSettings.h"
#include "devices/led/TLedBoard.h"
#include "yard/TPlateReader.h"
#include "yard/TYardSequence.h"
#include "yard/TYardVoice.h"

#include <QString>
#include <QStringList>

#include <array>

// The yard's settings: "Scan/Yard.ini" of the station folder. Without the file the station
// has no yard; each device is on only where its section names it (README: every key).
struct TYardSettings {
  TYardRules Rules;
  bool IoBoard = false;  // [IoBoard] Host given
  TIoBoardSettings Board;
  bool Led = false;      // [Led] Device given
  TLedBoardSettings LedBoard;
  bool Voice = false;    // [Voice] Enabled=1
  TYardVoiceSettings VoiceSettings;
  bool Plate = false;    // [Plate] Enabled=1
  TPlateSettings PlateSettings;
  // Per state (index: TYardState): the prompt spoken on entering it and the LED's two
  // lines; "{plate}", "{gross}" and "{net}" are filled in.
  std::array<QString, 4> Prompts;
  std::array<QStringList, 4> LedLines;

  static QString FileName(const QString &stationFolder);  // <station>/Scan/Yard.ini
  // Throws Exception naming the key when a value cannot be used. `weighingMinGross` is the
  // station's [Weighing] MinGross (Scan/ScanConfig.ini): the yard's where [Yard] sets none.
  static TYardSettings Load(const QString &fileName, double weighingMinGross = 0);
};
