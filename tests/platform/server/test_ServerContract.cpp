// One contract, both engines: what the windows rely on when they open remote datasets with
// Oracle-dialect SQL and send their change logs back.
#include "ServerBackendFixture.h"

#include "platform/base/Exception.h"
#include "platform/db/TField.h"
#include "platform/server/TPostgresServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

const QString kEmptyWeighings = QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 ");

QDateTime At(const char *text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Literal(const QString &text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

struct TWeighing {
  QString Guid;
  QDateTime OptTime;
  QString OptSite = QStringLiteral("广州天河站");
  QString OwnerSite = QStringLiteral("华南转运中心");
  QVariant Real = 15000.5;
  QVariant Orig = 5200.0;
  QVariant Weight = 9800.5;
  QVariant Fee = 98.0;
};

void AppendWeighing(TClientDataSet &ds, const TWeighing &w) {
  ds.Append();
  ds.FieldByName(QStringLiteral("GUID"))->SetAsString(w.Guid);
  ds.FieldByName(QStringLiteral("OPTTIME"))->SetAsDateTime(w.OptTime);
  ds.FieldByName(QStringLiteral("OPTSITE"))->SetAsString(w.OptSite);
  ds.FieldByName(QStringLiteral("OPTMAN"))->SetAsString(QStringLiteral("张三"));
  ds.FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(QStringLiteral("进港"));
  ds.FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A12345"));
  ds.FieldByName(QStringLiteral("OWNER_SITE"))->SetAsString(w.OwnerSite);
  ds.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetValue(w.Real);
  ds.FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetValue(w.Orig);
  ds.FieldByName(QStringLiteral("WEIGHT"))->SetValue(w.Weight);
  ds.FieldByName(QStringLiteral("WEIGHT_FEE"))->SetValue(w.Fee);
  ds.Post();
}

}  // namespace

class ServerContract : public ServerBackendFixture, public testing::TestWithParam<TBackendKind> {
protected:
  void SetUp() override { OpenBackend(GetParam()); }
  void TearDown() override { CloseBackend(); }

  // Three weighings: two on the edges of 2024-01-05, one a second past its end, one with
  // no weights at all.
  void SeedWeighings() {
    auto ds = OpenDataSet(kEmptyWeighings);
    AppendWeighing(*ds, {QStringLiteral("202401050000001"), At("2024-01-05 00:00:00")});
    AppendWeighing(*ds, {QStringLiteral("202401052359592"), At("2024-01-05 23:59:59"),
                         QStringLiteral("广州天河站"), QStringLiteral("广州白云站"), 12000.0, 4000.0, 8000.0, 80.0});
    AppendWeighing(*ds, {QStringLiteral("202401060000003"), At("2024-01-06 00:00:00")});
    AppendWeighing(*ds, {QStringLiteral("202401051200004"), At("2024-01-05 12:00:00"),
                         QStringLiteral("广州天河站"), QStringLiteral("广州白云站"), {}, {}, {}, {}});
    ds->ApplyUpdates(0);
    ASSERT_EQ(ds->GetChangeCount(), 0);
  }
};

TEST_P(ServerContract, PeriodQueryWithHintAndToDateBoundsKeepsBothEdges) {
  SeedWeighings();
  auto ds = OpenDataSet(QStringLiteral(
      "select /*+index(a,TAB_VELMORA_MANAGER_I1)*/ a.* from TAB_VELMORA_MANAGER a "
      "where a.OPTTIME between to_date('2024-01-05 00:00:00','yyyy-mm-dd hh24:mi:ss') and "
      "to_date('2024-01-05 23:59:59','yyyy-mm-dd hh24:mi:ss') and a.OPTSITE='广州天河站' "
      "order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE"));
  ASSERT_EQ(ds->RecordCount(), 3);
  ds->First();
  EXPECT_EQ(ds->FieldByName(QStringLiteral("GUID"))->AsString(), QStringLiteral("202401050000001"));
  EXPECT_EQ(ds->FieldByName(QStringLiteral("OPTTIME"))->AsDateTime(), At("2024-01-05 00:00:00"));
  EXPECT_EQ(ds->FieldByName(QStringLiteral("OPTTIME"))->DataType(), TFieldType::ftDateTime);
  EXPECT_EQ(ds->FieldByName(QStringLiteral("WEIGHT"))->DataType(), TFieldType::ftFloat);
  EXPECT_DOUBLE_EQ(ds->FieldByName(QStringLiteral("REAL_WEIGHT"))->AsFloat(), 15000.5);
  ds->Last();
  EXPECT_EQ(ds->FieldByName(QStringLiteral("OPTTIME"))->AsDateTime(), At("2024-01-05 23:59:59"));

  // The query window's form: spaces inside to_date( and the owner-or-entry condition.
  auto query = OpenDataSet(QStringLiteral(
      "Select /*+index (a, TAB_VELMORA_MANAGER_I1)*/ a.* from TAB_VELMORA_MANAGER a where a.OPTTIME "
      "between to_date( '2024-01-05 12:00:00' ,'yyyy-mm-dd hh24:mi:ss') and to_date( "
      "'2024-01-06 00:00:00' ,'yyyy-mm-dd hh24:mi:ss')  and (a.OWNER_SITE='广州白云站' or "
      "a.OPTSITE='广州白云站' ) order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE"));
  EXPECT_EQ(query->RecordCount(), 2);
}

TEST_P(ServerContract, ToCharNvlAndToDateKeepTheTimeOfDay) {
  SeedWeighings();
  const TDataPacket t = FServer->Open(QStringLiteral(
      "select to_char(to_date('2024-01-05 08:30:00','yyyy-mm-dd hh24:mi:ss'),'YYYY-MM-DD hh24:mi:ss') as T"));
  ASSERT_EQ(t.Rows.size(), 1u);
  EXPECT_EQ(t.Fields.at(0).Name, QStringLiteral("T"));
  EXPECT_EQ(t.Rows[0][0].toString(), QStringLiteral("2024-01-05 08:30:00"));

  const QString condition = QStringLiteral(
      " where a.opttime between to_date( '2024-01-05 00:00:00','yyyy-mm-dd hh24:mi:ss') and "
      "to_date('2024-01-05 23:59:59','yyyy-mm-dd hh24:mi:ss')  and (a.OWNER_SITE='广州天河站' or "
      "a.OPTSITE='广州天河站' )");
  auto detail = OpenDataSet(
      QStringLiteral("select /*+index (a,TAB_VELMORA_MANAGER_I1)*/ a.center_site as CenterName,  '' as "
                     "bill_code, a.owner_site as SiteName, to_char(a.opttime, 'YYYY-MM-DD hh24:mi:ss') as "
                     "opttime,  a.weight,a.orig_weight,a.real_weight,a.weight_fee from  tab_velmora_manager a ") +
      condition + QStringLiteral(" and a.OWNER_SITE='华南转运中心' order by a.opttime"));
  ASSERT_EQ(detail->RecordCount(), 1);
  EXPECT_EQ(detail->FieldByName(QStringLiteral("opttime"))->AsString(), QStringLiteral("2024-01-05 00:00:00"));
  EXPECT_EQ(detail->FieldByName(QStringLiteral("CenterName"))->AsString(), QStringLiteral("进港"));

  const QString inner = QStringLiteral(
      "select /*+index (a,TAB_VELMORA_MANAGER_I1)*/ a.OWNER_SITE, nvl(ORIG_WEIGHT,0) as ORIG_WEIGHT, "
      "nvl(REAL_WEIGHT,0) as REAL_WEIGHT,  nvl(WEIGHT,0) as WEIGHT, nvl(weight_fee,0) as weight_fee, 0 as "
      "ElecWeight  from Tab_Velmora_Manager a ") + condition;
  auto summary = OpenDataSet(
      QStringLiteral(" select c.OWNER_SITE,Sum(c.ORIG_WEIGHT) as ORIG_WEIGHT,  SUM(c.REAL_WEIGHT) as "
                     "REAL_WEIGHT, SUM(WEIGHT) as WEIGHT,SUM(c.ElecWeight)  as ElecWeight, sum(weight_fee) as "
                     "weight_fee  from (%1 ) c group by  c.OWNER_SITE ")
          .arg(inner));
  ASSERT_EQ(summary->RecordCount(), 2);
  ASSERT_TRUE(summary->Locate(QStringLiteral("OWNER_SITE"), QStringLiteral("广州白云站")));
  // The weighing without weights counts as 0 instead of making the sums NULL.
  EXPECT_DOUBLE_EQ(summary->FieldByName(QStringLiteral("WEIGHT"))->AsFloat(), 8000.0);
  EXPECT_DOUBLE_EQ(summary->FieldByName(QStringLiteral("weight_fee"))->AsFloat(), 80.0);
  EXPECT_EQ(summary->FieldByName(QStringLiteral("ElecWeight"))->AsInteger(), 0);
  EXPECT_FALSE(summary->FieldByName(QStringLiteral("WEIGHT"))->IsNull());
}

TEST_P(ServerContract, EmptyQueryHasEveryColumnAndTakesAppends) {
  auto ds = OpenDataSet(kEmptyWeighings);
  EXPECT_TRUE(ds->IsEmpty());
  const QStringList columns = {
      QStringLiteral("GUID"), QStringLiteral("OPTTIME"), QStringLiteral("OPTSITE"), QStringLiteral("OPTMAN"),
      QStringLiteral("CENTER_SITE"), QStringLiteral("TRUCK_NUMBER"), QStringLiteral("TRUCK_MAN"),
      QStringLiteral("TRUCK_PHONE"), QStringLiteral("OWNER_SITE"), QStringLiteral("REAL_WEIGHT"),
      QStringLiteral("ORIG_WEIGHT"), QStringLiteral("WEIGHT"), QStringLiteral("WEIGHT_FEE"),
      QStringLiteral("UNITPRICE"), QStringLiteral("PIC_PATH1"), QStringLiteral("PIC_PATH2"),
      QStringLiteral("REGISTER_DATE")};
  EXPECT_EQ(ds->FieldCount(), columns.size());
  for (const QString &c : columns) EXPECT_NE(ds->FindField(c), nullptr) << c.toStdString();

  AppendWeighing(*ds, {QStringLiteral("202401050830001"), At("2024-01-05 08:30:00")});
  EXPECT_EQ(ds->GetChangeCount(), 1);
  ds->ApplyUpdates(0);
  EXPECT_EQ(ds->GetChangeCount(), 0);

  auto back = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where a.GUID='202401050830001'"));
  ASSERT_EQ(back->RecordCount(), 1);
  EXPECT_EQ(back->FieldByName(QStringLiteral("OPTTIME"))->AsDateTime(), At("2024-01-05 08:30:00"));
  EXPECT_TRUE(back->FieldByName(QStringLiteral("PIC_PATH1"))->IsNull());
  EXPECT_TRUE(back->FieldByName(QStringLiteral("REGISTER_DATE"))->IsNull());
}

TEST_P(ServerContract, AppendEditDeleteByAllOriginalValuesIncludingNulls) {
  auto trucks = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT where 1=2"));
  for (const char *number : {"粤A00001", "粤A00002"}) {
    trucks->Append();
    trucks->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QString::fromUtf8(number));
    trucks->FieldByName(QStringLiteral("OWNER_CENTER"))->SetAsString(QStringLiteral("华南转运中心"));
    trucks->FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetAsFloat(5000.25);
    trucks->FieldByName(QStringLiteral("TRUCK_TODATE"))->SetAsDateTime(At("2024-01-01 00:00:00"));
    trucks->Post();  // TRUCK_PHONE and others stay NULL
  }
  trucks->ApplyUpdates(0);

  auto ds = OpenDataSet(QStringLiteral(
      "select /*+index (a, TAB_TRUCK_WEIGHT_I1)*/ * from TAB_TRUCK_WEIGHT a where a.OWNER_CENTER='华南转运中心' "
      "order by TRUCK_NUMBER"));
  ASSERT_EQ(ds->RecordCount(), 2);
  ds->First();
  ds->Edit();  // found by every original value, the NULL ones too
  ds->FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetAsFloat(5100.75);
  ds->FieldByName(QStringLiteral("TRUCK_PHONE"))->SetAsString(QStringLiteral("*"));
  ds->FieldByName(QStringLiteral("TRUCK_TODATE"))->SetValue(QVariant());
  ds->Post();
  ds->Next();
  ds->Delete();
  EXPECT_EQ(ds->GetChangeCount(), 2);
  ds->ApplyUpdates(0);
  EXPECT_EQ(ds->GetChangeCount(), 0);

  auto back = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT"));
  ASSERT_EQ(back->RecordCount(), 1);
  EXPECT_EQ(back->FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString(), QStringLiteral("粤A00001"));
  EXPECT_DOUBLE_EQ(back->FieldByName(QStringLiteral("ORIG_WEIGHT"))->AsFloat(), 5100.75);
  EXPECT_EQ(back->FieldByName(QStringLiteral("TRUCK_PHONE"))->AsString(), QStringLiteral("*"));
  EXPECT_TRUE(back->FieldByName(QStringLiteral("TRUCK_TODATE"))->IsNull());
}

