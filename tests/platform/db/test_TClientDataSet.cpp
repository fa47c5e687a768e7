/*
 * Tests the dataset as its users see it, without a server: events and states, navigation,
 * searching, filtering, indexes, bookmarks and the signals passed on by a TDataSource. The fixture
 * loads the five rows of WeighingPacket and attaches a source; a test then drives the dataset and
 * checks rows, cursor and notifications. Where single examples are not enough, random rows or
 * random operations are compared with a plain reference, such as a stable sort. Rows are counted
 * from 0 by CurrentRow and from 1 by RecNo.
 */
#include "DbTestData.h"

#include "platform/db/TDataSource.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {

QString S(const char *s) { return QString::fromUtf8(s); }

class DataSetTest : public ::testing::Test {
protected:
  // Loads rows directly from a packet, so the tests here need no remote server or command text.
  void SetUp() override {
    ds.LoadFromPacket(WeighingPacket());
    src.SetDataSet(&ds);
  }
  // Records the events and notifications in the order they happen.
  void Trace() {
    // Makes a handler that logs its own event name. A test that needs other behaviour for one
    // event must assign its handler after Trace, or Trace replaces it.
    auto on = [this](const char *name) { return [this, name](TClientDataSet *) { log << S(name); }; };
    ds.BeforeInsert = on("BeforeInsert");
    ds.AfterInsert = on("AfterInsert");
    ds.OnNewRecord = on("OnNewRecord");
    ds.BeforeEdit = on("BeforeEdit");
    ds.AfterEdit = on("AfterEdit");
    ds.BeforePost = on("BeforePost");
    ds.AfterPost = on("AfterPost");
    ds.BeforeCancel = on("BeforeCancel");
    ds.AfterCancel = on("AfterCancel");
    ds.BeforeDelete = on("BeforeDelete");
    ds.AfterDelete = on("AfterDelete");
    ds.BeforeScroll = on("BeforeScroll");
    ds.AfterScroll = on("AfterScroll");
    // State changes go into the same list as the events, so their relative order can be checked;
    // the state is logged as its number, for example State:3 for insert.
    QObject::connect(&src, &TDataSource::StateChange, &src,
                     [this] { log << S("State:") + QString::number(src.State()); });
  }
  QString Guid() const { return ds.FieldByName(S("GUID"))->AsString(); }

  // Declared before src, so the source attached to it is destroyed first.
  TClientDataSet ds;
  TDataSource src;
  QStringList log;
};

TEST_F(DataSetTest, AppendPostRunsEventsInOrderAndLogsAnInsert) {
  Trace();
  // Replaces the handler set by Trace, and therefore logs the name itself.
  ds.OnNewRecord = [this](TClientDataSet *d) {
    log << S("OnNewRecord");
    d->FieldByName(S("QTY"))->SetAsInteger(1);
  };
  ds.Append();
  EXPECT_EQ(ds.State(), dsInsert);
  // Defaults from OnNewRecord do not count as the user's input.
  EXPECT_FALSE(ds.Modified());
  // The row being inserted is already shown, at index 5, but does not count as a record until it
  // is posted.
  EXPECT_EQ(ds.RowCount(), 6);
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_EQ(ds.CurrentRow(), 5);
  ds.FieldByName(S("GUID"))->SetAsString(S("g6"));
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 6);
  EXPECT_EQ(ds.FieldByName(S("QTY"))->AsInteger(), 1);
  EXPECT_EQ(ds.UpdateStatus(), usInserted);
  EXPECT_EQ(ds.GetChangeCount(), 1);
  // The state changes before OnNewRecord runs, so that handler can write fields. On a post, the
  // return to browse comes between BeforePost and AfterPost.
  EXPECT_EQ(log, Names("BeforeInsert,BeforeScroll,State:3,OnNewRecord,AfterInsert,AfterScroll,"
                       "BeforePost,State:1,AfterPost"));
}

