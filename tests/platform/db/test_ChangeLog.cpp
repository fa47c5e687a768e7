/*
 * Tests the log of pending changes that a dataset keeps between reading rows from a server and
 * sending them back. The fixture opens a dataset on a TRecordingServer, the tests edit, append and
 * delete through it, and then look either at the log itself, at the delta the server received, or
 * at a snapshot compared before and after. Failed applies and refused operations are checked with
 * such snapshots, so a change in row order or in one logged value also shows up.
 */
#include "DbTestData.h"

#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"

#include <gtest/gtest.h>

namespace {

// Decodes as UTF-8 because some literals hold Chinese text.
QString S(const char *s) { return QString::fromUtf8(s); }

// The whole observable content of a dataset: rows in order and the change log.
struct TSnapshot {
  QStringList Rows;
  int ChangeCount = 0;
  // Kind, old values and new values of a log entry, in log order; the side an entry does not have,
  // such as the old values of an insert, becomes empty text.
  std::vector<std::tuple<TUpdateKind, QString, QString>> Delta;
  friend bool operator==(const TSnapshot &, const TSnapshot &) = default;
};

// Writes NULL as a word so that it differs from empty text: g4 becomes g4||2.5|<null>|<null>.
QString RowText(const TRow &row) {
  QStringList parts;
  for (const QVariant &v : row)
    parts << (v.isNull() ? S("<null>") : v.toString());
  return parts.join(QLatin1Char('|'));
}

// Rows are taken in the order shown, so two snapshots are comparable only under the same index and
// filter.
TSnapshot Snap(const TClientDataSet &ds) {
  TSnapshot s;
  for (int r = 0; r < ds.RowCount(); ++r)
    s.Rows << RowText(ds.RowValues(r));
  s.ChangeCount = ds.GetChangeCount();
  for (const TDeltaRow &d : ds.Delta().Rows)
    s.Delta.emplace_back(d.Kind, RowText(d.OldValues), RowText(d.NewValues));
  return s;
}

class ChangeLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ds.SetRemoteServer(&server);
    ds.SetCommandText(S("select a.* from T a"));
    ds.Open();
  }
  // Moves the cursor to the record and leaves it there, which the tests use to read its status
  // next. A failed ASSERT_TRUE leaves just this helper, and the calling test runs on.
  void SetWeight(const char *guid, double w) {
    ASSERT_TRUE(ds.Locate(S("GUID"), S(guid)));
    ds.Edit();
    ds.FieldByName(S("WEIGHT"))->SetAsFloat(w);
    ds.Post();
  }
  // The new record stays current after the post, so a following ds.Delete() removes it.
  void AppendGuid(const char *guid) {
    ds.Append();
    ds.FieldByName(S("GUID"))->SetAsString(S(guid));
    ds.Post();
  }
  void Delete(const char *guid) {
    ASSERT_TRUE(ds.Locate(S("GUID"), S(guid)));
    ds.Delete();
  }
  // Declared before ds, so it is destroyed after the dataset that was given its address.
  TRecordingServer server;
  TClientDataSetEx ds;
};