TEST_P(ServerContract, KeyOnlyFindsByGuidWhereAllValuesDetectsAConflict) {
  SeedWeighings();
  const QString one = QStringLiteral(
      "Select /*+index (a,TAB_VELMORA_MANAGER_P)*/ a.* from TAB_VELMORA_MANAGER a where a.GUID in "
      "('202401050000001')");
  auto byKey = OpenDataSet(one);
  byKey->SetKeyFieldItems({QStringLiteral("GUID")});
  byKey->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  auto byAll = OpenDataSet(one);

  // Someone else corrects the weighing first.
  FServer->Execute(QStringLiteral("update TAB_VELMORA_MANAGER set WEIGHT_FEE = 1 where GUID = '202401050000001'"));

  byAll->Edit();
  byAll->FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(QStringLiteral("出港"));
  byAll->Post();
  EXPECT_THROW(byAll->ApplyUpdates(0), Exception);
  EXPECT_EQ(byAll->GetChangeCount(), 1);

  byKey->Edit();
  byKey->FieldByName(QStringLiteral("PIC_PATH1"))->SetAsString(QStringLiteral("0\\TruckPicture\\1\\5\\510101\\x_1.jpg"));
  byKey->Post();
  byKey->ApplyUpdates(0);
  auto back = OpenDataSet(one);
  EXPECT_EQ(back->FieldByName(QStringLiteral("PIC_PATH1"))->AsString(),
            QStringLiteral("0\\TruckPicture\\1\\5\\510101\\x_1.jpg"));
  EXPECT_DOUBLE_EQ(back->FieldByName(QStringLiteral("WEIGHT_FEE"))->AsFloat(), 1.0);
  EXPECT_EQ(back->FieldByName(QStringLiteral("CENTER_SITE"))->AsString(), QStringLiteral("进港"));

  byKey->Delete();
  byKey->ApplyUpdates(0);
  EXPECT_EQ(Count(QStringLiteral("where GUID = '202401050000001'")), 0);
  // Deleting it again finds nothing: a conflict, not a silent success.
  auto stale = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where a.GUID='202401052359592'"));
  stale->SetKeyFieldItems({QStringLiteral("GUID")});
  stale->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  FServer->Execute(QStringLiteral("delete from TAB_VELMORA_MANAGER where GUID = '202401052359592'"));
  stale->Delete();
  EXPECT_THROW(stale->ApplyUpdates(0), Exception);
  EXPECT_EQ(stale->GetChangeCount(), 1);
}

