#pragma once

#include "devices/io/TModbusIoBoard.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The yard around the deck, as one state machine without a window: what the sensors and
// the scale say comes in, what the lights and barriers are to show and what is to be
// announced goes out.
//
//   Idle ──(a beam broken, or weight ≥ MinGross)──▶ OnDeck ──(beams clear, weight stable)──▶ InPlace
//    ▲  ◀──(weight < MinGross, beams clear)── OnDeck ◀──(a beam broken, or weight moving)── InPlace
//    │                                                                   │ save (by hand or AutoSave)
//    └──────────────(weight < MinGross, beams clear)──── Saved ◀─────────┘
enum class TYardState { Idle, OnDeck, InPlace, Saved };

QString YardStateName(TYardState state);  // "空闲", "上磅", "停稳", "已保存"

struct TYardRules {
  double MinGross = 500;      // kg: less is an empty deck
  bool RequireInPlace = true; // a save while a beam is broken is refused
  bool AutoSave = false;      // save by itself in InPlace when the truck is a registered one
};

// One look at the yard.
struct TYardSensors {
  bool BoardOnline = true;  // false: the beams are unknown and taken as clear
  bool FrontBeamBroken = false;
  bool RearBeamBroken = false;
  double Gross = 0;         // kg
  bool Stable = false;
  bool TruckRegistered = false;  // the truck of the record being entered is a registered one
};

// What a step asks for.
struct TYardStep {
  bool Changed = false;
  TYardState From = TYardState::Idle;
  TYardState To = TYardState::Idle;
  bool AutoSave = false;  // save now, without the question
};

class TYardSequence {
public:
  explicit TYardSequence(const TYardRules &rules = {}) : FRules(rules) {}

  TYardStep Sense(const TYardSensors &sensors, const QDateTime &now);
  // A weighing was saved (by hand or by AutoSave).
  TYardStep Saved(const QDateTime &now);
  // Why a save by hand is refused now ("车辆未完全上磅"), empty when it may go on. An
  // unknown beam (board away) never refuses: a device failure does not block a save.
  QString SaveRefusal() const;

  TYardState State() const { return FState; }
  // Lights and barriers of the current state.
  TIoOutputs Outputs() const { return OutputsOf(FState); }
  static TIoOutputs OutputsOf(TYardState state);
  // Every transition, "22:31:05.120 上磅 → 停稳", oldest first.
  const QStringList &Log() const { return FLog; }
  const TYardRules &Rules() const { return FRules; }

private:
  TYardStep MoveTo(TYardState to, const QDateTime &now, const QString &why);

  TYardRules FRules;
  TYardState FState = TYardState::Idle;
  TYardSensors FLast;
  bool FAutoSaveAsked = false;  // once per stand in InPlace
  QStringList FLog;
};