TEST_F(ChangeLogTest, OneEntryPerRecordWithItsOriginalValues) {
  EXPECT_EQ(server.Opened, QStringList{S("select a.* from T a")});
  // WEIGHT goes 10, 11, 12: the two posts share one entry, whose old value stays the 10 that was
  // read rather than the 11 in between.
  SetWeight("g2", 11);
  SetWeight("g2", 12);
  EXPECT_EQ(ds.GetChangeCount(), 1);
  EXPECT_EQ(ds.UpdateStatus(), usModified);
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->OldValue().toDouble(), 10.0);
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->AsFloat(), 12.0);
  // While editing, OldValue is still the value as read.
  ds.Edit();
  ds.FieldByName(S("WEIGHT"))->SetAsFloat(13);
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->OldValue().toDouble(), 10.0);
  ds.Cancel();

  AppendGuid("g6");
  // An appended record was not read from the server, so it has no original value to report.
  EXPECT_TRUE(ds.FieldByName(S("GUID"))->OldValue().isNull());
  SetWeight("g6", 1);  // an inserted record stays an insert
  Delete("g4");
  SetWeight("g1", 8);
  Delete("g1");  // modified, then deleted: deleted with its original values
  // Entries stand in the order their records were first changed: g2 modified, g6 inserted, g4
  // deleted, g1 deleted. The later edit of g6 folds into its insert.
  const TDelta delta = ds.Delta();
  ASSERT_EQ(delta.Rows.size(), 4u);
  EXPECT_EQ(delta.Rows[0].Kind, TUpdateKind::ukModify);
  // Index 2 is WEIGHT in the field order of WeighingPacket.
  EXPECT_DOUBLE_EQ(delta.Rows[0].OldValues[2].toDouble(), 10.0);
  EXPECT_DOUBLE_EQ(delta.Rows[0].NewValues[2].toDouble(), 12.0);
  EXPECT_EQ(delta.Rows[1].Kind, TUpdateKind::ukInsert);
  EXPECT_TRUE(delta.Rows[1].OldValues.empty());
  EXPECT_DOUBLE_EQ(delta.Rows[1].NewValues[2].toDouble(), 1.0);
  EXPECT_EQ(delta.Rows[2].Kind, TUpdateKind::ukDelete);
  EXPECT_EQ(delta.Rows[2].OldValues[0].toString(), S("g4"));
  EXPECT_TRUE(delta.Rows[2].NewValues.empty());
  EXPECT_EQ(delta.Rows[3].Kind, TUpdateKind::ukDelete);
  // g1 was read with 9 and set to 8 before the delete; the entry must carry the 9, the value the
  // server knows.
  EXPECT_DOUBLE_EQ(delta.Rows[3].OldValues[2].toDouble(), 9.0);
  EXPECT_EQ(delta.Fields.size(), 5u);
  // The fixture sets no update mode, so this is the default.
  EXPECT_EQ(delta.UpdateMode, TUpdateMode::upWhereAll);
}

// A log long enough to be made in parts keeps its order, each entry its own row, and leaves
// out the changes that undid themselves; the apply sends it whole and merges it.
TEST_F(ChangeLogTest, ALongLogKeepsEachEntryInOrder) {
  SetWeight("g2", 11);
  constexpr int kAppends = 12000;
  for (int i = 0; i < kAppends; ++i) {
    ds.Append();
    ds.FieldByName(S("GUID"))->SetAsString(QStringLiteral("n%1").arg(i));
    ds.FieldByName(S("WEIGHT"))->SetAsFloat(i + 0.5);
    if (i % 5 == 0) ds.FieldByName(S("SITE"))->SetAsString(QStringLiteral("站%1").arg(i));
    ds.Post();
    // Puts changes to loaded rows in the middle of the run of inserts, so their entries must come
    // out between n6000 and n6001.
    if (i == 6000) {
      Delete("g4");
      SetWeight("g1", 9);  // back to its value: no entry
      SetWeight("g5", 1);
    }
  }
  AppendGuid("gone");
  ds.Delete();  // appended and deleted: no entry
  const TDelta delta = ds.Delta();
  // 12000 inserts plus the edit of g2, the delete of g4 and the edit of g5; g1 and "gone" add
  // nothing.
  ASSERT_EQ(delta.Rows.size(), size_t(kAppends) + 3);
  EXPECT_EQ(delta.Rows[0].Kind, TUpdateKind::ukModify);
  EXPECT_DOUBLE_EQ(delta.Rows[0].NewValues[2].toDouble(), 11.0);
  // Entry 0 is g2, so n0 is at 1 and n6000 at 6001. The delete of g4 and the edit of g5 take 6002
  // and 6003, which moves n6001 to 6004.
  size_t at = 1;
  for (int i = 0; i < kAppends; ++i, ++at) {
    SCOPED_TRACE(i);
    const TDeltaRow &row = delta.Rows[at];
    ASSERT_EQ(row.Kind, TUpdateKind::ukInsert);
    ASSERT_EQ(row.NewValues[0].toString(), QStringLiteral("n%1").arg(i));
    ASSERT_DOUBLE_EQ(row.NewValues[2].toDouble(), i + 0.5);
    // SITE was left unset on four records out of five, and such a NULL reads as empty text here.
    ASSERT_EQ(row.NewValues[1].toString(), i % 5 == 0 ? QStringLiteral("站%1").arg(i) : QString());
    if (i == 6000) {
      ASSERT_EQ(delta.Rows[++at].Kind, TUpdateKind::ukDelete);
      ASSERT_EQ(delta.Rows[at].OldValues[0].toString(), S("g4"));
      ASSERT_EQ(delta.Rows[++at].Kind, TUpdateKind::ukModify);
      ASSERT_EQ(delta.Rows[at].OldValues[0].toString(), S("g5"));
      ASSERT_DOUBLE_EQ(delta.Rows[at].NewValues[2].toDouble(), 1.0);
    }
  }
  ASSERT_EQ(at, delta.Rows.size());
  ds.ApplyUpdates(0);
  ASSERT_EQ(server.Applied.size(), 1u);
  ASSERT_EQ(server.Applied[0].Rows.size(), delta.Rows.size());
  for (size_t r = 0; r < delta.Rows.size(); ++r)
    ASSERT_EQ(RowText(server.Applied[0].Rows[r].NewValues), RowText(delta.Rows[r].NewValues)) << r;
  EXPECT_EQ(ds.GetChangeCount(), 0);
}