TEST_P(ServerContract, AnUpdateOrDeleteThatFindsSeveralRowsIsAConflict) {
  SeedWeighings();
  // OPTSITE is no key: all four weighings share it.
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "delete" : "update");
    auto ds = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a order by a.GUID"));
    ds->SetKeyFieldItems({QStringLiteral("OPTSITE")});
    ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    if (remove) {
      ds->Delete();
    } else {
      ds->Edit();
      ds->FieldByName(QStringLiteral("WEIGHT_FEE"))->SetAsFloat(1);
      ds->Post();
    }
    try {
      ds->ApplyUpdates(0);
      FAIL() << "a change that finds four rows must not be applied";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("4"))) << e.what();
    }
    EXPECT_EQ(ds->GetChangeCount(), 1);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(Count(QStringLiteral("where WEIGHT_FEE = 1")), 0);
  }
}

TEST_P(ServerContract, InitCreatesTheIndexesTheHintsName) {
  const QString sql = GetParam() == TBackendKind::Sqlite
                          ? QStringLiteral("select upper(name) as NAME, upper(tbl_name) as TABLE_NAME from sqlite_master where type = 'index'")
                          : QStringLiteral("select upper(indexname) as NAME, upper(tablename) as TABLE_NAME from pg_indexes "
                                           "where schemaname = current_schema()");
  auto indexes = OpenDataSet(sql);
  for (const auto &[index, table] : {std::pair{"TAB_TRUCK_WEIGHT_I1", "TAB_TRUCK_WEIGHT"},
                                     std::pair{"TAB_VELMORA_MANAGER_I1", "TAB_VELMORA_MANAGER"},
                                     std::pair{"TAB_VELMORA_MANAGER_P", "TAB_VELMORA_MANAGER"}}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(indexes->Locate(QStringLiteral("NAME"), QLatin1String(index)));
    EXPECT_EQ(indexes->FieldByName(QStringLiteral("TABLE_NAME"))->AsString(), QLatin1String(table));
  }
}

