// The evidence table on both engines: append-only, written in the weighings' transaction, and
// every tampering by plain SQL found by the verifier and by velmora-admin audit.
#include "evidence/EvidenceTables.h"
#include "evidence/TEvidenceHistory.h"
#include "evidence/TEvidenceReadBack.h"
#include "evidence/TEvidenceVerifier.h"
#include "evidence/TEvidenceWriter.h"
#include "platform/base/Exception.h"
#include "platform/secret/StationKey.h"
#include "platform/server/ServerBackendFixture.h"
#include "tools/admin/TAdminCommand.h"

#include <QDateTime>
#include <QFile>

#include <functional>

namespace {

const QString kStation = QStringLiteral("st-a");

// Each test runs once per engine, on a station that has its own key folder and is registered on
// the server. Tests send weighings through Send, spoil the tables with plain SQL, then ask the
// verifier or velmora-admin what it finds.
class EvidenceOnServer : public testing::TestWithParam<TBackendKind>, public ServerBackendFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    FSavedConfig = qgetenv("XDG_CONFIG_HOME");
    // The variable is set first, because Register creates the station's key beneath that folder.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    OpenBackend(GetParam());
    Register(kStation);
  }
  void TearDown() override {
    CloseBackend();
    qputenv("XDG_CONFIG_HOME", FSavedConfig);
  }

  void Register(const QString &station) {
    // Create returns the key already there if the station has one, so registering again on a new
    // database gives the same public key.
    const QString key = QString::fromLatin1(StationKey::Create(station).toHex());
    FServer->Execute(QStringLiteral("INSERT INTO %1 (STATION_ID, PUBLIC_KEY) VALUES ('%2', '%3')").arg(kStationTable, station, key));
  }

  bool Postgres() const { return GetParam() == TBackendKind::Postgres; }

  // Sends weighings of net weight 9000 + i, with their evidence in the same apply; `extra`
  // may spoil the change log before it goes. `sent` and `written` keep what went.
  void Send(int from, int count, const std::function<void(TDelta &)> &extra = {}, TDelta *sent = nullptr,
            std::vector<TEvidenceRecord> *written = nullptr) {
    // The condition matches no row, so the data set starts with the table's columns alone and what
    // is posted below goes out as inserts.
    auto ds = OpenDataSet(QStringLiteral("select * from TAB_VELMORA_MANAGER where 1=0"));
    ds->SetKeyFieldItems({QStringLiteral("GUID")});
    ds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    for (int i = from; i < from + count; ++i) {
      ds->Append();
      ds->FieldByName(QStringLiteral("GUID"))->SetAsString(Key(i));
      // The second wraps at 60, so times repeat in a long send while keys do not: weighing 61 has
      // the time of weighing 1.
      ds->FieldByName(QStringLiteral("OPTTIME"))->SetAsDateTime(QDateTime(QDate(2026, 12, 25), QTime(10, 0, i % 60)));
      ds->FieldByName(QStringLiteral("OPTSITE"))->SetAsString(QStringLiteral("北京中心"));
      ds->FieldByName(QStringLiteral("OPTMAN"))->SetAsString(QStringLiteral("张三"));
      ds->FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(QStringLiteral("进港"));
      ds->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A12345"));
      // Gross less tare gives net: for i = 3, 12003 - 3000 = 9003. The messages expected further
      // down quote such numbers.
      ds->FieldByName(QStringLiteral("REAL_WEIGHT"))->SetValue(12000.0 + i);
      ds->FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetValue(3000.0);
      ds->FieldByName(QStringLiteral("WEIGHT"))->SetValue(9000.0 + i);
      ds->FieldByName(QStringLiteral("WEIGHT_FEE"))->SetValue((9000.0 + i) * 0.01);
      // Every other one without a truck man: appends of two shapes, in runs.
      if (i % 3) ds->FieldByName(QStringLiteral("TRUCK_MAN"))->SetAsString(QStringLiteral("李四%1").arg(i));
      ds->Post();
    }
    const TEvidenceWriter writer(kStation, QStringLiteral("BJ01"), QStringLiteral("张三"));
    ds->BeforeApply = [&](TClientDataSet *, TDelta &delta) {
      // Copied before the evidence is attached, so `sent` holds the weighings alone.
      if (sent) *sent = delta;
      // Adding the evidence to Together sends it with the weighings in one apply, so a refusal of
      // either undoes both. The writer is given the server because the new records go on from the
      // chain held there.
      delta.Together.push_back(writer.EvidenceFor(*FServer, delta, [this](const QString &key) {
        // Facts that differ from weighing to weighing, so each record must carry its own.
        TEvidenceFacts f;
        f.Known = true;
        f.Plate = FPlate;
        // Keys ending in 7 count as typed by hand and unsettled, the rest as read from the
        // indicator.
        f.Manual = key.endsWith(QLatin1Char('7'));
        f.Stable = f.Manual ? QStringLiteral("0") : QStringLiteral("1");
        f.RawFrame = key.right(4);
        return f;
      }));
      // Runs after the evidence is attached, so `extra` finds it as the last entry of Together.
      if (extra) extra(delta);
    };
    ds->ApplyUpdates(0);
    // Reached only if the apply did not throw; a refused send leaves `written` as it was.
    if (written) *written = writer.Written();
  }

  // The number is appended without padding: Key(3) is 202612251000003 and Key(302) is
  // 20261225100000302, so keys vary in length.
  static QString Key(int i) { return QStringLiteral("20261225100000%1").arg(i); }

  qint64 Evidence() {
    return FServer->Open(QStringLiteral("select count(*) from %1").arg(kEvidenceTable)).Rows.at(0).at(0).toLongLong();
  }

  // An SQLite trigger answers to one kind of statement, so update and delete have one each.
  // PostgreSQL has a single trigger here, and its DROP TRIGGER must name the table.
  void DropTriggers() {
    if (Postgres()) {
      FServer->Execute(QStringLiteral("DROP TRIGGER TAB_VELMORA_EVIDENCE_NO_CHANGE ON TAB_VELMORA_EVIDENCE"));
      return;
    }
    for (const char *t : {"TAB_VELMORA_EVIDENCE_NO_UPDATE", "TAB_VELMORA_EVIDENCE_NO_DELETE"})
      FServer->Execute(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(t)));
  }

  TEvidenceVerifier::TReport Verify() { return TEvidenceVerifier::Verify(*FServer, {}); }

  // velmora-admin in-process, against this database.
  int Admin(const QStringList &arguments, QString *out = nullptr) {
    // Opening for writing empties the file, so each call starts from the database section alone; a
    // section added by a test would be lost.
    QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    // The rights are narrowed before the password is written, so the file does not hold it while
    // others may still read.
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(QStringLiteral("[Database]\nURL=%1\nUser=%2\nPassword=%3\n")
                  .arg(FSettings.Url, FSettings.User, FSettings.Password)
                  .toUtf8());
    ini.close();
    QString o, e;
    QTextStream os(&o), es(&e);
    const int status = RunAdmin(QStringList{QStringLiteral("--home"), FHome.path()} + arguments, os, es);
    os.flush();
    es.flush();
    // Output and errors are joined, so a test can look for a message without knowing which stream
    // it went to.
    if (out) *out = o + e;
    return status;
  }

  // The evidence as stations wrote it before the plate was kept: the same records, no PLATE.
  static void WithoutPlate(TDelta &delta) {
    TDelta &evidence = delta.Together.back();
    const auto at = std::find_if(evidence.Fields.begin(), evidence.Fields.end(),
                                 [](const TFieldDef &f) { return f.Name == QLatin1String("PLATE"); });
    ASSERT_NE(at, evidence.Fields.end());
    // The position is worked out before the erase, which invalidates `at`. The same position is
    // then taken out of the rows, so that values stay under their own fields.
    const auto index = at - evidence.Fields.begin();
    evidence.Fields.erase(at);
    for (TDeltaRow &row : evidence.Rows) row.NewValues.erase(row.NewValues.begin() + index);
  }

  // A query's rows as text, columns tab-separated, NULL as nothing.
  QStringList Rows(const QString &sql) const {
    QStringList rows;
    for (const TRow &row : FServer->Open(sql).Rows) {
      QStringList values;
      for (const QVariant &v : row) values << (v.isNull() ? QString() : v.toString());
      rows << values.join(QLatin1Char('\t'));
    }
    return rows;
  }

  QString FPlate;  // the plate each weighing sent was read with
  QTemporaryDir FConfig;
  QByteArray FSavedConfig;
};

