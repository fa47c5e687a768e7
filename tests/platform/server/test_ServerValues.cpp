// Values as the windows see them on either engine: date-times written in other forms, empty
// texts, result names, texts that start with U+FEFF, tables outside the search path.
#include "ServerBackendFixture.h"

#include "platform/base/Exception.h"
#include "platform/db/TField.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

// Writes values to a SQLite or PostgreSQL server by plain SQL and by datasets, then checks what
// comes back. The helpers at the top build SQL text, and the fixture adds the truck inserts,
// period counts and whole-row edits that the date-time tests share. A test opens its backend
// itself, because two of them start from an older schema and call Migrate later; TearDown closes
// it. Results are mostly read through FServer->Open or a newly opened dataset, so that they show
// what the server holds and not what the edited copy holds.
QDateTime At(const char *text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Doubles single quotes and wraps the result, so it's becomes 'it''s'. Backslashes go through
// unchanged, as a standard SQL literal takes them as they are. A null QString comes out as '' just
// like an empty one, so a caller that wants NULL has to write it itself.
QString Literal(const QString &text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The text goes between the quotes without doubling any quote in it, so callers pass plain digits
// and punctuation.
QString ToDate(const char *text) {
  return QStringLiteral("to_date('%1','yyyy-mm-dd hh24:mi:ss')").arg(QLatin1String(text));
}

// The picture upload's selection of the weighings it still has to send.
QString UploadSelection(const QStringList &guids) {
  QString list;
  // Each entry brings its own leading comma and mid(1) below drops the first: ",'a','b'" becomes
  // "'a','b'". An empty list would leave "in ()", which PostgreSQL does not parse.
  for (const QString &g : guids) list += QLatin1Char(',') + Literal(g);
  // The paths are tested with "is null", which an empty text does not satisfy on either engine. A
  // weighing stored with '' in a path would therefore drop out of this selection.
  return QStringLiteral("Select /*+index (a,TAB_VELMORA_MANAGER_P)*/ a.GUID,  a.PIC_PATH1, a.PIC_PATH2 from "
                        "TAB_VELMORA_MANAGER a  where a.GUID in (") +
         list.mid(1) + QStringLiteral(") and  a.PIC_PATH1 is null and a.PIC_PATH2 is null ");
}

}  // namespace

// There is no SetUp: the schema that OpenBackend starts from differs between tests, so a test has
// to call it before it touches FServer.
class ServerValues : public ServerBackendFixture, public testing::TestWithParam<TBackendKind> {
protected:
  void TearDown() override { CloseBackend(); }

  // The two dates go in as bare text, not through to_date, so the column itself has to accept,
  // convert or refuse the form. The weight of 5000 differs from the 5100 that
  // EditEveryTruckByAllValues writes.
  void InsertTruck(const QString &number, const QString &from, const QString &to) {
    FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, ORIG_WEIGHT, "
                                    "TRUCK_TODATE, TRUCK_TODATEEND) values (%1, '华南转运中心', 5000, %2, %3)")
                         .arg(Literal(number), Literal(from), Literal(to)));
  }

  // The trucks whose validity starts in the given period, as the register's queries ask.
  qint64 TrucksStartingBetween(const char *from, const char *to) {
    // BETWEEN includes both ends, so passing the same moment twice counts exact matches.
    return FServer->Open(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT a where a.TRUCK_TODATE between %1 and %2")
                             .arg(ToDate(from), ToDate(to)))
        .Rows.at(0).at(0).toLongLong();
  }

  // Edits every truck in the default update mode, which finds a row by all its values.
  void EditEveryTruckByAllValues() {
    // The dataset reads the rows, and its update must find them again by the values it read. A
    // date-time that reads back differently from what is stored would match no row, so this also
    // checks that stored forms survive the round trip.
    auto ds = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER"));
    for (ds->First(); !ds->Eof(); ds->Next()) {
      ds->Edit();
      ds->FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetAsFloat(5100);
      ds->Post();
    }
    // The edits of all rows go to the server together, after the loop.
    ds->ApplyUpdates(0);
    // Counted on the server, so an edit that stayed in the dataset alone would show up as a
    // shortfall.
    EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT where ORIG_WEIGHT = 5100"))
                  .Rows.at(0).at(0).toLongLong(),
              ds->RecordCount());
  }
};

