/*
 * Connects the yard's state machine to its devices. Tick, from the scale, and the board's news
 * both end in Step, which gathers the latest weight and beams, lets the sequence decide and passes
 * the result to Apply for plate, voice, outputs and LED. A save runs through CheckSave, then
 * Posted, then Saved, since the announcement uses what Posted stored. Calls back into the window
 * are put off to the event loop, so they never run inside a step.
 */
#include "yard/TYardStation.h"

#include "devices/io/TIoBoardWorker.h"
#include "devices/led/TLedBoard.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TField.h"
#include "yard/TPlateReader.h"
#include "yard/TYardVoice.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

std::unique_ptr<TYardStation> TYardStation::Open(const QString &stationFolder, double weighingMinGross) {
  const QString file = TYardSettings::FileName(stationFolder);
  if (!QFileInfo::exists(file)) return nullptr;
  try {
    return std::make_unique<TYardStation>(TYardSettings::Load(file, weighingMinGross));
  } catch (const Exception &e) {
    // Made with new because this constructor is private, out of make_unique's reach. Such a yard
    // has no devices, and since Tick returns early its sequence never sees a broken beam, so
    // CheckSave lets every save through.
    return std::unique_ptr<TYardStation>(new TYardStation(e.Message()));
  }
}

TYardStation::TYardStation(const QString &problem) : FProblem(problem) {}

TYardStation::TYardStation(const TYardSettings &settings) : FSettings(settings), FSequence(settings.Rules) {
  if (settings.IoBoard)
    FBoard = std::make_unique<TIoBoardWorker>(settings.Board, [this] {
      // The callback belongs to the board's thread, while Step uses members without a lock.
      // Queuing it on FEvents moves the call to the thread that made the station, and also keeps
      // Step from running before this constructor has finished.
      QMetaObject::invokeMethod(&FEvents, [this] { Step(); }, Qt::QueuedConnection);
    });
  if (settings.Led) FLed = std::make_unique<TLedBoard>(settings.LedBoard);
  if (settings.Voice) FVoice = std::make_unique<TYardVoice>(settings.VoiceSettings);
  if (settings.Plate) FPlates = std::make_unique<TPlateReader>(settings.PlateSettings);
}

TYardStation::~TYardStation() {
  // The board's thread ends before what its news is sent to.
  FBoard.reset();
}

// Once saved, {plate} is the posted truck, because Tick keeps overwriting FTruck with what the box
// holds now. Weights are rounded to whole kilograms: 12345.6 becomes 12346.
QString TYardStation::Fill(const QString &text) const {
  return QString(text)
      .replace(QStringLiteral("{plate}"), FSequence.State() == TYardState::Saved ? FSavedTruck : FTruck)
      .replace(QStringLiteral("{gross}"), QString::number(FGross, 'f', 0))
      .replace(QStringLiteral("{net}"), QString::number(FNet, 'f', 0));
}

