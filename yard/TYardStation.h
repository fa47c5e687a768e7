#pragma once

#include "yard/TYardSequence.h"
#include "yard/TYardSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

#include <memory>

class TClientDataSet;
class TIoBoardWorker;
class TLedBoard;
class TYardVoice;
class TPlateReader;

// The yard as the entry window sees it: each poll of the scale reads the beams, steps the
// sequence and sets lights, barriers, voice and LED board; a save is checked and then
// announced. Every device is optional, and one that fails is told on the status line
// while weighing goes on by hand.
class TYardStation {
public:
  // The yard of the station folder: nullptr without Scan/Yard.ini. A file that cannot be
  // used gives a yard that does nothing and says why on the status line.
  // `weighingMinGross`: the station's [Weighing] MinGross (TYardSettings::Load).
  static std::unique_ptr<TYardStation> Open(const QString &stationFolder, double weighingMinGross = 0);
  explicit TYardStation(const TYardSettings &settings);
  ~TYardStation();

  // One poll of the scale: the gross weight in kg, whether it is stable, the truck box's text
  // and whether it names a registered truck. The board is read on a thread of its own every
  // [IoBoard] PollInterval, and what it says steps the sequence at once, so a beam that
  // clears is seen without waiting for the scale and a board that does not answer never
  // holds the window.
  void Tick(double gross, bool stable, const QString &truck, bool truckRegistered);
  // Called (from the event loop, after the poll) when AutoSave asks the window to save now.
  std::function<void()> OnAutoSave;
  // The camera to ask for the plate ([Plate]), and where a plate read is handed: called
  // from the event loop when the truck stands in place.
  std::function<TYardCamera()> Camera;
  std::function<void(const QString &plate)> OnPlate;
  QString PlateRead() const { return FPlateRead; }
  // How plates are asked for ([Plate]); nullptr when they are not.
  const TPlateSettings *Plates() const { return FPlates ? &FSettings.PlateSettings : nullptr; }
  // Throws Exception("车辆未完全上磅") when a save must wait for the truck.
  void CheckSave() const;
  // The record just posted: its truck, gross and net are what the save will announce.
  void Posted(const TClientDataSet &record);
  // The posted weighing was sent: green, exit barrier, voice and LED.
  void Saved();

  // "场地：停稳  光栅 前○ 后○" or why the yard is not automatic.
  QString StatusText() const;
  TYardState State() const { return FSequence.State(); }
  const TYardSequence &Sequence() const { return FSequence; }
  TYardVoice *Voice() const { return FVoice.get(); }

private:
  explicit TYardStation(const QString &problem);
  QString Fill(const QString &text) const;
  void Step();
  void Apply(const TYardStep &step);

  TYardSettings FSettings;
  QString FProblem;  // the settings file could not be used
  TYardSequence FSequence;
  QObject FEvents;  // on the UI thread: receives the board's news and the calls put off
  std::unique_ptr<TIoBoardWorker> FBoard;
  std::unique_ptr<TLedBoard> FLed;
  std::unique_ptr<TYardVoice> FVoice;
  std::unique_ptr<TPlateReader> FPlates;
  QString FPlateRead;  // at the truck's last stand in place
  TIoInputs FInputs;
  QStringList FLedShown;
  double FGross = 0;
  bool FStable = false;
  bool FRegistered = false;
  QElapsedTimer FLedShownAt;
  QString FTruck;       // in the truck box now
  QString FSavedTruck;  // of the weighing posted last
  double FNet = 0;
};