TEST_P(ServerValues, DateTimesWrittenInAnotherFormCompareAsDateTimes) {
  OpenBackend(GetParam());
  // The forms covered are a date alone, a T between date and time, a time without seconds, and a
  // fraction of a second.
  InsertTruck(QStringLiteral("粤A00001"), QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31T18:30:00"));
  InsertTruck(QStringLiteral("粤A00002"), QStringLiteral("2024-01-01 08:15"), QStringLiteral("2024-12-31 18:30:00.250"));
  // Replaces the value with the fraction, which therefore only has to be accepted, and takes the
  // same column through an UPDATE as well as an INSERT.
  FServer->Execute(QStringLiteral("update TAB_TRUCK_WEIGHT set TRUCK_TODATEEND = '2025-01-31' where TRUCK_NUMBER = '粤A00002'"));

  auto ds = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER"));
  ASSERT_EQ(ds->RecordCount(), 2);
  // A date alone reads as midnight of that day.
  EXPECT_EQ(ds->FieldByName(QStringLiteral("TRUCK_TODATE"))->AsDateTime(), At("2024-01-01 00:00:00"));
  EXPECT_EQ(ds->FieldByName(QStringLiteral("TRUCK_TODATEEND"))->AsDateTime(), At("2024-12-31 18:30:00"));
  ds->Next();
  EXPECT_EQ(ds->FieldByName(QStringLiteral("TRUCK_TODATE"))->AsDateTime(), At("2024-01-01 08:15:00"));
  EXPECT_EQ(ds->FieldByName(QStringLiteral("TRUCK_TODATEEND"))->AsDateTime(), At("2025-01-31 00:00:00"));

  // Truck 1 starts at midnight and truck 2 at 08:15. The single moment finds one, and the whole
  // day finds both.
  EXPECT_EQ(TrucksStartingBetween("2024-01-01 00:00:00", "2024-01-01 00:00:00"), 1);
  EXPECT_EQ(TrucksStartingBetween("2024-01-01 00:00:00", "2024-01-01 23:59:59"), 2);
  // Truck 2 now ends on 2025-01-31, so only truck 1, written with a T, can match.
  EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT where TRUCK_TODATEEND = %1")
                              .arg(ToDate("2024-12-31 18:30:00")))
                .Rows.at(0).at(0).toLongLong(),
            1);
  EditEveryTruckByAllValues();
}

TEST_P(ServerValues, PlainSqlThatIsNoDateTimeIsRefused) {
  OpenBackend(GetParam());
  // There is no year 0000: SQLite reads one, the station's reader would take it for empty.
  QStringList bad = {QStringLiteral("not a date"), QStringLiteral("2024-02-30"), QStringLiteral("2024-13-01 08:00:00"),
                     QStringLiteral("0000-01-01 08:00:00")};
  // PostgreSQL reads these its own way (24:00 is the next midnight there); SQLite's text
  // would not read back as any date-time.
  if (GetParam() == TBackendKind::Sqlite)
    bad << QStringLiteral("2024-01-01 24:00:00") << QStringLiteral("31.12.2024") << QStringLiteral("12:00")
        << QStringLiteral("20240101");
  // The same truck number serves for each text, which works because no insert may leave a row
  // behind.
  for (const QString &text : bad) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_THROW(InsertTruck(QStringLiteral("粤A00001"), text, QStringLiteral("2024-12-31")), Exception);
    // A row that slipped in would also make the next insert fail on its duplicate number and hide
    // whether the date was the cause. The count rules that out.
    EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT")).Rows.at(0).at(0).toLongLong(), 0);
  }
  // The update below needs a row to act on; on an empty table it would touch nothing and raise
  // nothing.
  InsertTruck(QStringLiteral("粤A00001"), QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
  try {
    FServer->Execute(QStringLiteral("update TAB_TRUCK_WEIGHT set TRUCK_TODATEEND = 'tomorrow-ish'"));
    FAIL() << "an update to a text that is no date-time must be refused";
  } catch (const Exception &e) {
    // The column name is required of SQLite's message alone; for PostgreSQL it is enough that the
    // update is refused.
    if (GetParam() == TBackendKind::Sqlite) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("TRUCK_TODATEEND"))) << e.what();
    }
  }
  // The refused update must leave the earlier value in place, here midnight of 2024-12-31.
  EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT where TRUCK_TODATEEND = %1")
                              .arg(ToDate("2024-12-31 00:00:00")))
                .Rows.at(0).at(0).toLongLong(),
            1);
}

