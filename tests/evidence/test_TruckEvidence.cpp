// The truck register on a station that writes evidence: a save that changes a truck's tare,
// bar code or number writes one record per such truck in the save's transaction (a failed
// save writes neither); the verifier checks them with the weighings' chain, audit show
// --truck lists them, and velmora-admin truck add/remove on the station records too.
#include "tests/records/TRecordsTestHost.h"

#include "evidence/TEvidenceVerifier.h"
#include "platform/db/TField.h"
#include "platform/secret/StationKey.h"
#include "tools/admin/TAdminCommand.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

const QString kStation = QStringLiteral("st-reg");

class TruckEvidenceTest : public RecordsTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
    RecordsTest::SetUp();
    // The station's settings, the database among them for velmora-admin.
    QFile ini(Home.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write((DatabaseSettings() + QStringLiteral("[Station]\nSiteCode=510101\n[Evidence]\nEnabled=1\nStationId=%1\n")
                                        .arg(kStation))
                  .toUtf8());
    ini.close();
    Sql(QStringLiteral("insert into TAB_VELMORA_STATION (STATION_ID, PUBLIC_KEY) values ('%1', '%2')")
            .arg(kStation, QString::fromLatin1(StationKey::Create(kStation).toHex())));
    for (const auto &[number, tare, barcode] : {std::tuple{"粤A10001", 5000, "100010"}, std::tuple{"粤A10002", 4000, "100020"}})
      Sql(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, "
                         "TRUCK_BARCODE, TRUCK_NAME, UNITPRICE) values ('%1', %2, %2, %3, '%4', '干线', 1)")
              .arg(QString::fromUtf8(number), Text(kSite))
              .arg(tare)
              .arg(QLatin1String(barcode)));
  }
  void TearDown() override {
    RecordsTest::TearDown();
    qunsetenv("XDG_CONFIG_HOME");
  }

  // The [Database] section naming this test's database.
  QString DatabaseSettings() const {
    return GetParam() == TBackend::Sqlite
               ? QStringLiteral("[Database]\nURL=sqlite:%1\n").arg(Home.filePath(QStringLiteral("records.db")))
               : QStringLiteral("[Database]\nURL=%1\nUser=%2\nPassword=%3\n").arg(Peer->Url(Database), Peer->User, Peer->Password);
  }

  void OpenRegister() {
    StartStation();
    // The station's site code, as the shell publishes it from velmora.ini.
    auto *code = new QLineEdit(Host.get());
    code->setObjectName(QStringLiteral("SiteCode"));
    code->setText(QStringLiteral("510101"));
    code->hide();
    Host->Values.append(code);
    Window = Open("frm_Velmora");
    ASSERT_NE(Window, nullptr);
    Window->activateWindow();
  }

  TClientDataSetEx *Cds() { return Child<TClientDataSetEx>(Window, "cds"); }
  TDBGridEh *Grid() { return Child<TDBGridEh>(Child<QWidget>(Window, "DataView1"), "DataViewGrid"); }

  int RowOf(const QString &number) {
    TClientDataSetEx *cds = Cds();
    for (int row = 0; row < cds->RowCount(); ++row)
      if (cds->ValueAt(row, cds->FieldByName(QStringLiteral("TRUCK_NUMBER"))->Index()).toString() == number) return row;
    ADD_FAILURE() << "no truck " << number.toStdString();
    return 0;
  }

  // Types `text` into a grid cell as an operator does (F2, the text over the old one) and
  // commits it by moving to another cell.
  void TypeInCell(const QString &number, const char *field, const QString &text) {
    TDBGridEh *grid = Grid();
    MoveTo(grid, RowOf(number), QLatin1String(field));
    grid->setFocus();
    TApplication::ProcessMessages();
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, grid) << field;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // One key event carrying the text, as an input method delivers Chinese.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
    // Committed by moving to the truck's number cell, as a click on it does.
    MoveTo(grid, RowOf(number), QStringLiteral("TRUCK_NUMBER"));
    TApplication::ProcessMessages();
  }

  void Save() {
    Boxes.clear();
    Click(Window, "Button3");
  }

  // The evidence rows after SEQ `after`: SEQ, EVENT, TRUCK_NUMBER, ORIG_WEIGHT, CHANGES, GUID, OPTMAN, SITE_CODE.
  QList<QStringList> Records(qint64 after = 0) {
    return Rows(QStringLiteral("select SEQ, EVENT, TRUCK_NUMBER, ORIG_WEIGHT, CHANGES, GUID, OPTMAN, SITE_CODE "
                               "from TAB_VELMORA_EVIDENCE where SEQ > %1 order by SEQ")
                    .arg(after));
  }

  // velmora-admin in-process in the station's folder.
  int Admin(const QStringList &arguments, QString *out = nullptr) {
    QString o, e;
    QTextStream os(&o), es(&e);
    const int status = RunAdmin(QStringList{QStringLiteral("--home"), Home.path()} + arguments, os, es);
    os.flush();
    es.flush();
    if (out) *out = o + e;
    return status;
  }

  QTemporaryDir FConfig;
  TForm *Window = nullptr;
};