TEST_F(DataSetTest, ThrowingBeforeHandlersAbortAndKeepTheState) {
  // A refused post leaves the user's input in place, so once the handler is removed the same
  // record can be posted without typing it again.
  ds.BeforePost = [](TClientDataSet *) { throw Exception(S("毛重或车重数据错误")); };
  ds.Append();
  ds.FieldByName(S("GUID"))->SetAsString(S("g6"));
  EXPECT_THROW(ds.Post(), Exception);
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName(S("GUID"))->AsString(), S("g6"));
  EXPECT_EQ(ds.GetChangeCount(), 0);
  ds.BeforePost = nullptr;
  ds.Post();
  EXPECT_EQ(ds.GetChangeCount(), 1);

  ds.BeforeEdit = [](TClientDataSet *) { throw Exception(S("no")); };
  EXPECT_THROW(ds.Edit(), Exception);
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.BeforeEdit = nullptr;

  ds.BeforeDelete = [](TClientDataSet *) { throw Exception(S("no")); };
  EXPECT_THROW(ds.Delete(), Exception);
  EXPECT_EQ(ds.RecordCount(), 6);
  ds.BeforeDelete = nullptr;

  // This one throws after the insert has begun, so the dataset must take the new row out again and
  // return to the row it came from.
  ds.OnNewRecord = [](TClientDataSet *) { throw Exception(S("no")); };
  const int row = ds.CurrentRow();
  EXPECT_THROW(ds.Append(), Exception);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RowCount(), 6);
  EXPECT_EQ(ds.CurrentRow(), row);

  // Moves to the first row before the handler is set, since the handler would refuse this move as
  // well.
  ds.First();
  ds.BeforeScroll = [](TClientDataSet *) { throw Exception(S("no")); };
  EXPECT_THROW(ds.Next(), Exception);
  EXPECT_EQ(ds.CurrentRow(), 0);
}

TEST_F(DataSetTest, CancelRestoresAndDropsAnUnpostedInsert) {
  ds.Next();
  ds.Edit();
  ds.FieldByName(S("WEIGHT"))->SetAsFloat(1);
  ds.Cancel();
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->AsFloat(), 10.0);
  EXPECT_EQ(ds.GetChangeCount(), 0);

  ds.Insert();  // before the second row
  // The new row takes index 1 and pushes g2 down; cancelling it must make g2 current again, not a
  // neighbour.
  EXPECT_EQ(ds.CurrentRow(), 1);
  EXPECT_TRUE(ds.FieldByName(S("GUID"))->IsNull());
  ds.Cancel();
  EXPECT_EQ(ds.RowCount(), 5);
  EXPECT_EQ(Guid(), S("g2"));
  EXPECT_EQ(ds.GetChangeCount(), 0);
}

TEST_F(DataSetTest, MovingPostsAModifiedRecordAndCancelsAnUntouchedOne) {
  ds.Edit();
  // The written field makes Next post the edit. The Append below gets no input, so Prior drops
  // that row and the change count stays at 1.
  ds.FieldByName(S("WEIGHT"))->SetAsFloat(1);
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.GetChangeCount(), 1);
  ds.Append();
  ds.Prior();
  EXPECT_EQ(ds.RowCount(), 5);
  EXPECT_EQ(ds.GetChangeCount(), 1);
}

