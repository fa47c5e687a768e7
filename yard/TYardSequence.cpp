/*
 * Follows a truck over the deck by its beams and weight, and derives lights and barriers from the
 * state alone. Sense is fed one look at a time and makes at most one transition per call; Saved is
 * the one way into the saved state. Both go through MoveTo, which writes the log. SaveRefusal
 * judges by the look Sense took last.
 */
#include "yard/TYardSequence.h"

QString YardStateName(TYardState state) {
  switch (state) {
    case TYardState::Idle: return QStringLiteral("空闲");
    case TYardState::OnDeck: return QStringLiteral("上磅");
    case TYardState::InPlace: return QStringLiteral("停稳");
    case TYardState::Saved: return QStringLiteral("已保存");
  }
  return {};
}

TIoOutputs TYardSequence::OutputsOf(TYardState state) {
  TIoOutputs out;
  // Red until the weighing is saved; the entry opens only to an empty deck, the exit
  // only to a weighed truck.
  out.RedLight = state != TYardState::Saved;
  out.GreenLight = state == TYardState::Saved;
  out.EntryBarrier = state == TYardState::Idle;
  out.ExitBarrier = state == TYardState::Saved;
  return out;
}

// Staying in the same state is no transition: nothing is logged and Changed stays false, as when a
// second save follows the first.
TYardStep TYardSequence::MoveTo(TYardState to, const QDateTime &now, const QString &why) {
  TYardStep step;
  step.From = FState;
  step.To = to;
  step.Changed = to != FState;
  if (step.Changed) {
    FLog << QStringLiteral("%1 %2 → %3（%4）")
                .arg(now.toString(QStringLiteral("HH:mm:ss.zzz")), YardStateName(FState), YardStateName(to), why);
    FState = to;
    if (to == TYardState::InPlace) FAutoSaveAsked = false;
  }
  return step;
}

TYardStep TYardSequence::Sense(const TYardSensors &sensors, const QDateTime &now) {
  FLast = sensors;
  const bool broken = sensors.BoardOnline && (sensors.FrontBeamBroken || sensors.RearBeamBroken);
  // With MinGross 500, a gross of 499.9 counts as empty and 500 as loaded.
  const bool loaded = sensors.Gross >= FRules.MinGross;
  TYardStep step;
  switch (FState) {
    case TYardState::Idle:
      if (broken || loaded)
        step = MoveTo(TYardState::OnDeck, now, broken ? QStringLiteral("光栅遮挡") : QStringLiteral("有重量"));
      break;
    case TYardState::OnDeck:
      if (!broken && !loaded)
        step = MoveTo(TYardState::Idle, now, QStringLiteral("车辆离开"));
      else if (!broken && loaded && sensors.Stable)
        step = MoveTo(TYardState::InPlace, now, QStringLiteral("光栅无遮挡，重量稳定"));
      break;
    case TYardState::InPlace:
      if (!broken && !loaded)
        step = MoveTo(TYardState::Idle, now, QStringLiteral("车辆离开"));
      else if (broken || !sensors.Stable)
        step = MoveTo(TYardState::OnDeck, now, broken ? QStringLiteral("光栅遮挡") : QStringLiteral("重量波动"));
      break;
    case TYardState::Saved:
      if (!broken && !loaded) step = MoveTo(TYardState::Idle, now, QStringLiteral("车辆下磅"));
      break;
  }
  if (!step.Changed) step.From = step.To = FState;
  // Checked on every look, not only on arrival, so a truck that becomes registered while standing
  // still gets its save. The flag keeps later looks from asking again until InPlace is entered
  // anew.
  if (FState == TYardState::InPlace && FRules.AutoSave && sensors.TruckRegistered && !FAutoSaveAsked) {
    FAutoSaveAsked = true;
    step.AutoSave = true;
  }
  return step;
}

TYardStep TYardSequence::Saved(const QDateTime &now) {
  return MoveTo(TYardState::Saved, now, QStringLiteral("保存"));
}

QString TYardSequence::SaveRefusal() const {
  if (!FRules.RequireInPlace || !FLast.BoardOnline) return {};
  if (FLast.FrontBeamBroken || FLast.RearBeamBroken) return QStringLiteral("车辆未完全上磅");
  return {};
}