TEST_P(EvidenceOnServer, RecordsAreAppendOnly) {
  Send(1, 2);
  ASSERT_EQ(Evidence(), 2);
  for (const QString &sql : {QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET WEIGHT = '1'"),
                             QStringLiteral("DELETE FROM TAB_VELMORA_EVIDENCE"),
                             QStringLiteral("UPDATE TAB_VELMORA_STATION SET PUBLIC_KEY = 'x'"),
                             QStringLiteral("DELETE FROM TAB_VELMORA_STATION")}) {
    SCOPED_TRACE(sql.toStdString());
    // Written out instead of EXPECT_THROW because the text matters too: it must say that the
    // record cannot be changed or deleted, and not be some other SQL error.
    try {
      FServer->Execute(sql);
      ADD_FAILURE() << "not refused";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("不能修改或删除"))) << e.Message().toStdString();
    }
  }
  // TRUNCATE does not fire row triggers in PostgreSQL, so it needs a check of its own; SQLite has
  // no such statement.
  if (Postgres()) {
    EXPECT_THROW(FServer->Execute(QStringLiteral("TRUNCATE TAB_VELMORA_EVIDENCE")), Exception);
  }
  EXPECT_EQ(Evidence(), 2);
  EXPECT_TRUE(Verify().Clean());
}