TEST_F(DataSetTest, NavigationFlagsFollowTheToolkit) {
  QStringList seen;
  // Next on the last record does not move but sets Eof, which ends the loop with g5 still current.
  for (ds.First(); !ds.Eof(); ds.Next())
    seen << Guid();
  EXPECT_EQ(seen, Names("g1,g2,g3,g4,g5"));
  EXPECT_EQ(Guid(), S("g5"));
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(ds.RecNo(), 4);
  // MoveBy returns the distance really moved: from record 4 of 5 there is one step left, and
  // running into the end sets Eof.
  EXPECT_EQ(ds.MoveBy(10), 1);
  EXPECT_TRUE(ds.Eof());
  ds.SetRecNo(2);
  EXPECT_EQ(Guid(), S("g2"));
  // A record number beyond the end is ignored and the cursor stays where it was.
  ds.SetRecNo(99);
  EXPECT_EQ(Guid(), S("g2"));

  // Deleting while walking: every record is visited once and the loop ends.
  int visits = 0;
  // There is no Next here because Delete makes the following record current; adding one would skip
  // every second record.
  for (ds.First(); !ds.Eof(); ++visits)
    ds.Delete();
  EXPECT_EQ(visits, 5);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_THROW(ds.Delete(), Exception);
  // Edit on an empty dataset appends, as the toolkit does.
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST_F(DataSetTest, LocateIsExactAndTyped) {
  // Field names ignore case while text values do not. Numbers match across types, so the text 10
  // and the integer 10 both find the float 10.0, and a NULL value finds a NULL field. Several
  // fields take a list with one value for each.
  struct Case {
    const char *fields;
    QVariant values;
    const char *guid;  // nullptr: not found
  } cases[] = {
      {"GUID", QVariant(S("g3")), "g3"},
      {"guid", QVariant(S("G3")), nullptr},
      {"GUID", QVariant(S("g")), nullptr},
      {"SITE", QVariant(S("北京")), "g1"},
      {"WEIGHT", QVariant(qint64(10)), "g2"},
      {"WEIGHT", QVariant(S("10")), "g2"},
      {"QTY", QVariant(100.0), "g3"},
      {"WEIGHT", QVariant(), "g3"},
      {"OPTTIME", QVariant(S("2024-01-05 08:30:01")), "g3"},
      {"SITE;WEIGHT", QVariant(QVariantList{S("北京"), QVariant()}), "g3"},
      {"SITE;QTY", QVariant(QVariantList{S("北京"), 11}), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fields);
    // Starts from g4 so that a miss can be seen to leave the cursor alone, and a hit on g1 to g3
    // shows that the search begins at the first row.
    ds.SetRecNo(4);
    const bool found = ds.Locate(S(c.fields), c.values);
    EXPECT_EQ(found, c.guid != nullptr);
    EXPECT_EQ(Guid(), S(c.guid ? c.guid : "g4"));
  }
  EXPECT_TRUE(ds.Locate(S("GUID"), S("G3"), loCaseInsensitive));
  EXPECT_THROW(ds.Locate(S("NOPE"), 1), Exception);
  EXPECT_EQ(ds.Lookup(S("GUID"), S("g2"), S("SITE")).toString(), S("上海"));
  EXPECT_TRUE(ds.Lookup(S("GUID"), S("zz"), S("SITE")).isNull());
}

TEST_F(DataSetTest, FilterSwitchesOnAndOffAndReadsTheTestedRecord) {
  QString part = S("北");
  // part is captured by reference, so the test can change the condition later. During filtering
  // the field reads the record under test, not the current one.
  ds.OnFilterRecord = [&part](TClientDataSet *d, bool &accept) {
    accept = d->FieldByName(S("SITE"))->AsString().contains(part);
  };
  ds.SetFiltered(true);
  EXPECT_EQ(Column(ds, S("GUID")), Names("g1,g3"));
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_TRUE(ds.Bof());
  part = S("上");
  // The dataset cannot know that part has changed; switching the filter off and on tests the rows
  // again.
  ds.SetFiltered(false);
  ds.SetFiltered(true);
  EXPECT_EQ(Column(ds, S("GUID")), Names("g2"));
  // A posted record that no longer passes leaves the view.
  ds.Edit();
  // g2 was the one row shown, so this post empties the view. It stays in the dataset, as the count
  // of 5 without the filter shows.
  ds.FieldByName(S("SITE"))->SetAsString(S("广州"));
  ds.Post();
  EXPECT_TRUE(ds.IsEmpty());
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_EQ(ds.GetChangeCount(), 1);
}

TEST_F(DataSetTest, IndexesCompareTypedValuesWithNullsLastAndStably) {
  // NULLs come last in both directions, so g4 ends both QTY orders. A descending index is not the
  // ascending one reversed: g2 still precedes g5 where their weights tie.
  struct Case {
    std::vector<TIndexField> index;
    const char *order;
  } cases[] = {
      {{{S("QTY"), false}}, "g5,g2,g1,g3,g4"},  // numbers as numbers: 9 < 10 < 100
      {{{S("QTY"), true}}, "g3,g1,g2,g5,g4"},
      {{{S("OPTTIME"), false}}, "g5,g2,g1,g3,g4"},
      {{{S("OPTTIME"), true}}, "g3,g1,g2,g5,g4"},
      {{{S("WEIGHT"), false}}, "g4,g1,g2,g5,g3"},  // equal 10s keep their order
      {{{S("WEIGHT"), true}}, "g2,g5,g1,g4,g3"},
      {{{S("SITE"), false}, {S("WEIGHT"), true}}, "g4,g2,g1,g3,g5"},
      {{{S("SITE"), true}, {S("OPTTIME"), true}}, "g3,g1,g2,g4,g5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    ds.SetIndexFields(c.index);
    EXPECT_EQ(Column(ds, S("GUID")), Names(c.order));
  }
  ds.SetIndexFieldNames(S("site;qty"));
  EXPECT_EQ(ds.IndexFieldNames(), S("site;qty"));
  EXPECT_EQ(Column(ds, S("GUID")), Names("g4,g2,g1,g3,g5"));
  // The third argument names the fields to sort descending, so within one SITE the later time
  // comes first and g3 precedes g1. The index is then found by its name in another case.
  ds.AddIndex(S("byTime"), S("SITE;OPTTIME"), S("OPTTIME"));
  ds.SetIndexName(S("BYTIME"));
  EXPECT_EQ(Column(ds, S("GUID")), Names("g4,g2,g3,g1,g5"));
  ds.SetIndexFieldNames(QString());
  EXPECT_EQ(Column(ds, S("GUID")), Names("g1,g2,g3,g4,g5"));
  // An unknown field or index name raises and must leave the present order in place.
  EXPECT_THROW(ds.SetIndexFieldNames(S("NOPE")), Exception);
  EXPECT_THROW(ds.SetIndexName(S("none")), Exception);
  EXPECT_EQ(Column(ds, S("GUID")), Names("g1,g2,g3,g4,g5"));
}

// The index against a plain reference sort over random rows: texts sharing long prefixes
// and differing only in length, negative numbers and -0.0, NULLs, date-times.
TEST(DataSetIndex, MatchesAReferenceSortOnRandomRows) {
  TDataPacket p;
  p.Fields = {{S("T"), TFieldType::ftString, 0, {}, {}},
              {S("F"), TFieldType::ftFloat, 0, {}, {}},
              {S("I"), TFieldType::ftInteger, 0, {}, {}},
              {S("D"), TFieldType::ftDateTime, 0, {}, {}}};
  // The fixed seed repeats the same rows on each run, so a failure can be reproduced.
  std::mt19937 rng(42);
  const QString texts[] = {S(""), S("a"), S("ab"), S("abcdef"), S("abcdefg"), S("abcdefh"), S("abcdefgh"), S("abcdefgh1"),
                           S("abcdefgh2"), S("abcdefghij"), S("abd"), S("北京"), S("北京市"),
                           S("站点01"), S("站点10"), S("Z"), QString(QChar(0xFFFF))};
  // -0.0 and 0.0 compare equal, so such rows must keep their loaded order; a sort on the raw bits
  // would separate them.
  const double floats[] = {-1e300, -2.5, -0.0, 0.0, 1e-300, 3, 3.0000001, 1e300};
  const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
  for (int i = 0; i < 600; ++i) {
    auto maybe = [&](QVariant v) { return rng() % 7 == 0 ? QVariant() : v; };
    // Few distinct values over 600 rows give many ties, which later index fields or the loaded
    // order must settle. The integers run from -2 to 2.
    p.Rows.push_back({maybe(QVariant(texts[rng() % std::size(texts)])), maybe(QVariant(floats[rng() % std::size(floats)])),
                      maybe(QVariant(qint64(rng() % 5) - 2)), maybe(QVariant(base.addSecs(rng() % 5 * 3600 - 7200)))});
  }
  // Copied before p is moved into the dataset, since the reference sort still needs the rows.
  const std::vector<TRow> rows = p.Rows;
  TClientDataSet ds;
  ds.LoadFromPacket(std::move(p));
  auto cmp = [](const QVariant &a, const QVariant &b, int col) {
    switch (col) {
    case 0: return a.toString().compare(b.toString());
    case 1: return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    case 2: return a.toLongLong() < b.toLongLong() ? -1 : (a.toLongLong() > b.toLongLong() ? 1 : 0);
    default: return a.toDateTime() < b.toDateTime() ? -1 : (a.toDateTime() > b.toDateTime() ? 1 : 0);
    }
  };
  // Pairs of column and descending flag. In the index that names column 0 twice, the second
  // mention cannot decide anything, because values equal in the first are equal there too.
  const std::vector<std::vector<std::pair<int, bool>>> indexes = {
      {{0, false}}, {{0, true}}, {{1, false}}, {{1, true}}, {{0, false}, {1, true}},
      {{3, true}, {0, false}}, {{2, false}, {0, true}, {1, false}}, {{0, true}, {0, false}},
      // wider than the packed key: the comparison sort
      {{1, false}, {3, true}, {1, true}}};
  // The same dataset is sorted again for each index, so an order left over from the previous one
  // would show up in the ties.
  for (const auto &index : indexes) {
    std::vector<TIndexField> fields;
    QString name;
    for (auto [col, desc] : index) {
      fields.push_back({ds.Fields()[static_cast<size_t>(col)]->FieldName(), desc});
      name += fields.back().FieldName + (desc ? S("- ") : S(" "));
    }
    SCOPED_TRACE(name.toStdString());
    std::vector<int> expected(rows.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      for (auto [col, desc] : index) {
        const QVariant &va = rows[static_cast<size_t>(a)][static_cast<size_t>(col)];
        const QVariant &vb = rows[static_cast<size_t>(b)][static_cast<size_t>(col)];
        // Handled before the direction is looked at, which is what puts NULLs last for descending
        // fields too. Two NULLs are a tie and pass to the next field.
        if (va.isNull() || vb.isNull()) {
          if (va.isNull() && vb.isNull())
            continue;
          return vb.isNull();
        }
        const int c = cmp(va, vb, col);
        if (c != 0)
          return desc ? c > 0 : c < 0;
      }
      return false;
    });
    ds.SetIndexFields(fields);
    std::vector<int> actual;
    for (int r = 0; r < ds.RowCount(); ++r)
      actual.push_back(ds.BookmarkAt(r).Slot);
    EXPECT_EQ(actual, expected);
  }
}

TEST_F(DataSetTest, IndexKeepsTheCurrentRecordAndPlacesPostedRecords) {
  ds.Locate(S("GUID"), S("g3"));
  // QTY descending puts g3, with 100, at row 0; the cursor follows the record and not the row
  // number.
  ds.SetIndexFields({{S("QTY"), true}});
  EXPECT_EQ(Guid(), S("g3"));
  EXPECT_EQ(ds.CurrentRow(), 0);
  std::vector<std::pair<int, int>> moves;
  QObject::connect(&src, &TDataSource::RowMoved, &src, [&](int from, int to) { moves.push_back({from, to}); });
  ds.Edit();
  // With 0, g3 now belongs after g1 (10) and g2 (9) and before g5 (-1), so the post moves it from
  // row 0 to row 2.
  ds.FieldByName(S("QTY"))->SetAsInteger(0);
  ds.Post();
  EXPECT_EQ(Column(ds, S("GUID")), Names("g1,g2,g3,g5,g4"));
  EXPECT_EQ(Guid(), S("g3"));
  EXPECT_EQ(ds.CurrentRow(), 2);
  ds.Append();
  ds.FieldByName(S("GUID"))->SetAsString(S("g6"));
  ds.FieldByName(S("QTY"))->SetAsInteger(50);
  ds.Post();
  EXPECT_EQ(Column(ds, S("GUID")), Names("g6,g1,g2,g3,g5,g4"));
  EXPECT_EQ(Guid(), S("g6"));
  // The second move is g6: appended at the end as row 5, then placed first because 50 is the
  // largest quantity.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], std::make_pair(0, 2));
  EXPECT_EQ(moves[1], std::make_pair(5, 0));
}

TEST_F(DataSetTest, BookmarksSurviveOrderAndFilterButNotDeleteOrReopen) {
  ds.Locate(S("GUID"), S("g4"));
  const TBookmark b = ds.GetBookmark();
  ds.SetIndexFields({{S("GUID"), true}});
  ds.First();
  // GUID descending gives g5, g4 and so on, so g4 is at row 1.
  EXPECT_EQ(ds.RowOfBookmark(b), 1);
  ds.GotoBookmark(b);
  EXPECT_EQ(Guid(), S("g4"));
  ds.OnFilterRecord = [](TClientDataSet *d, bool &accept) { accept = !d->FieldByName(S("QTY"))->IsNull(); };
  ds.SetFiltered(true);
  // g4 has no quantity and is filtered out. A bookmark to a hidden record is not valid, but
  // becomes valid again once the record is shown.
  EXPECT_FALSE(ds.BookmarkValid(b));
  EXPECT_THROW(ds.GotoBookmark(b), Exception);
  ds.SetFiltered(false);
  EXPECT_TRUE(ds.BookmarkValid(b));
  ds.GotoBookmark(b);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(b));
  // Undoing the delete brings the same record back, and its bookmark with it.
  ds.CancelUpdates();
  EXPECT_TRUE(ds.BookmarkValid(b));
  ds.Close();
  // The rows are equal to the old ones but come from a new load, so a bookmark from before must
  // not match them.
  ds.LoadFromPacket(WeighingPacket());
  EXPECT_FALSE(ds.BookmarkValid(b));
  EXPECT_FALSE(ds.BookmarkValid(TBookmark{}));
}