TEST_P(ServerContract, ComputedColumnsAreNeverWritten) {
  SeedWeighings();
  auto ds = OpenDataSet(QStringLiteral(
      "select a.*, nvl(a.WEIGHT,0) * 2 as DOUBLED, to_char(a.OPTTIME, 'yyyy-mm-dd') as DAY from "
      "TAB_VELMORA_MANAGER a where a.GUID = '202401050000001'"));
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_TRUE(ds->FieldByName(QStringLiteral("DOUBLED"))->FieldDef().OriginTable.isEmpty());
  ds->SetKeyFieldItems({QStringLiteral("GUID")});
  ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  ds->Edit();
  ds->FieldByName(QStringLiteral("WEIGHT_FEE"))->SetAsFloat(12.5);
  ds->FieldByName(QStringLiteral("DOUBLED"))->SetAsFloat(-1);
  ds->FieldByName(QStringLiteral("DAY"))->SetAsString(QStringLiteral("never"));
  ds->Post();
  ds->ApplyUpdates(0);
  EXPECT_EQ(Count(QStringLiteral("where GUID = '202401050000001' and WEIGHT_FEE = 12.5 and WEIGHT = 9800.5")), 1);

  // Appending through a dataset with computed columns writes the table's columns only.
  ds->Append();
  ds->FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("202401080000001"));
  ds->FieldByName(QStringLiteral("DOUBLED"))->SetAsFloat(4);
  ds->Post();
  ds->ApplyUpdates(0);
  EXPECT_EQ(Count(QStringLiteral("where GUID = '202401080000001' and WEIGHT is null")), 1);
}