TEST_P(EvidenceOnServer, WeighingsAndTheirEvidenceGoTogetherOrNotAtAll) {
  Send(1, 2);
  // The weighings refused (a key the server holds): no evidence either.
  EXPECT_THROW(Send(2, 2), Exception);
  // The refused send held keys 2 and 3. Key 2 was taken, and key 3 went down with it, so the count
  // is unchanged.
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Evidence(), 2);
  // The evidence refused (a record without its hash): no weighing either.
  EXPECT_THROW(Send(5, 2, [](TDelta &delta) { delta.Together.back().Rows.back().NewValues.back() = QVariant(); }), Exception);
  // Clearing the last value of the last evidence row, the one for key 6, was enough to keep
  // weighing 5 out as well.
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Evidence(), 2);
  // A later send goes on with the chain as the server holds it.
  Send(5, 3);
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(Evidence(), 5);
  // The refused sends must leave no hole in the numbering: the new records take 3, 4 and 5, or the
  // verifier would report a gap.
  const TEvidenceVerifier::TReport report = Verify();
  EXPECT_TRUE(report.Clean()) << (report.First.empty() ? std::string() : report.First[0].Message.toStdString());
  EXPECT_EQ(report.Records, 5);
  EXPECT_EQ(report.Weighings, 5);
}