TEST_P(TruckEvidenceTest, EachSaveThatChangesATareOrBarCodeWritesOneRecordPerTruck) {
  OpenRegister();
  struct TCase {
    const char *Name;
    std::vector<std::tuple<const char *, const char *, const char *>> Typed;  // truck, field, text
    // Per record: truck, tare, changes.
    std::vector<std::tuple<const char *, const char *, const char *>> Written;
  };
  const TCase cases[] = {
      {"tare", {{"粤A10001", "ORIG_WEIGHT", "5200"}}, {{"粤A10001", "5200", "ORIG_WEIGHT 5000→5200"}}},
      {"bar code", {{"粤A10002", "TRUCK_BARCODE", "100029"}}, {{"粤A10002", "4000", "TRUCK_BARCODE 100020→100029"}}},
      {"both on one truck",
       {{"粤A10001", "ORIG_WEIGHT", "5150.5"}, {"粤A10001", "TRUCK_BARCODE", "100011"}},
       {{"粤A10001", "5150.5", "ORIG_WEIGHT 5200→5150.5\nTRUCK_BARCODE 100010→100011"}}},
      {"two trucks in one save",
       {{"粤A10001", "ORIG_WEIGHT", "5100"}, {"粤A10002", "ORIG_WEIGHT", "4100"}},
       {{"粤A10001", "5100", "ORIG_WEIGHT 5150.5→5100"}, {"粤A10002", "4100", "ORIG_WEIGHT 4000→4100"}}},
      // The name is not what a weighing takes from the register.
      {"name alone", {{"粤A10001", "TRUCK_NAME", "支线"}}, {}},
  };
  qint64 last = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto &[truck, field, text] : c.Typed)
      ASSERT_NO_FATAL_FAILURE(TypeInCell(QString::fromUtf8(truck), field, QString::fromUtf8(text)));
    Save();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("详细：数据保存成功！")});
    const QList<QStringList> records = Records(last);
    ASSERT_EQ(records.size(), qsizetype(c.Written.size()));
    for (size_t i = 0; i < c.Written.size(); ++i) {
      const auto &[truck, tare, changes] = c.Written[i];
      EXPECT_EQ(records[qsizetype(i)], (QStringList{QString::number(last + qint64(i) + 1), QStringLiteral("车辆更正"),
                                                    QString::fromUtf8(truck), QLatin1String(tare),
                                                    QString::fromUtf8(changes), QString(),
                                                    QStringLiteral("v_employeeName"), QStringLiteral("510101")}));
    }
    last += qint64(records.size());
  }
  EXPECT_EQ(Rows(QStringLiteral("select ORIG_WEIGHT, TRUCK_BARCODE, TRUCK_NAME from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER")),
            (QList<QStringList>{{QStringLiteral("5100"), QStringLiteral("100011"), QStringLiteral("支线")},
                                {QStringLiteral("4100"), QStringLiteral("100029"), QStringLiteral("干线")}}));

  // Chained and signed as any record: the verifier finds nothing, and no record of a weighing
  // that is gone.
  const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(*Db, {});
  EXPECT_TRUE(report.Clean()) << (report.First.empty() ? std::string() : report.First[0].Message.toStdString());
  EXPECT_EQ(report.Records, 5);
  QString out;
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 0) << out.toStdString();
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("show"), QStringLiteral("--truck"), QStringLiteral("粤A10001")}, &out), 0)
      << out.toStdString();
  EXPECT_EQ(out.count(QStringLiteral("车辆更正 操作员 v_employeeName")), 3) << out.toStdString();
  for (const QString &line : {QStringLiteral("  更改 ORIG_WEIGHT 5000 → 5200\n"), QStringLiteral("  更改 TRUCK_BARCODE 100010 → 100011\n"),
                              QStringLiteral("  车牌 粤A10001 车重 5100\n")})
    EXPECT_TRUE(out.contains(line)) << line.toStdString() << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("粤A10002"))) << out.toStdString();

  // A changed tare in a record is found as any other.
  if (GetParam() == TBackend::Sqlite)
    Sql(QStringLiteral("DROP TRIGGER TAB_VELMORA_EVIDENCE_NO_UPDATE"));
  else
    Sql(QStringLiteral("DROP TRIGGER TAB_VELMORA_EVIDENCE_NO_CHANGE ON TAB_VELMORA_EVIDENCE"));
  Sql(QStringLiteral("update TAB_VELMORA_EVIDENCE set ORIG_WEIGHT = '5300' where SEQ = 1"));
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 1);
  EXPECT_TRUE(out.contains(QStringLiteral("站点 st-reg 的审计记录 1（班车 粤A10001） 的内容被改动（哈希不符）"))) << out.toStdString();
}