TEST_P(ServerContract, AllowedOperationsRefuseAndChangeNothing) {
  SeedWeighings();
  auto edit = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a"));
  edit->SetAllowedOperations(opUpdateEh | opDeleteEh);
  EXPECT_THROW(edit->Append(), Exception);
  EXPECT_EQ(edit->State(), dsBrowse);
  EXPECT_EQ(edit->GetChangeCount(), 0);

  auto input = OpenDataSet(kEmptyWeighings);
  input->SetAllowedOperations(opAppendEh | opDeleteEh);
  AppendWeighing(*input, {QStringLiteral("202401050830009"), At("2024-01-05 08:30:00")});
  EXPECT_THROW(input->Edit(), Exception);
  EXPECT_EQ(input->State(), dsBrowse);
  input->ApplyUpdates(0);
  EXPECT_EQ(Count(), 5);
}

TEST_P(ServerContract, FailedApplyRaisesAndLeavesLogAndDatabaseAlone) {
  SeedWeighings();
  auto ds = OpenDataSet(kEmptyWeighings);
  ds->SetKeyFieldItems({QStringLiteral("GUID")});
  ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  AppendWeighing(*ds, {QStringLiteral("202401070000001"), At("2024-01-07 00:00:00")});
  AppendWeighing(*ds, {QStringLiteral("202401070000002"), At("2024-01-07 00:00:01")});
  AppendWeighing(*ds, {QStringLiteral("202401050000001"), At("2024-01-07 00:00:02")});  // key taken
  try {
    ds->ApplyUpdates(0);
    FAIL() << "a duplicate key must fail the apply";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("GUID"), Qt::CaseInsensitive) ||
                e.Message().contains(QStringLiteral("tab_velmora_manager_p"), Qt::CaseInsensitive))
        << e.what();
  }
  EXPECT_EQ(ds->GetChangeCount(), 3);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(Count(QStringLiteral("where GUID like '20240107%'")), 0);

  ds->Last();
  ds->Edit();
  ds->FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("202401070000003"));
  ds->Post();
  ds->ApplyUpdates(0);
  EXPECT_EQ(ds->GetChangeCount(), 0);
  EXPECT_EQ(Count(), 7);
}