TEST_P(ServerValues, ADatabaseMadeBeforeTheYearZeroWasRefusedRefusesItAfterInit) {
  OpenBackend(GetParam(), 2);
  // The schema is opened at 2 and brought up to date before the first insert, so the refusals
  // below come from what Migrate puts in place.
  TServerSchema::Migrate(*FServer);
  EXPECT_THROW(InsertTruck(QStringLiteral("粤A00001"), QStringLiteral("0000-06-01"), QStringLiteral("2024-12-31")),
               Exception);
  // Year 0001 must still be accepted, which pins the limit to year 0000. The row also gives the
  // next update something to act on.
  InsertTruck(QStringLiteral("粤A00001"), QStringLiteral("0001-06-01"), QStringLiteral("2024-12-31"));
  EXPECT_THROW(FServer->Execute(QStringLiteral("update TAB_TRUCK_WEIGHT set TRUCK_TODATE = '0000-01-01 00:00:00'")),
               Exception);
  // A second table and column, to show that the rule is not confined to the trucks.
  EXPECT_THROW(FServer->Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME) values "
                                               "('202401050830001', '0000-01-05 08:30:00')")),
               Exception);
  // The truck still starts in year 0001, so the refused update changed nothing.
  EXPECT_EQ(TrucksStartingBetween("0001-06-01 00:00:00", "0001-06-01 00:00:00"), 1);
}

TEST_P(ServerValues, RowsWrittenBeforeInAnotherFormAreFoundAfterInit) {
  // A station database from before date-times were kept in one form.
  OpenBackend(GetParam(), 1);
  // Both rows must go in before Migrate: the test is about converting what is already stored, not
  // about what new inserts do.
  InsertTruck(QStringLiteral("粤A00001"), QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31T18:30:00"));
  FServer->Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE) values "
                                  "('202401050830001', '2024-01-05T08:30:00', '广州天河站')"));
  TServerSchema::Migrate(*FServer);

  EXPECT_EQ(TrucksStartingBetween("2024-01-01 00:00:00", "2024-01-01 00:00:00"), 1);
  // The row was written with a T. Equal bounds find it only if its stored value now compares as
  // the same moment.
  EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from TAB_VELMORA_MANAGER a where a.OPTTIME between %1 and %2")
                              .arg(ToDate("2024-01-05 08:30:00"), ToDate("2024-01-05 08:30:00")))
                .Rows.at(0).at(0).toLongLong(),
            1);
  // The migrated values must also read back in a way that lets a whole-row update find them.
  EditEveryTruckByAllValues();
}