// All or none: a save the server refuses, for the truck's change or for its record, leaves
// both as they were, and its changes stay pending.
TEST_P(TruckEvidenceTest, ASaveTheServerRefusesWritesNeitherTheChangeNorItsRecord) {
  struct TCase {
    const char *Name;
    bool RefuseEvidence;  // else a truck of the save is refused (its plate is taken)
  };
  for (const TCase c : {TCase{"the truck refused", false}, TCase{"the record refused", true}}) {
    SCOPED_TRACE(c.Name);
    if (c.RefuseEvidence) {
      if (GetParam() == TBackend::Sqlite) {
        Sql(QStringLiteral("create trigger refuse_evidence before insert on TAB_VELMORA_EVIDENCE "
                           "begin select raise(abort, '审计记录暂停写入'); end"));
      } else {
        Sql(QStringLiteral("create function refuse_evidence() returns trigger language plpgsql as "
                           "$$ begin raise exception '审计记录暂停写入'; end $$"));
        Sql(QStringLiteral("create trigger refuse_evidence before insert on TAB_VELMORA_EVIDENCE "
                           "for each row execute function refuse_evidence()"));
      }
    }
    OpenRegister();
    ASSERT_NO_FATAL_FAILURE(TypeInCell(QStringLiteral("粤A10001"), "ORIG_WEIGHT", QStringLiteral("5200")));
    if (!c.RefuseEvidence) {
      // The toolbar's "新增": a truck under a plate the server holds.
      Cds()->Insert();
      Cds()->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A10002"));
      Cds()->FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetAsFloat(3000);
      Cds()->Post();
    }
    Save();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].Text.contains(QStringLiteral("数据保存失败！"))) << Boxes[0].Text.toStdString();
    if (c.RefuseEvidence) {
      EXPECT_TRUE(Boxes[0].Text.contains(QStringLiteral("审计记录暂停写入"))) << Boxes[0].Text.toStdString();
    }
    EXPECT_GE(Cds()->ChangeCount(), 1);
    EXPECT_EQ(Rows(QStringLiteral("select ORIG_WEIGHT from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = '粤A10001'")),
              QList<QStringList>{QStringList{QStringLiteral("5000")}});
    EXPECT_TRUE(Records().isEmpty());
    FreeWindows();
    Library.Unload();
  }
}

// velmora-admin truck add and remove on a station that writes evidence record the truck as
// the window does; on a database named alone (no station) they record nothing.
TEST_P(TruckEvidenceTest, AdminTruckAddAndRemoveOnTheStationWriteRecords) {
  Sql(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME) values ('510101', %1)").arg(Text(kSite)));
  QString out;
  ASSERT_EQ(Admin({QStringLiteral("truck"), QStringLiteral("add"), QStringLiteral("--number"), QStringLiteral("粤B12345"),
                   QStringLiteral("--tare"), QStringLiteral("6000"), QStringLiteral("--center"), kSite},
                  &out),
            0)
      << out.toStdString();
  ASSERT_EQ(Admin({QStringLiteral("truck"), QStringLiteral("remove"), QStringLiteral("--number"), QStringLiteral("粤A10002")}, &out), 0)
      << out.toStdString();
  const QList<QStringList> records = Records();
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].mid(0, 6), (QStringList{QStringLiteral("1"), QStringLiteral("车辆登记"), QStringLiteral("粤B12345"),
                                                QStringLiteral("6000"),
                                                QStringLiteral("TRUCK_NUMBER →粤B12345\nORIG_WEIGHT →6000\nTRUCK_BARCODE →123450"),
                                                QString()}));
  EXPECT_EQ(records[1].mid(0, 6), (QStringList{QStringLiteral("2"), QStringLiteral("车辆删除"), QStringLiteral("粤A10002"),
                                                QStringLiteral("4000"),
                                                QStringLiteral("TRUCK_NUMBER 粤A10002→\nORIG_WEIGHT 4000→\nTRUCK_BARCODE 100020→"),
                                                QString()}));
  EXPECT_TRUE(records[0][6].startsWith(QStringLiteral("velmora-admin"))) << records[0][6].toStdString();
  EXPECT_EQ(records[0][7], QStringLiteral("510101"));
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 0) << out.toStdString();

  // Another folder on the database, whose velmora.ini writes no evidence: the truck goes in
  // with no record.
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  QFile ini(QDir(other.path()).filePath(QStringLiteral("velmora.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  ini.write(DatabaseSettings().toUtf8());
  ini.close();
  QString o, e;
  QTextStream os(&o), es(&e);
  EXPECT_EQ(RunAdmin({QStringLiteral("--home"), other.path(), QStringLiteral("truck"), QStringLiteral("add"),
                      QStringLiteral("--number"), QStringLiteral("粤B54321"), QStringLiteral("--tare"), QStringLiteral("5000")},
                     os, es),
            0)
      << (o + e).toStdString();
  EXPECT_EQ(Rows(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = '粤B54321'")),
            QList<QStringList>{QStringList{QStringLiteral("1")}});
  EXPECT_EQ(Records().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, TruckEvidenceTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