TEST_F(ChangeLogTest, ChangesThatUndoThemselvesLeaveNoEntry) {
  // Back to the 10 that was read, so the entry made by the first post has to disappear again.
  SetWeight("g2", 11);
  SetWeight("g2", 10);
  EXPECT_EQ(ds.GetChangeCount(), 0);
  EXPECT_EQ(ds.UpdateStatus(), usUnmodified);
  AppendGuid("g6");
  ds.Delete();
  EXPECT_EQ(ds.GetChangeCount(), 0);
  ds.Edit();
  ds.Post();  // nothing written
  EXPECT_EQ(ds.GetChangeCount(), 0);
  // NULL and empty text are different values.
  ds.Locate(S("GUID"), S("g4"));
  ds.Edit();
  // g4 was loaded with an empty SITE, so setting it to NULL is a real change and must be logged.
  ds.FieldByName(S("SITE"))->Clear();
  ds.Post();
  EXPECT_EQ(ds.GetChangeCount(), 1);
}

TEST_F(ChangeLogTest, CancelUpdatesRestoresEverything) {
  // The snapshot includes row order, so g3 and g5 must return to their old places, not just
  // reappear. g5 is edited before it is deleted to check that its loaded weight comes back.
  const TSnapshot before = Snap(ds);
  SetWeight("g2", 11);
  AppendGuid("g6");
  Delete("g3");
  SetWeight("g5", 0);
  Delete("g5");
  ds.Append();
  ds.FieldByName(S("GUID"))->SetAsString(S("g7"));  // still being inserted
  ds.CancelUpdates();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Snap(ds), before);
}

TEST_F(ChangeLogTest, MergeChangeLogKeepsCurrentValuesAsOriginal) {
  SetWeight("g2", 11);
  Delete("g3");
  ds.MergeChangeLog();
  EXPECT_EQ(ds.GetChangeCount(), 0);
  // After the merge there is nothing left to undo: g3 stays deleted and 11 is now the original
  // weight of g2.
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, S("GUID")), Names("g1,g2,g4,g5"));
  ds.Locate(S("GUID"), S("g2"));
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->OldValue().toDouble(), 11.0);
}