TEST_P(ServerValues, EmptyTextsAreStoredAsNullSoTheUploadStillSelectsTheWeighing) {
  OpenBackend(GetParam());
  auto input = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "));
  for (const char *guid : {"202401050830001", "202401050830002"}) {
    input->Append();
    input->FieldByName(QStringLiteral("GUID"))->SetAsString(QLatin1String(guid));
    input->FieldByName(QStringLiteral("OPTTIME"))->SetAsDateTime(At("2024-01-05 08:30:00"));
    // The two paths cover both kinds of empty QString: this one is null, the next is empty but not
    // null. Both must reach the server as NULL.
    input->FieldByName(QStringLiteral("PIC_PATH1"))->SetAsString(QString());
    input->FieldByName(QStringLiteral("PIC_PATH2"))->SetAsString(QStringLiteral(""));
    // A filler that is not empty; clearing it for one row later makes a difference the last count
    // can see.
    input->FieldByName(QStringLiteral("TRUCK_PHONE"))->SetAsString(QStringLiteral("*"));
    input->Post();
  }
  input->ApplyUpdates(0);
  const QStringList both = {QStringLiteral("202401050830001"), QStringLiteral("202401050830002")};
  // A new dataset asks the server. Two rows mean that all four path values arrived as NULL.
  EXPECT_EQ(OpenDataSet(UploadSelection(both))->RecordCount(), 2);

  // The entry window's own copy still holds its empty texts, which read as before.
  input->First();
  // QString compares null and empty as equal, so this holds for either kind.
  EXPECT_EQ(input->FieldByName(QStringLiteral("PIC_PATH1"))->AsString(), QString());
  // And it can still change that row: the server holds NULL where the copy holds "".
  input->Edit();
  input->FieldByName(QStringLiteral("TRUCK_PHONE"))->SetAsString(QString());
  input->Post();
  input->ApplyUpdates(0);

  // A path uploaded and then taken back by the correction window puts the weighing back in.
  auto edit = OpenDataSet(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where a.GUID = '202401050830002'"));
  edit->Edit();
  // The doubled backslashes are C++ escapes; the stored path has single ones.
  edit->FieldByName(QStringLiteral("PIC_PATH1"))->SetAsString(QStringLiteral("0\\TruckPicture\\1\\5\\510101\\x_1.jpg"));
  edit->Post();
  edit->ApplyUpdates(0);
  // The second weighing now has a path, which leaves the first.
  EXPECT_EQ(OpenDataSet(UploadSelection(both))->RecordCount(), 1);
  edit->Edit();
  // Clearing the field must write NULL again, not '', or the selection below would still find one
  // row.
  edit->FieldByName(QStringLiteral("PIC_PATH1"))->SetAsString(QString());
  edit->Post();
  edit->ApplyUpdates(0);
  auto selected = OpenDataSet(UploadSelection(both));
  EXPECT_EQ(selected->RecordCount(), 2);
  EXPECT_EQ(selected->FieldByName(QStringLiteral("PIC_PATH1"))->AsString(), QString());
  // The first weighing had its phone cleared and the second keeps "*", so exactly one is NULL.
  EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from TAB_VELMORA_MANAGER where TRUCK_PHONE is null"))
                .Rows.at(0).at(0).toLongLong(),
            1);
}

TEST_P(ServerValues, AnEmptyTextWrittenBeforeByPlainSqlCanStillBeChanged) {
  OpenBackend(GetParam());
  // Execute sends these empty texts as written, past the dataset that would turn them into NULL.
  FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, TRUCK_NAME, TRUCK_PHONE) values "
                                  "('粤A00001', '', '')"));
  auto ds = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT"));
  EXPECT_EQ(ds->FieldByName(QStringLiteral("TRUCK_NAME"))->AsString(), QString());
  ds->Edit();
  // The edited field is itself one of the empty ones, so the update has to find the row by an old
  // value that was an empty text.
  ds->FieldByName(QStringLiteral("TRUCK_PHONE"))->SetAsString(QStringLiteral("13800000000"));
  ds->Post();
  ds->ApplyUpdates(0);
  // Read through a second dataset, since the first would show its own edit whether or not the
  // server took it.
  EXPECT_EQ(OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT"))->FieldByName(QStringLiteral("TRUCK_PHONE"))->AsString(),
            QStringLiteral("13800000000"));
}

TEST_P(ServerValues, ResultNamesComeInCapitalsAndAreFoundInAnyCase) {
  OpenBackend(GetParam());
  // The condition is false because only the names matter. PostgreSQL folds unquoted names to small
  // letters and SQLite keeps an alias as written, so neither gives capitals for these by itself.
  auto ds = OpenDataSet(QStringLiteral(
      "select a.center_site as CenterName, a.OWNER_SITE as SiteName, a.weight, 0 as ElecWeight, "
      "to_char(a.OPTTIME, 'yyyy-mm-dd') as opttime from TAB_VELMORA_MANAGER a where 1=0"));
  QStringList names;
  for (const TField *f : ds->Fields()) names << f->FieldName();
  EXPECT_EQ(names, (QStringList{QStringLiteral("CENTERNAME"), QStringLiteral("SITENAME"), QStringLiteral("WEIGHT"),
                                QStringLiteral("ELECWEIGHT"), QStringLiteral("OPTTIME")}));
  // One lookup uses the mixed case of the query and the other small letters, while the field names
  // are in capitals.
  EXPECT_NE(ds->FindField(QStringLiteral("CenterName")), nullptr);
  EXPECT_NE(ds->FindField(QStringLiteral("elecweight")), nullptr);
}