// Expects the sequence to have moved already: texts and outputs are taken from its current state,
// and a changed step has just added the log's last line.
void TYardStation::Apply(const TYardStep &step) {
  if (step.Changed) {
    qInfo().noquote() << QStringLiteral("场地：") + FSequence.Log().constLast();
    // Going to Saved keeps the plate; leaving the stand drops it, so the next truck is not
    // compared with it.
    if (step.To == TYardState::OnDeck || step.To == TYardState::Idle) FPlateRead.clear();
    if (step.To == TYardState::InPlace && FPlates && Camera) {
      FPlateRead = FPlates->Read(Camera());
      // The plate is captured by value, since FPlateRead may be cleared before the event loop
      // makes the call.
      if (!FPlateRead.isEmpty() && OnPlate)
        QTimer::singleShot(0, &FEvents, [this, plate = FPlateRead] { OnPlate(plate); });
    }
    if (FVoice) FVoice->Say(Fill(FSettings.Prompts[static_cast<size_t>(FSequence.State())]));
  }
  // Written by the board's thread; a board that answers again gets them at once.
  if (FBoard) FBoard->SetOutputs(FSequence.Outputs());
  if (FLed) {
    QStringList lines;
    // Blank lines are dropped only at the end, so a blank first line still leaves the second in
    // its place.
    for (const QString &line : FSettings.LedLines[static_cast<size_t>(FSequence.State())]) lines << Fill(line).trimmed();
    while (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    // A new state is shown at once; a weight that only moves, once a second (boards are slow).
    const bool due = step.Changed || !FLedShownAt.isValid() || FLedShownAt.elapsed() >= 1000 || !FLed->Online();
    // If the weight changes 400 ms after the last show, it waits for the first step at 1000 ms or
    // later. Only a successful Show is remembered, so a failed one is tried again.
    if (lines != FLedShown && due && FLed->Show(lines)) {
      FLedShown = lines;
      FLedShownAt.start();
    }
  }
}

// The values are stored rather than passed on, because a step caused by the board between two
// polls needs them as well.
void TYardStation::Tick(double gross, bool stable, const QString &truck, bool truckRegistered) {
  if (!FProblem.isEmpty()) return;
  FGross = gross;
  FStable = stable;
  FTruck = truck.trimmed();
  FRegistered = truckRegistered;
  Step();
}

void TYardStation::Step() {
  TYardSensors sensors;
  sensors.Gross = FGross;
  sensors.Stable = FStable;
  // A plate read that is not the truck typed leaves the save to the operator.
  sensors.TruckRegistered = FRegistered && (FPlateRead.isEmpty() || FPlateRead == FTruck);
  const TIoBoardWorker::TState board = FBoard ? FBoard->State() : TIoBoardWorker::TState();
  sensors.BoardOnline = board.Online;
  // While the board is away the last inputs stay, but Sense ignores the beams as long as
  // BoardOnline is false.
  if (board.Online) FInputs = board.Inputs;
  sensors.FrontBeamBroken = FInputs.FrontBeamBroken;
  sensors.RearBeamBroken = FInputs.RearBeamBroken;
  const TYardStep step = FSequence.Sense(sensors, QDateTime::currentDateTime());
  Apply(step);
  // The plate is read on arriving in place, after the sequence asked: it must agree too.
  const bool plateAgrees = FPlateRead.isEmpty() || FPlateRead == FTruck;
  if (step.AutoSave && plateAgrees && OnAutoSave) QTimer::singleShot(0, &FEvents, OnAutoSave);
}

void TYardStation::CheckSave() const {
  const QString refusal = FSequence.SaveRefusal();
  if (!refusal.isEmpty()) throw Exception(refusal);
}

// {gross} is not taken from the record; it stays the weight of the last Tick.
void TYardStation::Posted(const TClientDataSet &record) {
  FSavedTruck = record.FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString();
  FNet = record.FieldByName(QStringLiteral("WEIGHT"))->AsFloat();
}

void TYardStation::Saved() {
  if (!FProblem.isEmpty()) return;
  // When the state does not change, Apply says nothing, so the prompt is spoken here; Apply still
  // brings the LED up to date with the new truck and net weight.
  const TYardStep step = FSequence.Saved(QDateTime::currentDateTime());
  // Announced for every weighing, also a second one without the truck having left.
  if (!step.Changed && FVoice) FVoice->Say(Fill(FSettings.Prompts[static_cast<size_t>(TYardState::Saved)]));
  Apply(step);
}

QString TYardStation::StatusText() const {
  if (!FProblem.isEmpty()) return QStringLiteral("场地：设置有误，自动控制停用（%1）").arg(FProblem);
  QString text = QStringLiteral("场地：%1").arg(YardStateName(FSequence.State()));
  const TIoBoardWorker::TState board = FBoard ? FBoard->State() : TIoBoardWorker::TState();
  // A board that is not online but has given no error falls through to the beam marks, ● for
  // broken and ○ for clear.
  if (FBoard && !board.Online && !board.Error.isEmpty())
    text += QStringLiteral("  IO板无响应，自动控制停用，请手工操作（%1）").arg(board.Error);
  else if (FBoard)
    text += QStringLiteral("  光栅 前%1 后%2")
                .arg(FInputs.FrontBeamBroken ? QStringLiteral("●") : QStringLiteral("○"),
                     FInputs.RearBeamBroken ? QStringLiteral("●") : QStringLiteral("○"));
  else
    text += QStringLiteral("  无IO板，自动控制停用");
  if (FLed && !FLed->Online()) text += QStringLiteral("  LED屏：%1").arg(FLed->Error());
  if (FVoice && !FVoice->Error().isEmpty()) text += QStringLiteral("  语音：%1").arg(FVoice->Error());
  if (FPlates && !FPlates->Error().isEmpty()) text += QStringLiteral("  车牌识别：%1").arg(FPlates->Error());
  else if (!FPlateRead.isEmpty()) text += QStringLiteral("  车牌识别：%1").arg(FPlateRead);
  return text;
}
