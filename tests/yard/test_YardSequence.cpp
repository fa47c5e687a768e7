// The yard's state machine through whole sequences of sensor readings and saves: each row
// is one look at the yard (or a save) and the state, lights and barriers it must lead to.
#include "yard/TYardSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using S = TYardState;

// One row: beams (F front, R rear, '-' none, '?' board away), gross, stable, registered truck; or a save.
struct TRow {
  const char *Beams;
  double Gross;
  bool Stable;
  S Want;
  bool WantAutoSave = false;
  bool Save = false;
  bool Registered = false;
};

TRow Save(S want) { return {"", 0, false, want, false, true}; }

struct TSequenceCase {
  const char *Name;
  TYardRules Rules;
  std::vector<TRow> Rows;
};

class YardSequenceTest : public ::testing::TestWithParam<TSequenceCase> {};

TYardSensors SensorsOf(const TRow &row) {
  TYardSensors s;
  const std::string beams = row.Beams;
  s.BoardOnline = beams.find('?') == std::string::npos;
  s.FrontBeamBroken = beams.find('F') != std::string::npos;
  s.RearBeamBroken = beams.find('R') != std::string::npos;
  s.Gross = row.Gross;
  s.Stable = row.Stable;
  s.TruckRegistered = row.Registered;
  return s;
}

}  // namespace