TEST_P(ServerValues, TextsStartingWithAByteOrderMarkKeepIt) {
  OpenBackend(GetParam());
  // Random texts of every kind of character, a few starting with U+FEFF, as literals.
  QRandomGenerator random(14);
  // Picks one of six groups with equal chance. None of them yields U+0000, which a PostgreSQL text
  // cannot hold, or half of a surrogate pair.
  const auto character = [&random]() -> QString {
    switch (random.bounded(6)) {
      // bounded() excludes its limit, so this runs from 0x20 to 0x7E, printable ASCII.
      case 0: return QString(QChar(char16_t(0x20 + random.bounded(0x5F))));
      case 1: return QString(QChar(char16_t(0x4E00 + random.bounded(0x5000))));
      case 2: return QStringLiteral("\uFEFF");
      // These lie above U+FFFF and take two UTF-16 units, which is why they go through fromUcs4
      // and not a single QChar.
      case 3: return QString::fromUcs4(std::u32string(1, char32_t(0x1F300 + random.bounded(0x300))).data(), 1);
      // Eight characters that quoting, escaping or pattern matching could trip over, among them
      // the quote that Literal doubles.
      case 4: return QString(QChar(char16_t(QStringLiteral("'\\\"\t\n\r%_").at(random.bounded(8)).unicode())));
      default: return QString(QChar(char16_t(0xA0 + random.bounded(0x1F00))));
    }
  };
  QStringList texts = {QStringLiteral("\uFEFF"), QStringLiteral("\uFEFFabc"), QStringLiteral("\uFEFF\uFEFF广州")};
  // The three fixed texts come first, so the loop adds 1997.
  while (texts.size() < 2000) {
    // One text in four gets a leading mark here; others can still draw one as their first
    // character.
    QString text = random.bounded(4) == 0 ? QStringLiteral("\uFEFF") : QString();
    for (int n = random.bounded(1, 24); n > 0; --n) text += character();
    texts << text;
  }
  // The 2000 texts go out in 20 queries of 100, joined by UNION ALL, instead of one query per
  // text.
  constexpr int kPerQuery = 100;
  for (qsizetype from = 0; from < texts.size(); from += kPerQuery) {
    QStringList selects;
    // The number is filled in before the text. In the other order, a "%1" inside a random text
    // would be taken for a placeholder.
    for (qsizetype i = from; i < std::min(texts.size(), from + kPerQuery); ++i)
      selects << QStringLiteral("select %1 as N, %2 as T").arg(i).arg(Literal(texts[i]));
    const TDataPacket packet = FServer->Open(selects.join(QStringLiteral(" union all ")) + QStringLiteral(" order by N"));
    ASSERT_EQ(qsizetype(packet.Rows.size()), selects.size());
    for (const TRow &row : packet.Rows) {
      // N carries the position in the list, so a row is matched to its text without relying on the
      // order of the rows.
      const QString &sent = texts[row.at(0).toLongLong()];
      // Compared as hex of the UTF-8 bytes, so that an invisible U+FEFF shows in a failure as
      // efbbbf.
      EXPECT_EQ(row.at(1).toString().toUtf8().toHex(), sent.toUtf8().toHex());
    }
  }
  // Through a table column too, where repeated texts are pooled.
  for (const QString &text : {QStringLiteral("\uFEFF"), QStringLiteral("\uFEFFabc")})
    FServer->Execute(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME) values (%1, %2)")
                         .arg(Literal(QString::number(text.size())), Literal(text)));
  // The codes are the lengths of the texts, 1 and 4, so the lone mark comes first.
  auto sites = OpenDataSet(QStringLiteral("select SITE_NAME from TAB_SITE order by SITE_CODE"));
  EXPECT_EQ(sites->FieldByName(QStringLiteral("SITE_NAME"))->AsString(), QStringLiteral("\uFEFF"));
  sites->Next();
  EXPECT_EQ(sites->FieldByName(QStringLiteral("SITE_NAME"))->AsString(), QStringLiteral("\uFEFFabc"));
}