TEST_F(ChangeLogTest, ApplyUpdatesSendsTheLogWithKeysAndMerges) {
  ds.SetKeyFieldItems({S("GUID")});
  ds.SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  SetWeight("g2", 11);
  // Left unposted on purpose: the delta must still contain g6 as its second row.
  ds.Append();
  ds.FieldByName(S("GUID"))->SetAsString(S("g6"));  // posted by the apply
  EXPECT_EQ(ds.ApplyUpdates(0), 0);
  ASSERT_EQ(server.Applied.size(), 1u);
  const TDelta &sent = server.Applied[0];
  EXPECT_EQ(sent.KeyFields, QStringList{S("GUID")});
  EXPECT_EQ(sent.UpdateMode, TUpdateMode::upWhereKeyOnly);
  ASSERT_EQ(sent.Rows.size(), 2u);
  EXPECT_EQ(sent.Rows[1].NewValues[0].toString(), S("g6"));
  EXPECT_EQ(sent.Fields[0].OriginTable, S("T"));
  EXPECT_EQ(ds.GetChangeCount(), 0);
  EXPECT_EQ(ds.State(), dsBrowse);
  // With an empty log the call returns 0 without reaching the server.
  EXPECT_EQ(ds.ApplyUpdates(0), 0);
  EXPECT_EQ(server.Applied.size(), 1u);  // nothing to send
}

TEST_F(ChangeLogTest, FailedApplyLeavesTheLogExactlyAsItWas) {
  SetWeight("g2", 11);
  AppendGuid("g6");
  Delete("g4");
  // Set before the snapshot, because the index changes the row order that the snapshot records.
  ds.SetIndexFields({{S("WEIGHT"), true}});
  const TSnapshot before = Snap(ds);
  server.FailWith = S("ORA-00001: 违反唯一约束条件");
  // Caught by hand instead of with EXPECT_THROW so that the server's message can be compared
  // unchanged.
  try {
    ds.ApplyUpdates(0);
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), server.FailWith);
  }
  EXPECT_EQ(Snap(ds), before);
  ds.Locate(S("GUID"), S("g2"));
  EXPECT_EQ(ds.UpdateStatus(), usModified);
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->OldValue().toDouble(), 10.0);
  // The same log goes out again once the server is back.
  server.FailWith.clear();
  ds.ApplyUpdates(0);
  ASSERT_EQ(server.Applied.size(), 1u);
  // The edit of g2, the insert of g6 and the delete of g4, the same three entries the failed call
  // tried to send.
  EXPECT_EQ(server.Applied[0].Rows.size(), 3u);
  EXPECT_EQ(ds.GetChangeCount(), 0);

  // Without a server the apply raises as well, and the edit stays in the log.
  ds.SetRemoteServer(nullptr);
  SetWeight("g2", 1);
  EXPECT_THROW(ds.ApplyUpdates(0), Exception);
  EXPECT_EQ(ds.GetChangeCount(), 1);
}

TEST_F(ChangeLogTest, RefusedOperationsRaiseAndChangeNothing) {
  // Each of the first four cases allows everything but the flag its operation needs; Insert needs
  // the same flag as Append.
  struct Case {
    const char *name;
    TAllowedOperations allowed;
    std::function<void()> op;
  } cases[] = {
      {"append", opUpdateEh | opDeleteEh, [&] { ds.Append(); }},
      {"insert", opUpdateEh | opDeleteEh, [&] { ds.Insert(); }},
      {"edit", opAppendEh | opDeleteEh, [&] { ds.Edit(); }},
      {"delete", opAppendEh | opUpdateEh, [&] { ds.Delete(); }},
      {"nothing allowed", {}, [&] { ds.Edit(); }},
  };
  int events = 0;
  auto count = [&events](TClientDataSet *) { ++events; };
  ds.BeforeInsert = ds.BeforeEdit = ds.BeforeDelete = ds.BeforeScroll = count;
  TDataSource src;
  src.SetDataSet(&ds);
  int states = 0;
  QObject::connect(&src, &TDataSource::StateChange, &src, [&] { ++states; });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ds.SetAllowedOperations(c.allowed);
    ds.SetRecNo(2);
    const TSnapshot before = Snap(ds);
    // Reset after SetRecNo, since that move may itself fire BeforeScroll. From here a refusal has
    // to come before the first event or state change.
    events = states = 0;
    EXPECT_THROW(c.op(), Exception);
    EXPECT_EQ(Snap(ds), before);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(states, 0);
  }
  // All operations are allowed again, so the refusals below can come only from the read-only
  // setting.
  ds.SetAllowedOperations(opAppendEh | opUpdateEh | opDeleteEh);
  ds.SetReadOnly(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TSnapshot before = Snap(ds);
    EXPECT_THROW(c.op(), Exception);
    EXPECT_EQ(Snap(ds), before);
    EXPECT_EQ(ds.State(), dsBrowse);
  }
  ds.SetReadOnly(false);
  // A pending edit is not posted by a refused append.
  ds.SetAllowedOperations(opUpdateEh);
  ds.Edit();
  ds.FieldByName(S("WEIGHT"))->SetAsFloat(1);
  EXPECT_THROW(ds.Append(), Exception);
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.GetChangeCount(), 0);
  ds.Cancel();

  // Append and delete only, as the weighing entry uses it: a new record can be abandoned.
  ds.SetAllowedOperations(opAppendEh | opDeleteEh);
  ds.Append();
  // Deleting the unposted record brings the count back to the five loaded rows.
  ds.Delete();
  EXPECT_EQ(ds.RowCount(), 5);
  try {
    ds.Edit();
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(S("不允许修改")));
  }
}