// A send long enough to be sealed in parts: every record chained after the one before it,
// hashed and signed as a record sealed on its own is, and holding its own weighing's values.
TEST_P(EvidenceOnServer, ALongSendIsChainedAndSignedRecordByRecord) {
  // A short send comes first, so the long one continues an existing chain, at number 4, instead of
  // starting one.
  Send(1, 3);
  TDelta sent;
  std::vector<TEvidenceRecord> written;
  Send(4, 1500, {}, &sent, &written);
  ASSERT_EQ(written.size(), 1500u);
  ASSERT_EQ(sent.Rows.size(), 1500u);
  // Looks a value up in the change log that went out, so records are compared with what was sent
  // and not with what the test meant to send. An unknown column gives a null value.
  const auto valueOf = [&](size_t row, const char *column) {
    for (size_t f = 0; f < sent.Fields.size(); ++f)
      if (sent.Fields[f].Name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
        return sent.Rows[row].NewValues[f];
    return QVariant();
  };
  const QByteArray publicKey = StationKey::PublicKey(kStation);
  // The history of key 3 ends with the last record before the long send, to which the first new
  // one must link.
  TEvidenceRecord previous = TEvidenceHistory::Read(*FServer, Key(3)).back();
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    const TEvidenceRecord &r = written[i];
    ASSERT_EQ(r.Sequence, previous.Sequence + 1);
    ASSERT_EQ(r.PreviousHash, previous.Hash);
    ASSERT_EQ(r.Key, Key(int(i) + 4));
    ASSERT_EQ(r.Net, QString::number(9000 + int(i) + 4));
    ASSERT_EQ(r.Key, valueOf(i, "GUID").toString());
    ASSERT_EQ(r.Truck, valueOf(i, "TRUCK_NUMBER").toString());
    ASSERT_EQ(r.Direction, valueOf(i, "CENTER_SITE").toString());
    ASSERT_EQ(r.Gross, TEvidenceRecord::Number(valueOf(i, "REAL_WEIGHT")));
    ASSERT_EQ(r.Tare, TEvidenceRecord::Number(valueOf(i, "ORIG_WEIGHT")));
    ASSERT_EQ(r.Fee, TEvidenceRecord::Number(valueOf(i, "WEIGHT_FEE")));
    ASSERT_EQ(r.Operator, QStringLiteral("张三"));
    ASSERT_EQ(r.SiteCode, QStringLiteral("BJ01"));
    ASSERT_EQ(r.Event, TEvidenceRecord::kWeighed);
    ASSERT_EQ(r.RawFrame, r.Key.right(4));
    ASSERT_EQ(r.GrossSource, r.Key.endsWith(QLatin1Char('7')) ? TEvidenceRecord::kManual : TEvidenceRecord::kIndicator);
    // A copy sealed alone after the same predecessor must come to the same hash. The signature is
    // checked against the public key instead of being compared with the copy's.
    TEvidenceRecord alone = r;
    alone.Seal(previous.Hash);
    ASSERT_EQ(r.Hash, alone.Hash);
    ASSERT_TRUE(r.SignatureValid(publicKey));
    previous = r;
  }
  const TEvidenceVerifier::TReport report = Verify();
  EXPECT_TRUE(report.Clean()) << (report.First.empty() ? std::string() : report.First[0].Message.toStdString());
  EXPECT_EQ(report.Records, 1503);
  EXPECT_EQ(report.Weighings, 1503);
}