TEST_P(ServerValues, ATableOutsideTheSearchPathTakesChanges) {
  OpenBackend(GetParam());
  // Both branches make the name "archive" usable as a prefix, an attached file on SQLite and a
  // schema on PostgreSQL. The statements after this are the same for both.
  if (GetParam() == TBackendKind::Sqlite) {
    FServer->Execute(QStringLiteral("attach database %1 as archive").arg(Literal(FHome.filePath(QStringLiteral("archive.db")))));
  } else {
    FServer->Execute(QStringLiteral("create schema archive"));
  }
  FServer->Execute(QStringLiteral("create table archive.TAB_TRUCK_ARCHIVE (TRUCK_NUMBER varchar(20) not null primary key, "
                                  "TRUCK_NAME varchar(100))"));
  FServer->Execute(QStringLiteral("insert into archive.TAB_TRUCK_ARCHIVE values ('粤A00001', '一号车')"));

  auto ds = OpenDataSet(QStringLiteral("select * from archive.TAB_TRUCK_ARCHIVE"));
  // A changed row and an added one go out in the same ApplyUpdates, and the later Delete completes
  // the three kinds of change. Each has to name the table with its prefix to reach it.
  ds->Edit();
  ds->FieldByName(QStringLiteral("TRUCK_NAME"))->SetAsString(QStringLiteral("一号班车"));
  ds->Post();
  ds->Append();
  ds->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A00002"));
  ds->Post();
  ds->ApplyUpdates(0);
  // The order matters: the first row is checked for its new name and Last() must land on the added
  // truck.
  auto back = OpenDataSet(QStringLiteral("select * from archive.TAB_TRUCK_ARCHIVE order by TRUCK_NUMBER"));
  ASSERT_EQ(back->RecordCount(), 2);
  EXPECT_EQ(back->FieldByName(QStringLiteral("TRUCK_NAME"))->AsString(), QStringLiteral("一号班车"));
  back->Last();
  back->Delete();
  back->ApplyUpdates(0);
  EXPECT_EQ(FServer->Open(QStringLiteral("select count(*) from archive.TAB_TRUCK_ARCHIVE")).Rows.at(0).at(0).toLongLong(), 1);
}

// A text read again runs without being described first; when its table has changed in the
// meantime, the rows read as the new columns have them.
TEST_P(ServerValues, ATextReadAgainAfterItsTableChangedReadsTheNewColumns) {
  OpenBackend(GetParam());
  // One string serves both halves of the test, because the point is reading the identical text
  // again.
  const QString sql = QStringLiteral("select A, B from TAB_CHANGING order by A");
  FServer->Execute(QStringLiteral("create table TAB_CHANGING (A integer, B varchar(20))"));
  FServer->Execute(QStringLiteral("insert into TAB_CHANGING values (5, '五'), (7, null)"));
  // The first pass meets a new text, the later ones a text already read.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const TDataPacket p = FServer->Open(sql);
    ASSERT_EQ(p.Rows.size(), 2u);
    EXPECT_EQ(p.Fields[0].DataType, TFieldType::ftInteger);
    EXPECT_EQ(p.Rows[0][0], QVariant(qint64(5)));
    EXPECT_EQ(p.Rows[0][1], QVariant(QStringLiteral("五")));
    EXPECT_TRUE(p.Rows[1][1].isNull());
  }
  // The table is replaced under the same name while the session still knows the text from the
  // passes above.
  FServer->Execute(QStringLiteral("drop table TAB_CHANGING"));
  FServer->Execute(QStringLiteral("create table TAB_CHANGING (A numeric(10,2), B varchar(20))"));
  FServer->Execute(QStringLiteral("insert into TAB_CHANGING values (5.25, '五五')"));
  // The first pass meets the changed table and the second repeats the read after that. Both must
  // report the new type.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const TDataPacket p = FServer->Open(sql);
    ASSERT_EQ(p.Rows.size(), 1u);
    EXPECT_EQ(p.Fields[0].DataType, TFieldType::ftFloat);
    // 5.25 is exact in binary, so comparing for equality needs no tolerance.
    EXPECT_EQ(p.Rows[0][0], QVariant(5.25));
    EXPECT_EQ(p.Rows[0][1], QVariant(QStringLiteral("五五")));
  }
}