// Every shown record's bookmark leads back to its row, whatever mix of inserts, deletes,
// key edits, index and filter changes came before, also while a record is being inserted.
TEST_F(DataSetTest, BookmarkRowsStayRightThroughRandomChanges) {
  std::mt19937 rng(3);
  TField *qty = ds.FieldByName(S("QTY"));
  // Hides multiples of three, so a post can also take its own record out of the view.
  ds.OnFilterRecord = [qty](TClientDataSet *, bool &accept) { accept = qty->AsInteger() % 3 != 0; };
  auto check = [this](int step) {
    for (int r = 0; r < ds.RowCount(); ++r)
      ASSERT_EQ(ds.RowOfBookmark(ds.BookmarkAt(r)), r) << "step " << step << " row " << r;
  };
  for (int step = 0; step < 400; ++step) {
    // A random current row makes inserts, edits and deletes hit different places; the check avoids
    // a remainder by zero when nothing is shown.
    if (ds.RowCount() > 0)
      ds.SetCurrentRow(static_cast<int>(rng() % static_cast<unsigned>(ds.RowCount())));
    // Two of the eight choices append and one inserts, against one that deletes, so the table
    // tends to grow.
    switch (rng() % 8) {
    case 0:
    case 1:
      ds.Append();
      qty->SetAsInteger(rng() % 50);
      // Checked before the post as well, while the new row is shown but not yet a record.
      check(step);
      ds.Post();
      break;
    case 2:
      ds.Insert();
      qty->SetAsInteger(rng() % 50);
      check(step);
      ds.Post();
      break;
    case 3:
      if (!ds.IsEmpty())
        ds.Delete();
      break;
    case 4:
      if (!ds.IsEmpty()) {
        ds.Edit();
        qty->SetAsInteger(rng() % 50);
        ds.Post();
      }
      break;
    case 5:
      // Half of the time the index is removed, otherwise it sorts by QTY in a random direction.
      ds.SetIndexFields(rng() % 2 ? std::vector<TIndexField>{} : std::vector<TIndexField>{{S("QTY"), rng() % 2 == 0}});
      break;
    case 6:
      ds.SetFiltered(rng() % 2 == 0);
      break;
    case 7:
      // Cancels in about one step out of eighty, so that a longer history of changes can build up
      // first.
      if (rng() % 10 == 0)
        ds.CancelUpdates();
      break;
    }
    check(step);
  }
}