// The read-back after a send: silent while the server holds what went, and naming the
// weighing and the field for each kind of change the server could have made.
TEST_P(EvidenceOnServer, TheReadBackNamesEachValueTheServerChanged) {
  struct TCase {
    const char *Name;
    QString Sql;      // what the server "stored instead", run after the send
    QString Message;  // part of the difference; empty: none
  };
  const QString manager = QStringLiteral("UPDATE TAB_VELMORA_MANAGER SET %1 WHERE GUID = '%2'");
  const QString later = Postgres() ? QStringLiteral("OPTTIME = OPTTIME + interval '1 second'")
                                   : QStringLiteral("OPTTIME = datetime(OPTTIME, '+1 second')");
  // Send gives a truck man to numbers not divisible by three, so 301 has one to lose and 300 has
  // none. The last case spoils 2700 and 360; 360 was sent earlier, so it is the one named although
  // the SQL lists it second.
  const TCase cases[] = {
      {"nothing changed", QString(), QString()},
      {"a weight", manager.arg(QStringLiteral("WEIGHT = 9002.5"), Key(302)), QStringLiteral("称重记录 %1 的 WEIGHT").arg(Key(302))},
      {"a weight's sign", manager.arg(QStringLiteral("WEIGHT = -9001"), Key(301)), QStringLiteral("称重记录 %1 的 WEIGHT").arg(Key(301))},
      {"a time by a second", manager.arg(later, Key(310)), QStringLiteral("称重记录 %1 的 OPTTIME").arg(Key(310))},
      {"a text", manager.arg(QStringLiteral("TRUCK_NUMBER = '粤A12346'"), Key(305)), QStringLiteral("称重记录 %1 的 TRUCK_NUMBER").arg(Key(305))},
      {"a text gone", manager.arg(QStringLiteral("TRUCK_MAN = NULL"), Key(301)), QStringLiteral("称重记录 %1 的 TRUCK_MAN").arg(Key(301))},
      {"a text where none went", manager.arg(QStringLiteral("TRUCK_MAN = 'x'"), Key(300)), QStringLiteral("称重记录 %1 的 TRUCK_MAN").arg(Key(300))},
      {"a weighing gone", QStringLiteral("DELETE FROM TAB_VELMORA_MANAGER WHERE GUID = '%1'").arg(Key(599)), QStringLiteral("称重记录 %1 在服务器上读不到").arg(Key(599))},
      {"an evidence value", QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET RAW_FRAME = 'ff' WHERE GUID = '%1'").arg(Key(444)),
       QStringLiteral("称重记录 %1 的审计记录的 RAW_FRAME").arg(Key(444))},
      {"an evidence value where none went", QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET REASON = 'r' WHERE GUID = '%1'").arg(Key(333)),
       QStringLiteral("称重记录 %1 的审计记录的 REASON").arg(Key(333))},
      {"an evidence record gone", QStringLiteral("DELETE FROM TAB_VELMORA_EVIDENCE WHERE GUID = '%1'").arg(Key(350)),
       QStringLiteral("称重记录 %1 的审计记录在服务器上读不到").arg(Key(350))},
      // Read back in parts: the first in the order sent is told.
      {"two evidence values far apart", QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET STABLE = '9' WHERE GUID IN ('%1', '%2')").arg(Key(2700), Key(360)),
       QStringLiteral("称重记录 %1 的审计记录的 STABLE").arg(Key(360))},
  };
  for (const TCase &t : cases) {
    SCOPED_TRACE(t.Name);
    CloseBackend();
    // A case must not see the changes of the one before. The file is removed once the backend is
    // closed, and the new database needs the station registered again.
    QFile::remove(FHome.filePath(QStringLiteral("station.db")));
    OpenBackend(GetParam());
    Register(kStation);
    TDelta sent;
    std::vector<TEvidenceRecord> written;
    Send(300, 2500, {}, &sent, &written);
    if (!t.Sql.isEmpty()) {
      // The evidence table refuses updates and deletes while its triggers stand, so they go before
      // the case's SQL runs.
      DropTriggers();
      FServer->Execute(t.Sql);
    }
    // An empty text stands for no difference, so the first case fails on a false alarm and the
    // others on silence.
    const QString difference = TEvidenceReadBack::Difference(*FServer, sent, written);
    if (t.Message.isEmpty())
      EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
    else
      EXPECT_TRUE(difference.contains(t.Message)) << difference.toStdString();
  }
}