TEST_F(ChangeLogTest, DataCopiesFieldsAndCurrentRowsWithTheLogMerged) {
  SetWeight("g2", 11);
  Delete("g3");
  AppendGuid("g6");
  // The source now shows g6 first, yet the copy below lists g1 to g6: Data follows the stored
  // order, not the index.
  ds.SetIndexFields({{S("GUID"), true}});
  TClientDataSet copy;
  copy.SetData(ds.Data());
  EXPECT_EQ(copy.State(), dsBrowse);
  EXPECT_EQ(copy.FieldCount(), 5);
  EXPECT_EQ(copy.FieldByName(S("OPTTIME"))->DataType(), TFieldType::ftDateTime);
  EXPECT_EQ(Column(copy, S("GUID")), Names("g1,g2,g4,g5,g6"));
  EXPECT_EQ(copy.GetChangeCount(), 0);
  copy.Locate(S("GUID"), S("g2"));
  EXPECT_DOUBLE_EQ(copy.FieldByName(S("WEIGHT"))->AsFloat(), 11.0);
  EXPECT_DOUBLE_EQ(copy.FieldByName(S("WEIGHT"))->OldValue().toDouble(), 11.0);
  // The copy is independent of its source.
  copy.Edit();
  copy.FieldByName(S("WEIGHT"))->SetAsFloat(99);
  copy.Post();
  ds.Locate(S("GUID"), S("g2"));
  EXPECT_DOUBLE_EQ(ds.FieldByName(S("WEIGHT"))->AsFloat(), 11.0);
  // The edit of g2, the delete of g3 and the insert of g6 are still pending here; taking Data
  // merges them in the packet, not in the source.
  EXPECT_EQ(ds.GetChangeCount(), 3);
}

TEST_F(ChangeLogTest, CloseDropsRowsAndChangesAndOpenNeedsAServer) {
  SetWeight("g2", 11);
  ds.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.GetChangeCount(), 0);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_THROW(ds.Next(), Exception);
  // Reads the server's packet afresh, so the edit made before Close is gone.
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.Close();
  ds.SetRemoteServer(nullptr);
  EXPECT_THROW(ds.Open(), Exception);
  ds.SetRemoteServer(&server);
  ds.SetCommandText(QString());
  EXPECT_THROW(ds.Open(), Exception);
  // "1=2": no rows but every field, ready for appending.
  server.Packet.Rows.clear();
  // The recording server does not evaluate the command; the empty result comes from the cleared
  // Rows.
  ds.SetCommandText(S("select a.* from T a where 1=2 "));
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof() && ds.Bof());
  EXPECT_NE(ds.FindField(S("OPTTIME")), nullptr);
  AppendGuid("new");
  EXPECT_EQ(ds.GetChangeCount(), 1);
}

}  // namespace