TEST_F(DataSetTest, DataSourceReportsStateChangesAndAsksControlsForInput) {
  std::vector<TDataSetState> states;
  QObject::connect(&src, &TDataSource::StateChange, &src, [&] { states.push_back(src.State()); });
  TField *site = ds.FieldByName(S("SITE"));
  // A bound control that still holds typed text writes it when asked.
  QObject::connect(&src, &TDataSource::UpdateData, &src, [&] { site->SetAsString(S("typed")); });
  // Starts the edit through the source. The post then fires UpdateData, and the handler above
  // writes its text before the record is stored.
  src.Edit();
  ds.Post();
  EXPECT_EQ(site->AsString(), S("typed"));
  // The dataset is back in browse state, where there is no record being edited to update.
  EXPECT_THROW(ds.UpdateRecord(), Exception);
  src.SetAutoEdit(false);
  // With AutoEdit off this request does nothing, so it adds no entry to states.
  src.Edit();
  EXPECT_EQ(ds.State(), dsBrowse);
  // A disabled source reports itself inactive although its dataset stays open, and enabling it
  // reports browse again.
  src.SetEnabled(false);
  EXPECT_EQ(src.State(), dsInactive);
  src.SetEnabled(true);
  ds.Close();
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsEdit, dsBrowse, dsInactive, dsBrowse, dsInactive}));
}