TEST_P(EvidenceOnServer, EachTamperingBySqlIsFound) {
  using K = TEvidenceFaultKind;
  // Kind is looked for among the faults reported, and Message within that fault's text, so other
  // faults beside it do no harm.
  struct TCase {
    const char *Name;
    std::function<void()> Tamper;
    K Kind;
    QString Message;  // part of the first fault's text
  };
  // The lambdas are run later, each on a new chain of five weighings, so what they read from the
  // server is that case's own state.
  const TCase cases[] = {
      {"a weighing's WEIGHT updated",
       [&] { FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_MANAGER SET WEIGHT = 8000 WHERE GUID = '%1'").arg(Key(3))); },
       K::Weighing, QStringLiteral("称重记录 %1 的 WEIGHT 与审计记录不符：8000 ≠ 9003").arg(Key(3))},
      {"a weighing deleted",
       [&] { FServer->Execute(QStringLiteral("DELETE FROM TAB_VELMORA_MANAGER WHERE GUID = '%1'").arg(Key(2))); },
       K::Orphan, Key(2)},
      {"an evidence row deleted, the trigger dropped first",
       [&] {
         DropTriggers();
         FServer->Execute(QStringLiteral("DELETE FROM TAB_VELMORA_EVIDENCE WHERE SEQ = 2"));
       },
       K::Gap, QStringLiteral("1 之后是 3")},
      {"an evidence value changed",
       [&] {
         DropTriggers();
         // The tare changes along with the net, so the record still adds up: 12003 - 4003 = 8000.
         // It is the stored hash that no longer fits.
         FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET WEIGHT = '8000', ORIG_WEIGHT = '4003' WHERE SEQ = 3"));
       },
       K::Altered, QStringLiteral("审计记录 3")},
      {"two records swapped",
       [&] {
         DropTriggers();
         // -2 is a spare number that holds record 2 while 3 moves into its place, so no two rows
         // share a SEQ on the way.
         FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET SEQ = -2 WHERE SEQ = 2"));
         FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET SEQ = 2 WHERE SEQ = 3"));
         FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET SEQ = 3 WHERE SEQ = -2"));
       },
       K::Link, QStringLiteral("审计记录 2")},
      {"a record signed with another station's key",
       [&] {
         // Appended in st-a's name, chained and hashed right: no trigger stands in the way.
         Register(QStringLiteral("st-b"));
         // The end of the chain is remembered for its number and hash; the content then comes from
         // the record of weighing 4.
         TEvidenceRecord forged = TEvidenceWriter::LastOf(*FServer, kStation);
         const TEvidenceRecord previous = forged;
         forged = TEvidenceHistory::Read(*FServer, Key(4)).back();
         forged.Sequence = previous.Sequence + 1;
         forged.Event = TEvidenceRecord::kCorrected;
         forged.Net = QStringLiteral("1");
         forged.StationId = QStringLiteral("st-b");
         forged.Seal(previous.Hash);
         forged.StationId = kStation;
         forged.Hash = forged.ComputeHash();
         forged.Signature = QString::fromLatin1(
             StationKey::Sign(QStringLiteral("st-b"), QByteArray::fromHex(forged.Hash.toLatin1())).toHex());
         FServer->ApplyUpdates(TEvidenceWriter::DeltaOf({forged}));
         // The weighing is set to the same net of 1, so it agrees with its newest record and the
         // signature is what stands out.
         FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_MANAGER SET WEIGHT = 1 WHERE GUID = '%1'").arg(Key(4)));
       },
       K::Signature, QStringLiteral("审计记录 6")},
  };
  for (const TCase &t : cases) {
    SCOPED_TRACE(t.Name);
    CloseBackend();
    QFile::remove(FHome.filePath(QStringLiteral("station.db")));
    OpenBackend(GetParam());
    Register(kStation);
    Send(1, 5);
    ASSERT_TRUE(Verify().Clean());
    ASSERT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}), 0);
    t.Tamper();
    const TEvidenceVerifier::TReport report = Verify();
    const auto found = std::find_if(report.First.begin(), report.First.end(),
                                    [&](const TEvidenceFault &f) { return f.Kind == t.Kind; });
    ASSERT_NE(found, report.First.end());
    EXPECT_TRUE(found->Message.contains(t.Message)) << found->Message.toStdString();
    QString out;
    EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 1);
    EXPECT_TRUE(out.contains(found->Message)) << out.toStdString();
  }
}