// A text read again is kept prepared by the session: it still reads after its statements were
// dropped behind its back, and after more texts than the session keeps.
TEST_P(ServerValues, ATextReadAgainStillReadsAfterTheSessionDroppedItsStatements) {
  OpenBackend(GetParam());
  FServer->Execute(QStringLiteral("insert into TAB_SITE (SITE_CODE, SITE_NAME) values ('01', '广州')"));
  const QString sql = QStringLiteral("select SITE_NAME from TAB_SITE where SITE_CODE = '01'");
  const auto read = [&](const QString &text) { return FServer->Open(text).Rows.at(0).at(0).toString(); };
  EXPECT_EQ(read(sql), QStringLiteral("广州"));
  // The second read makes this a text read again, which is the case the rest of the test disturbs.
  EXPECT_EQ(read(sql), QStringLiteral("广州"));
  // PostgreSQL's DEALLOCATE ALL drops the session's prepared statements on the server without the
  // client code being told. The next read must recover from that.
  if (GetParam() == TBackendKind::Postgres) FServer->Execute(QStringLiteral("DEALLOCATE ALL"));
  EXPECT_EQ(read(sql), QStringLiteral("广州"));
  // The number is part of the text, so these are 150 different texts.
  for (int i = 0; i < 150; ++i)
    EXPECT_EQ(FServer->Open(QStringLiteral("select %1 as N").arg(i)).Rows.at(0).at(0).toLongLong(), i);
  EXPECT_EQ(read(sql), QStringLiteral("广州"));
  if (GetParam() == TBackendKind::Postgres) {
    // Now the statements vanish while many texts have passed through. The "+ 1" below makes the
    // next 150 texts differ from the earlier ones, so none of them is a repeat.
    FServer->Execute(QStringLiteral("DEALLOCATE ALL"));
    for (int i = 0; i < 150; ++i)
      EXPECT_EQ(FServer->Open(QStringLiteral("select %1 + 1 as N").arg(i)).Rows.at(0).at(0).toLongLong(), i + 1);
    // The session holds no more of them than it keeps.
    EXPECT_LE(FServer->Open(QStringLiteral("select count(*) from pg_catalog.pg_prepared_statements"))
                  .Rows.at(0).at(0).toLongLong(),
              70);
  }
  EXPECT_EQ(read(sql), QStringLiteral("广州"));
}