TEST_P(ServerContract, TwoConnectionsAppendingAtOnceLoseNoRow) {
  constexpr int kBatches = 20, kRows = 25;
  std::atomic<int> failures{0};
  const auto station = [&](int id) {
    try {
      auto server = Connect();
      for (int b = 0; b < kBatches; ++b) {
        TClientDataSetEx ds;
        ds.SetRemoteServer(server.get());
        ds.SetCommandText(kEmptyWeighings);
        ds.Open();
        for (int r = 0; r < kRows; ++r)
          AppendWeighing(ds, {QStringLiteral("2024%1%2%3").arg(id).arg(b, 3, 10, QLatin1Char('0')).arg(r, 4, 10, QLatin1Char('0')),
                              At("2024-01-05 08:00:00").addSecs(b * kRows + r)});
        ds.ApplyUpdates(0);
      }
    } catch (const std::exception &e) {
      ADD_FAILURE() << "station " << id << ": " << e.what();
      ++failures;
    }
  };
  std::thread a(station, 1), b(station, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(), 2 * kBatches * kRows);
}

TEST_P(ServerContract, TextsComeBackByteExactByLiteralAndByApply) {
  const QStringList texts = {
      QStringLiteral("O'Brien''s \"truck\""), QStringLiteral("C:\\TruckPicture\\UNPUT\\n\\\\"),
      QStringLiteral("广州天河站 进港"), QStringLiteral("🚚⚖️ 粤A·12345 😀"), QStringLiteral("\\' or 1=1 --"),
      QStringLiteral("tab\there\nnew line"), QStringLiteral("\uFEFF"), QStringLiteral("\uFEFF\uFEFFabc")};
  int n = 0;
  for (const QString &text : texts) {
    SCOPED_TRACE(text.toStdString());
    const QString byLiteral = QStringLiteral("L%1").arg(++n), byApply = QStringLiteral("A%1").arg(n);
    FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, TRUCK_NAME) values ('%1', %2)")
                         .arg(byLiteral, Literal(text)));
    auto ds = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT where 1=0"));
    ds->Append();
    ds->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(byApply);
    ds->FieldByName(QStringLiteral("TRUCK_NAME"))->SetAsString(text);
    ds->Post();
    ds->ApplyUpdates(0);

    auto back = OpenDataSet(QStringLiteral("select TRUCK_NUMBER, TRUCK_NAME from TAB_TRUCK_WEIGHT where "
                                           "TRUCK_NAME = %1 order by TRUCK_NUMBER").arg(Literal(text)));
    ASSERT_EQ(back->RecordCount(), 2);
    for (back->First(); !back->Eof(); back->Next()) {
      EXPECT_EQ(back->FieldByName(QStringLiteral("TRUCK_NAME"))->AsString().toUtf8(), text.toUtf8());
      EXPECT_FALSE(back->FieldByName(QStringLiteral("TRUCK_NAME"))->IsNull());
    }
  }
}