TEST_P(EvidenceOnServer, RecordsMadeBeforeThePlateWasKeptStillVerifyAfterTheUpgrade) {
  CloseBackend();
  QFile::remove(FHome.filePath(QStringLiteral("station.db")));
  // The second argument opens the tables at version 4, which has no PLATE column; hence
  // WithoutPlate takes that field out before the records go.
  OpenBackend(GetParam(), 4);
  Register(kStation);
  Send(1, 3, WithoutPlate);
  QString out;
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 1);
  EXPECT_TRUE(out.contains(QStringLiteral("velmora-admin init"))) << out.toStdString();
  ASSERT_EQ(Admin({QStringLiteral("init")}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("已升级表结构到版本 5"))) << out.toStdString();
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 0) << out.toStdString();
  // Weighings read with a plate go on in the same chain.
  FPlate = QStringLiteral("粤A12345");
  Send(4, 2);
  // A null plate is read as nothing, so the three older rows end in a bare tab, while the two new
  // ones carry the plate.
  EXPECT_EQ(Rows(QStringLiteral("select SEQ, PLATE from TAB_VELMORA_EVIDENCE order by SEQ")),
            (QStringList{QStringLiteral("1\t"), QStringLiteral("2\t"), QStringLiteral("3\t"),
                         QStringLiteral("4\t粤A12345"), QStringLiteral("5\t粤A12345")}));
  // One chain now holds records hashed without a plate and records hashed with one, and both kinds
  // must verify together.
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("已核对审计记录 5 条"))) << out.toStdString();
  ASSERT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("show"), Key(4)}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("摄像机识别的车牌 粤A12345"))) << out.toStdString();
  ASSERT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("show"), Key(1)}, &out), 0) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("摄像机识别的车牌"))) << out.toStdString();
}