TEST_P(YardSequenceTest, StatesLightsAndBarriersFollowTheYard) {
  const TSequenceCase &c = GetParam();
  TYardSequence yard(c.Rules);
  EXPECT_EQ(yard.State(), S::Idle);
  QDateTime now(QDate(2026, 12, 25), QTime(22, 30, 0));
  int transitions = 0;
  for (size_t i = 0; i < c.Rows.size(); ++i) {
    const TRow &row = c.Rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << " beams \"" << row.Beams << "\" gross " << row.Gross);
    now = now.addMSecs(100);
    const S before = yard.State();
    const TYardStep step = row.Save ? yard.Saved(now) : yard.Sense(SensorsOf(row), now);
    EXPECT_EQ(yard.State(), row.Want) << YardStateName(yard.State()).toStdString();
    EXPECT_EQ(step.To, row.Want);
    EXPECT_EQ(step.From, before);
    EXPECT_EQ(step.Changed, before != row.Want);
    EXPECT_EQ(step.AutoSave, row.WantAutoSave);
    transitions += step.Changed ? 1 : 0;
    const TIoOutputs out = yard.Outputs();
    EXPECT_EQ(out.RedLight, row.Want != S::Saved);
    EXPECT_EQ(out.GreenLight, row.Want == S::Saved);
    EXPECT_EQ(out.EntryBarrier, row.Want == S::Idle);
    EXPECT_EQ(out.ExitBarrier, row.Want == S::Saved);
    EXPECT_FALSE(out.EntryBarrier && out.ExitBarrier);
  }
  // Every transition logged with its time, none else.
  ASSERT_EQ(yard.Log().size(), transitions);
  for (const QString &line : yard.Log()) EXPECT_TRUE(line.startsWith(QStringLiteral("22:30:"))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, YardSequenceTest,
    ::testing::Values(
        TSequenceCase{"TruckOnStandsSavedOff",
                      {},
                      {{"-", 0, true, S::Idle},
                       {"F", 0, false, S::OnDeck},       // front wheels at the beam, no weight yet
                       {"FR", 6000, false, S::OnDeck},
                       {"R", 14000, false, S::OnDeck},
                       {"-", 15000, false, S::OnDeck},   // clear, but still swaying
                       {"-", 15000, true, S::InPlace},
                       {"-", 15000, true, S::InPlace},
                       Save(S::Saved),
                       {"F", 12000, false, S::Saved},     // driving off through the front beam
                       {"F", 300, false, S::Saved},
                       {"-", 0, true, S::Idle}}},
        TSequenceCase{"MovingAgainLeavesInPlace",
                      {},
                      {{"-", 15000, true, S::OnDeck},  // weight alone says a truck is on the deck
                       {"-", 15000, true, S::InPlace},
                       {"R", 15000, true, S::OnDeck},
                       {"-", 15000, true, S::InPlace},
                       {"-", 15200, false, S::OnDeck},
                       {"-", 15000, true, S::InPlace}}},
        TSequenceCase{"BacksOffUnweighed",
                      {},
                      {{"F", 200, false, S::OnDeck}, {"F", 100, false, S::OnDeck}, {"-", 0, true, S::Idle},
                       {"-", 15000, true, S::OnDeck}, {"-", 15000, true, S::InPlace}, {"-", 0, true, S::Idle}}},
        TSequenceCase{"BelowMinGrossIsAnEmptyDeck",
                      TYardRules{2000, true, false},
                      {{"-", 1999, true, S::Idle}, {"-", 2000, true, S::OnDeck}, {"-", 2000, true, S::InPlace}}},
        TSequenceCase{"BoardAwayFollowsTheWeightAlone",
                      {},
                      {{"?", 0, true, S::Idle},
                       {"?F", 0, false, S::Idle},  // an unknown beam breaks nothing
                       {"?", 15000, false, S::OnDeck},
                       {"?FR", 15000, true, S::InPlace},
                       Save(S::Saved),
                       {"?", 0, true, S::Idle}}},
        TSequenceCase{"AutoSaveOncePerStandOfARegisteredTruck",
                      TYardRules{500, true, true},
                      {{"FR", 8000, false, S::OnDeck},
                       {"-", 15000, true, S::InPlace},                     // truck not known yet
                       {"-", 15000, true, S::InPlace, true, false, true},  // now it is: save
                       {"-", 15000, true, S::InPlace, false, false, true}, // asked once only
                       {"R", 15000, true, S::OnDeck, false, false, true},
                       {"-", 15000, true, S::InPlace, true, false, true},  // a new stand asks again
                       Save(S::Saved),
                       {"-", 15000, true, S::Saved, false, false, true}}},
        TSequenceCase{"NoAutoSaveUnlessSet",
                      {},
                      {{"-", 15000, true, S::OnDeck, false, false, true},
                       {"-", 15000, true, S::InPlace, false, false, true}}},
        TSequenceCase{"ASaveByHandWithoutATruckDetected",
                      {},
                      {{"-", 0, true, S::Idle}, Save(S::Saved), {"-", 0, true, S::Idle}}}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(YardSequence, ASaveWhileABeamIsBrokenIsRefused) {
  struct {
    const char *Beams;
    bool RequireInPlace;
    bool Refused;
  } cases[] = {{"-", true, false}, {"F", true, true},   {"R", true, true},
               {"FR", true, true}, {"F", false, false}, {"?F", true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Beams << " RequireInPlace=" << c.RequireInPlace);
    TYardSequence yard(TYardRules{500, c.RequireInPlace, false});
    EXPECT_TRUE(yard.SaveRefusal().isEmpty());  // nothing seen yet
    yard.Sense(SensorsOf({c.Beams, 15000, true, S::Idle}), QDateTime::currentDateTime());
    EXPECT_EQ(yard.SaveRefusal(), c.Refused ? QStringLiteral("车辆未完全上磅") : QString());
  }
}

TEST(YardSequence, TheLogSaysWhenAndWhy) {
  TYardSequence yard;
  const QDateTime at(QDate(2026, 12, 25), QTime(8, 1, 2, 345));
  yard.Sense(SensorsOf({"F", 0, false, S::Idle}), at);
  yard.Sense(SensorsOf({"-", 9000, true, S::Idle}), at.addMSecs(1500));
  ASSERT_EQ(yard.Log().size(), 2);
  EXPECT_EQ(yard.Log()[0], QStringLiteral("08:01:02.345 空闲 → 上磅（光栅遮挡）"));
  EXPECT_EQ(yard.Log()[1], QStringLiteral("08:01:03.845 上磅 → 停稳（光栅无遮挡，重量稳定）"));
}