TEST_F(DataSetTest, DisableControlsSilencesAllButStateUntilTheLastEnable) {
  int resets = 0, others = 0, states = 0;
  QObject::connect(&src, &TDataSource::Reset, &src, [&] { ++resets; });
  // Counts the notifications that must stay silent; Reset and StateChange are counted apart
  // because they follow other rules.
  QObject::connect(&src, &TDataSource::DataChange, &src, [&](TField *) { ++others; });
  QObject::connect(&src, &TDataSource::CurrentChanged, &src, [&](int) { ++others; });
  QObject::connect(&src, &TDataSource::RowChanged, &src, [&](int, const TRow &, const TRow &) { ++others; });
  QObject::connect(&src, &TDataSource::StateChange, &src, [&] { ++states; });
  // Disabled twice, so the first EnableControls below must not yet wake anything.
  ds.DisableControls();
  ds.DisableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  for (ds.First(); !ds.Eof(); ds.Next()) {
    ds.Edit();
    ds.FieldByName(S("QTY"))->SetAsInteger(7);
    ds.Post();
  }
  ds.EnableControls();
  EXPECT_EQ(resets + others, 0);
  // The last enable sends one Reset in place of the changes that were held back.
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(resets, 1);
  // Five records with one change to edit and one back to browse each: state changes are reported
  // even while controls are disabled.
  EXPECT_EQ(states, 10);
  ds.EnableControls();  // unbalanced: ignored
  EXPECT_EQ(resets, 1);
}