TEST_P(EvidenceOnServer, APlateChangedByPlainSqlIsFound) {
  const std::pair<const char *, QString> cases[] = {
      {"changed", QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET PLATE = '粤A99999' WHERE SEQ = 2")},
      {"removed", QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET PLATE = NULL WHERE SEQ = 2")},
      {"added to a record read without one", QStringLiteral("UPDATE TAB_VELMORA_EVIDENCE SET PLATE = '粤A99999' WHERE SEQ = 3")},
  };
  for (const auto &[name, tamper] : cases) {
    SCOPED_TRACE(name);
    CloseBackend();
    QFile::remove(FHome.filePath(QStringLiteral("station.db")));
    OpenBackend(GetParam());
    Register(kStation);
    // Records 1 and 2 are sent with a plate and record 3 without one, which gives the three cases
    // their starting points.
    FPlate = QStringLiteral("粤A12345");
    Send(1, 2);
    FPlate.clear();
    Send(3, 1);
    QString out;
    ASSERT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 0) << out.toStdString();
    DropTriggers();
    FServer->Execute(tamper);
    EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify")}, &out), 1);
    // The expected record number is read off the last character of the SQL, which ends in SEQ = 2
    // or SEQ = 3.
    const QString record = QStringLiteral("审计记录 %1").arg(tamper.endsWith(QLatin1Char('2')) ? 2 : 3);
    EXPECT_TRUE(out.contains(record) && out.contains(QStringLiteral("哈希不符"))) << out.toStdString();
  }
}

TEST_P(EvidenceOnServer, VerifyTakesASiteAndAPeriod) {
  Send(1, 3);
  FServer->Execute(QStringLiteral("UPDATE TAB_VELMORA_MANAGER SET WEIGHT = 8000 WHERE GUID = '%1'").arg(Key(3)));
  QString out;
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--from"), QStringLiteral("2026-12-26"),
                   QStringLiteral("--to"), QStringLiteral("2026-12-31")},
                  &out),
            0)
      << out.toStdString();
  // From and to name the same day, yet the weighings of ten o'clock are covered, so the end date
  // is not taken as midnight at its start.
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--from=2026-12-25"),
                   QStringLiteral("--to=2026-12-25")},
                  &out),
            1);
  // The records carry site BJ01, so for SH01 there is nothing to find fault with.
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--site"), QStringLiteral("SH01")}, &out), 0)
      << out.toStdString();
  EXPECT_NE(Admin({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--from"), QStringLiteral("2026-13-01")}, &out), 0);
  EXPECT_TRUE(out.contains(QStringLiteral("--from"))) << out.toStdString();
}

TEST_P(EvidenceOnServer, ShowPrintsAWeighingsHistory) {
  Send(1, 1);
  QString out;
  ASSERT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("show"), Key(1)}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("称重 操作员 张三"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("净重 9001"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("毛重来自 称重仪表"))) << out.toStdString();
  // The quotes are part of the key asked for. Weighing 1 exists, yet nothing matches that key, so
  // the status is 1.
  EXPECT_EQ(Admin({QStringLiteral("audit"), QStringLiteral("show"), QStringLiteral("x' OR '1'='1")}, &out), 1);
}

TEST_P(EvidenceOnServer, InitMakesTheStationsIdAndKeyAndRegistersIt) {
  QString out;
  ASSERT_EQ(Admin({QStringLiteral("init")}, &out), 0) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("签名公钥"))) << "evidence is off by default";
  QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
  const auto withEvidence = [&] {
    // Admin() writes the database section; the evidence section follows it.
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Evidence]\nEnabled=1\n");
    ini.close();
  };
  QFile::remove(ini.fileName());
  // RunAdmin through a velmora.ini that has the evidence section too.
  const auto run = [&](QString *o) {
    o->clear();
    QString e;
    QTextStream os(o), es(&e);
    const int status = RunAdmin({QStringLiteral("--home"), FHome.path(), QStringLiteral("init")}, os, es);
    os.flush();
    es.flush();
    *o += e;
    return status;
  };
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  ini.write(QStringLiteral("[Database]\nURL=%1\nUser=%2\nPassword=%3\n").arg(FSettings.Url, FSettings.User, FSettings.Password).toUtf8());
  ini.close();
  withEvidence();
  ASSERT_EQ(run(&out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("已登记站点"))) << out.toStdString();
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(ini.readAll());
  ini.close();
  const qsizetype at = text.indexOf(QStringLiteral("StationId="));
  ASSERT_GE(at, 0) << text.toStdString();
  // 10 is the length of "StationId="; what follows, up to the end of the line, is the id.
  const QString id = text.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed();
  ASSERT_TRUE(StationKey::IsStationId(id));
  const QString file = StationKey::KeyFileName(id);
  // Qt reports the current user's rights besides the owner's, so both sets are masked out; nothing
  // may remain for group or others.
  EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
  const QString publicKey = QString::fromLatin1(StationKey::PublicKey(id).toHex());
  EXPECT_FALSE(out.contains(publicKey));
  const TDataPacket registered =
      FServer->Open(QStringLiteral("select PUBLIC_KEY from TAB_VELMORA_STATION where STATION_ID = '%1'").arg(id));
  ASSERT_EQ(registered.Rows.size(), 1u);
  EXPECT_EQ(registered.Rows[0][0].toString(), publicKey);
  // Again: nothing new, same key.
  ASSERT_EQ(run(&out), 0) << out.toStdString();
  // The second run finds the id in the ini and the key registered, so it reports no registration.
  EXPECT_FALSE(out.contains(QStringLiteral("已登记站点"))) << out.toStdString();
  // A station whose key is not the one registered is told.
  QFile::remove(file);
  // With the key file gone, the station's id in the ini and its registered public key remain. Init
  // must end in an error and report that they do not match, instead of finishing as if nothing had
  // changed.
  EXPECT_NE(run(&out), 0);
  EXPECT_TRUE(out.contains(QStringLiteral("不符"))) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, EvidenceOnServer, testing::Values(TBackendKind::Sqlite, TBackendKind::Postgres), BackendName);

}  // namespace
