// The one rule for "is this weighing already on the server?" (TWeighingOnServer), on the
// entry window's own weighings: a key the server holds is the same weighing only when entry
// site, operator and truck agree, and a key drawn for a second is one that neither the
// server nor the window holds.

#include "weighing/entry/TEntryStation.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "weighing/TWeighingOnServer.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QCheckBox>

namespace {

class WeighingOnServerTest : public EntryWindowTest {
protected:
  // Posts a weighing of 粤A60000 and keeps it pending; returns its key.
  QString PostPending() {
    Window->chk1->setChecked(true);
    TypeTruck(QStringLiteral("粤A60000"));
    TypeGross(QStringLiteral("15000"));
    Save(TMsgResult::No);
    const QStringList keys = TWeighingOnServer(Window->cdsInput).UnsentKeys();
    EXPECT_EQ(keys.size(), 1);
    return keys.value(0);
  }
  // Every number of the second `time` on the server, but those of `spared`.
  void HoldSecond(const QString &time, const QStringList &spared) {
    Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID) with recursive n(i) as (select 0 union all "
                           "select i + 1 from n where i < 9998) select '%1' || i from n where i not in (%2)")
                .arg(time, spared.join(QLatin1Char(','))));
  }
};

TEST_P(WeighingOnServerTest, AKeyOnTheServerIsTheSameWeighingOnlyWhenSiteOperatorAndTruckAgree) {
  OpenWindow();
  const QString key = PostPending();
  const TWeighingOnServer rule(Window->cdsInput);
  const std::vector<TJournalRecord> unsent = rule.Unsent();
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].Key, key);

  using THeld = TWeighingOnServer::THeld;
  struct TCase {
    const char *Name;
    const char *Site, *Operator, *Truck;  // the server's row under the key; none when null
    THeld Held;
  };
  const TCase cases[] = {
      {"nothing under the key", nullptr, nullptr, nullptr, THeld::Nothing},
      {"the same weighing", "广州天河站", "张三", "粤A60000", THeld::Same},
      {"another truck", "广州天河站", "张三", "粤B12377", THeld::Other},
      {"another operator", "广州天河站", "李四", "粤A60000", THeld::Other},
      {"another site", "广州白云站", "张三", "粤A60000", THeld::Other},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Execute(QStringLiteral("delete from TAB_VELMORA_MANAGER where GUID = '%1'").arg(key));
    if (c.Site)
      Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTSITE, OPTMAN, TRUCK_NUMBER, REAL_WEIGHT) "
                             "values ('%1', '%2', '%3', '%4', 1)")
                  .arg(key, QString::fromUtf8(c.Site), QString::fromUtf8(c.Operator), QString::fromUtf8(c.Truck)));
    const auto held = rule.Check(unsent);
    ASSERT_TRUE(held.contains(key));
    EXPECT_EQ(held.value(key), c.Held);
  }
}

TEST_P(WeighingOnServerTest, AFreeKeyIsNeverOneTheServerOrTheWindowHolds) {
  OpenWindow();
  const QString key = PostPending();
  const QString time = key.left(14);
  const QString ours = key.mid(14);  // held by the window only
  const QString spare = ours == QStringLiteral("777") ? QStringLiteral("778") : QStringLiteral("777");
  HoldSecond(time, {ours, spare});
  const TWeighingOnServer rule(Window->cdsInput);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rule.FreeKey(time), time + spare);

  Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID) values ('%1')").arg(time + spare));
  try {
    rule.FreeKey(time);
    ADD_FAILURE() << "a key was drawn from a full second";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("本秒的称重编号已全部占用，请稍后再保存。"));
  }
  // The window's own row being posted does not count against itself.
  EXPECT_EQ(rule.FreeKey(time, Window->cdsInput->LocateRow(QStringLiteral("GUID"), key)), key);
}

INSTANTIATE_TEST_SUITE_P(Backends, WeighingOnServerTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);

}  // namespace