// An observer that keeps the sum of one column from the row notifications alone, as a grid
// footer does; after any sequence of operations it must equal a full recount.
TEST_F(DataSetTest, RowNotificationsKeepAColumnSumExact) {
  const int w = ds.FieldByName(S("WEIGHT"))->Index();
  double sum = 0;
  int rows = 0;
  // Doubles as the Reset handler: a reset carries no row values, so the sum has to be taken again
  // from the rows shown.
  auto recount = [&] {
    sum = 0;
    rows = ds.RowCount();
    for (int r = 0; r < ds.RowCount(); ++r)
      sum += ds.RowValues(r)[static_cast<size_t>(w)].toDouble();
  };
  recount();
  // An empty row and a NULL weight both count as 0.
  auto val = [w](const TRow &row) { return row.empty() ? 0.0 : row[static_cast<size_t>(w)].toDouble(); };
  QObject::connect(&src, &TDataSource::RowInserted, &src, [&](int, const TRow &v) { sum += val(v); ++rows; });
  QObject::connect(&src, &TDataSource::RowRemoved, &src, [&](int, const TRow &v) { sum -= val(v); --rows; });
  // Needs the values before and after the change: a weight going from 9 to 3.5 changes the sum by
  // -5.5.
  QObject::connect(&src, &TDataSource::RowChanged, &src,
                   [&](int, const TRow &b, const TRow &a) { sum += val(a) - val(b); });
  QObject::connect(&src, &TDataSource::Reset, &src, recount);
  ds.OnFilterRecord = [](TClientDataSet *d, bool &accept) { accept = d->FieldByName(S("WEIGHT"))->AsFloat() < 100; };
  ds.SetFiltered(true);
  // Filter and index are set after the connections, so the observer has to follow these changes
  // too.
  ds.SetIndexFields({{S("WEIGHT"), true}});

  // The steps build on one another and must run in this order. The weight of 500 fails the filter,
  // so that post has to be reported as a row leaving the view.
  const std::vector<std::function<void()>> steps = {
      [&] { ds.Append(); ds.FieldByName(S("WEIGHT"))->SetAsFloat(7); ds.Post(); },
      [&] { ds.First(); ds.Edit(); ds.FieldByName(S("WEIGHT"))->SetAsFloat(3.5); ds.Post(); },
      [&] { ds.Last(); ds.Edit(); ds.FieldByName(S("WEIGHT"))->SetAsFloat(500); ds.Post(); },  // filtered out
      [&] { ds.First(); ds.Delete(); },
      [&] { ds.Insert(); ds.FieldByName(S("WEIGHT"))->SetAsFloat(1); ds.Cancel(); },
      [&] { ds.Append(); ds.FieldByName(S("WEIGHT"))->SetAsFloat(2); ds.Next(); },  // posted by moving
      [&] { ds.SetRecNo(2); ds.Edit(); ds.FieldByName(S("WEIGHT"))->Clear(); ds.Post(); },
      [&] { ds.CancelUpdates(); },
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    steps[i]();
    // Saved before recount overwrites sum and rows. The recount is also the start for the next
    // step, so an error is reported at the step that caused it.
    const double incremental = sum;
    const int incrementalRows = rows;
    recount();
    EXPECT_DOUBLE_EQ(incremental, sum);
    EXPECT_EQ(incrementalRows, rows);
  }
}

TEST_F(DataSetTest, SetKeyFindsByTheIndexFields) {
  ds.SetIndexFieldNames(S("SITE;QTY"));
  // Values are matched to the index fields in order: SITE first, then QTY.
  EXPECT_TRUE(ds.FindKey({S("北京"), 100}));
  EXPECT_EQ(Guid(), S("g3"));
  // In this state, field writes fill in the key to search for instead of changing the current
  // record. GotoKey uses them and returns to browse.
  ds.SetKey();
  EXPECT_EQ(ds.State(), dsSetKey);
  ds.FieldByName(S("SITE"))->SetAsString(S("上海"));
  ds.FieldByName(S("QTY"))->SetAsInteger(9);
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(Guid(), S("g2"));
  EXPECT_EQ(ds.State(), dsBrowse);
  // A failed search leaves the cursor on the record found before.
  EXPECT_FALSE(ds.FindKey({S("上海"), 1}));
  EXPECT_EQ(Guid(), S("g2"));
}

}  // namespace