TEST_P(ServerContract, ServerClockAndAFailingStatementMessage) {
  const QDateTime now = FServer->ServerDateTime();
  EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 5);
  try {
    FServer->Open(QStringLiteral("select NO_SUCH_COLUMN from TAB_VELMORA_MANAGER"));
    FAIL() << "must raise";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("no_such_column"), Qt::CaseInsensitive)) << e.what();
  }
  // One statement per call: a second one is refused, not run.
  EXPECT_THROW(FServer->Execute(QStringLiteral("delete from TAB_SITE; drop table TAB_SITE")), Exception);
  EXPECT_NO_THROW(FServer->Open(QStringLiteral("select * from TAB_SITE")));
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerContract, testing::Values(TBackendKind::Sqlite, TBackendKind::Postgres),
                         BackendName);

// A server that goes away in the middle of an apply: the session's transaction dies with
// it, so the database keeps nothing and the change log everything.
class PostgresInterruptedApply : public ServerBackendFixture, public testing::Test {
protected:
  void SetUp() override { OpenBackend(TBackendKind::Postgres); }
  void TearDown() override { CloseBackend(); }

  // Another session takes the lock `lockSql` takes, so the apply waits there; its backend is
  // then killed. Returns the apply's failure message.
  QString ApplyKilledWhileBlocked(TClientDataSet &ds, const QString &lockSql) {
    auto blocker = Connect();
    blocker->Execute(QStringLiteral("BEGIN"));
    blocker->Execute(lockSql);
    const int pid = dynamic_cast<TPostgresServer &>(*FServer).BackendPid();
    QString failure;
    std::thread apply([&] {
      try {
        ds.ApplyUpdates(0);
      } catch (const Exception &e) {
        failure = e.Message();
      }
    });
    QElapsedTimer waited;
    waited.start();
    bool blocked = false;
    while (!blocked && waited.elapsed() < 20000) {
      blocked = !blocker->Open(QStringLiteral("select 1 from pg_stat_activity where pid = %1 and wait_event_type = 'Lock'")
                                   .arg(pid)).Rows.empty();
      if (!blocked) QThread::msleep(20);
    }
    EXPECT_TRUE(blocked);
    blocker->Open(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    apply.join();
    blocker->Execute(QStringLiteral("ROLLBACK"));
    return failure;
  }
};

TEST_F(PostgresInterruptedApply, BackendKilledMidwayRaisesAndKeepsEverything) {
  {
    auto ds = OpenDataSet(kEmptyWeighings);
    AppendWeighing(*ds, {QStringLiteral("202401050000001"), At("2024-01-05 00:00:00")});
    ds->ApplyUpdates(0);
  }
  auto ds = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a"));
  ds->SetKeyFieldItems({QStringLiteral("GUID")});
  ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  for (int i = 0; i < 300; ++i)
    AppendWeighing(*ds, {QStringLiteral("20240106%1").arg(i, 7, 10, QLatin1Char('0')), At("2024-01-06 00:00:00").addSecs(i)});
  ds->First();
  ds->Edit();
  ds->FieldByName(QStringLiteral("WEIGHT_FEE"))->SetAsFloat(1.5);
  ds->Post();
  ASSERT_EQ(ds->GetChangeCount(), 301);

  // Another session holds the row the apply updates last, so the apply stops there.
  const QString failure = ApplyKilledWhileBlocked(
      *ds, QStringLiteral("update TAB_VELMORA_MANAGER set OPTMAN = OPTMAN where GUID = '202401050000001'"));
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_EQ(ds->GetChangeCount(), 301);
  EXPECT_EQ(Connect()->Open(QStringLiteral("select count(*) from TAB_VELMORA_MANAGER")).Rows[0][0].toLongLong(), 1);

  // The next apply connects again and writes everything.
  ds->ApplyUpdates(0);
  EXPECT_EQ(ds->GetChangeCount(), 0);
  EXPECT_EQ(Count(), 301);
  EXPECT_EQ(Count(QStringLiteral("where WEIGHT_FEE = 1.5")), 1);
}

// Appends alone travel as COPY: a session lost while the rows stream in writes nothing and
// keeps the log; rows with and without a value for a column go in runs of their own.
TEST_F(PostgresInterruptedApply, AppendsOnlyKilledMidwayKeepEverythingThenAllArrive) {
  auto ds = OpenDataSet(kEmptyWeighings);
  ds->SetKeyFieldItems({QStringLiteral("GUID")});
  ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  for (int i = 0; i < 3000; ++i)
    AppendWeighing(*ds, {QStringLiteral("20240106%1").arg(i, 7, 10, QLatin1Char('0')), At("2024-01-06 00:00:00").addSecs(i),
                         QStringLiteral("站\t点\\%1").arg(i % 3), QStringLiteral("华南"), 15000.5, 5200.0, 9800.5,
                         i % 2 ? QVariant(98.0) : QVariant()});
  ASSERT_EQ(ds->GetChangeCount(), 3000);

  // Another session holds a lock that COPY must wait for, so the apply stops there.
  const QString failure = ApplyKilledWhileBlocked(*ds, QStringLiteral("LOCK TABLE TAB_VELMORA_MANAGER IN SHARE MODE"));
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_EQ(ds->GetChangeCount(), 3000);
  EXPECT_EQ(Count(), 0);

  ds->ApplyUpdates(0);
  EXPECT_EQ(ds->GetChangeCount(), 0);
  EXPECT_EQ(Count(), 3000);
  EXPECT_EQ(Count(QStringLiteral("where WEIGHT_FEE = 98")), 1500);
  EXPECT_EQ(Count(QStringLiteral("where OPTSITE = %1").arg(Literal(QStringLiteral("站\t点\\1")))), 1000);
}

TEST_F(PostgresInterruptedApply, IdleSessionDroppedByTheServerIsOpenedAgainForReading) {
  auto admin = Connect();
  const int pid = dynamic_cast<TPostgresServer &>(*FServer).BackendPid();
  admin->Open(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
  QElapsedTimer waited;
  waited.start();
  while (!admin->Open(QStringLiteral("select 1 from pg_stat_activity where pid = %1").arg(pid)).Rows.empty() &&
         waited.elapsed() < 10000)
    QThread::msleep(20);
  auto ds = OpenDataSet(QStringLiteral("select * from TAB_SITE"));
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_NE(dynamic_cast<TPostgresServer &>(*FServer).BackendPid(), pid);
}