// A dataset opens with the columns the engine fills as it reads; they must hand out exactly
// the values the engine's rows carry: kinds, NULLs, empty texts, texts that repeat (codes),
// texts that do not (a key column past the first look), a leading U+FEFF, date-times, and
// computed columns whose type shows only at the end.
TEST_P(ServerValues, ADataSetOpenedByColumnHoldsWhatTheRowsHold) {
  OpenBackend(GetParam());
  // The third entry is a null QString and is written as NULL below; the fourth is empty but not
  // null and is written as ''.
  const QStringList centers = {QStringLiteral("华南转运中心"), QStringLiteral("\uFEFF华北"), QString(), QStringLiteral("")};
  // The columns repeat at different steps (4, 7, 5, 9), so NULLs and values meet in changing
  // combinations. For i = 13 the row gets the second center, 司机1, 5003.25 and 2024-02-15 08:30:13;
  // for i = 0 the man, weight and start date are NULL.
  for (int i = 0; i < 600; ++i) {
    const QString center = centers[i % 4];
    // Passing all strings to one arg() fills the places in a single pass, so nothing inside a
    // value is taken for a placeholder. The number is padded to five digits, so text order equals
    // insertion order.
    FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, TRUCK_MAN, ORIG_WEIGHT, "
                                    "TRUCK_TODATE, TRUCK_TODATEEND) values (%1, %2, %3, %4, %5, %6)")
                         .arg(Literal(QStringLiteral("粤A%1").arg(i, 5, 10, QLatin1Char('0'))),
                              center.isNull() ? QStringLiteral("null") : Literal(center),
                              i % 7 ? Literal(QStringLiteral("司机%1").arg(i % 3)) : QStringLiteral("null"),
                              i % 5 ? QString::number(5000 + i * 0.25) : QStringLiteral("null"),
                              i % 9 ? ToDate(qPrintable(QStringLiteral("2024-%1-15 08:30:%2")
                                                            .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                                            .arg(i % 60, 2, 10, QLatin1Char('0'))))
                                    : QStringLiteral("null"),
                              ToDate("2025-01-01 00:00:00")));
  }
  // Each query is run twice and compared row by row, so its ORDER BY must settle the order. In the
  // last one the centers can tie on N, and OWNER_CENTER decides.
  for (const QString &sql :
       {QStringLiteral("select * from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER"),
        QStringLiteral("select TRUCK_NUMBER, ORIG_WEIGHT + 1 as W1, length(TRUCK_NUMBER) as L, "
                       "nvl(TRUCK_MAN, 'x') as M, OWNER_CENTER from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER"),
        QStringLiteral("select OWNER_CENTER, count(*) as N, sum(ORIG_WEIGHT) as S from TAB_TRUCK_WEIGHT "
                       "group by OWNER_CENTER order by N, OWNER_CENTER")}) {
    SCOPED_TRACE(sql.toStdString());
    const TDataPacket rows = FServer->Open(sql);
    auto ds = OpenDataSet(sql);
    const std::vector<TFieldDef> defs = ds->FieldDefs();
    // ASSERT and not EXPECT, because the loops below index both sides by the same positions.
    ASSERT_EQ(defs.size(), rows.Fields.size());
    for (size_t f = 0; f < defs.size(); ++f) {
      EXPECT_EQ(defs[f].Name, rows.Fields[f].Name);
      EXPECT_EQ(int(defs[f].DataType), int(rows.Fields[f].DataType)) << defs[f].Name.toStdString();
    }
    ASSERT_EQ(ds->RecordCount(), int(rows.Rows.size()));
    for (int r = 0; r < ds->RowCount(); ++r)
      for (int f = 0; f < ds->FieldCount(); ++f) {
        const QVariant &held = ds->ValueAt(r, f);
        const QVariant &read = rows.Rows[size_t(r)][size_t(f)];
        SCOPED_TRACE(QStringLiteral("row %1, %2").arg(r).arg(defs[size_t(f)].Name).toStdString());
        ASSERT_EQ(held.isNull(), read.isNull());
        // The type is compared first, since QVariant can find an integer and a floating-point
        // value equal.
        ASSERT_EQ(held.typeId(), read.typeId());
        ASSERT_EQ(held, read);
        if (read.typeId() == QMetaType::QString) {
          // QString's == treats null and empty as equal, so the difference needs its own check.
          EXPECT_EQ(held.toString().isNull(), read.toString().isNull());
          EXPECT_EQ(held.toString().toUtf8().toHex(), read.toString().toUtf8().toHex());
        }
        if (read.typeId() == QMetaType::QDateTime) {
          // Two QDateTime values are equal when they name the same instant, even if one is local
          // and the other UTC. The time spec and the written form are therefore compared too.
          EXPECT_EQ(held.toDateTime().timeSpec(), read.toDateTime().timeSpec());
          EXPECT_EQ(held.toDateTime().toString(Qt::ISODate), read.toDateTime().toString(Qt::ISODate));
        }
      }
    // The fields read the typed columns directly; they agree with the rows too.
    int r = 0;
    // r moves in step with Next(), so the cursor and the row index stay on the same record.
    for (ds->First(); !ds->Eof(); ds->Next(), ++r)
      for (int f = 0; f < ds->FieldCount(); ++f) {
        const QVariant &read = rows.Rows[size_t(r)][size_t(f)];
        TField *field = ds->Fields()[size_t(f)];
        ASSERT_EQ(field->IsNull(), read.isNull());
        if (field->DataType() == TFieldType::ftString) {
          EXPECT_EQ(field->AsString(), read.toString());
        } else if (field->DataType() == TFieldType::ftFloat) {
          // A NULL must read as 0 here; the integer and text branches get their 0 and empty string
          // from the null QVariant itself.
          EXPECT_EQ(field->AsFloat(), read.isNull() ? 0 : read.toDouble());
        } else if (field->DataType() == TFieldType::ftInteger) {
          EXPECT_EQ(field->AsInteger(), read.toLongLong());
        }
      }
  }
}

// Runs each test once per engine; those that differ between the two branch on GetParam().
INSTANTIATE_TEST_SUITE_P(Engines, ServerValues, testing::Values(TBackendKind::Sqlite, TBackendKind::Postgres),
                         BackendName);
