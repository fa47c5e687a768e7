// The dataset holds its rows by column; whatever the size of a load (a few rows, enough for a
// text column to leave its dictionary, enough for a load split over threads), every value
// reads back as it was loaded, and sorting, finding and editing behave as on the rows.

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/text/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

namespace {

QString S(const char *s) { return QString::fromUtf8(s); }

enum { kKey, kSite, kWeight, kQty, kTime, kNote };

// Keys unique (some not ASCII), sites repeating (an empty text and NULL among them), numbers
// and times with NULLs, a note mostly NULL and sometimes long; one QTY carried as an int and
// one short row, as a packet may bring them.
TDataPacket Packet(int rows) {
  TDataPacket p;
  p.Fields = {{S("KEY"), TFieldType::ftString, 40, {}, {}},     {S("SITE"), TFieldType::ftString, 20, {}, {}},
              {S("WEIGHT"), TFieldType::ftFloat, 0, {}, {}},    {S("QTY"), TFieldType::ftInteger, 0, {}, {}},
              {S("OPTTIME"), TFieldType::ftDateTime, 0, {}, {}}, {S("NOTE"), TFieldType::ftString, 0, {}, {}}};
  const QVariant sites[] = {QVariant(S("站点01")), QVariant(S("站点02")), QVariant(S("出港")), QVariant(QString()),
                            QVariant(),            QVariant(S("b")),      QVariant(S("A"))};
  std::mt19937 rng(5);
  const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
  for (int i = 0; i < rows; ++i) {
    TRow row;
    row.push_back(QVariant(i % 3 ? QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0'))
                                 : QStringLiteral("键%1").arg(i)));
    row.push_back(sites[rng() % 7]);
    row.push_back(rng() % 9 == 0 ? QVariant() : QVariant(i % 50 == 0 ? -0.0 : double(rng() % 100000) / 4));
    row.push_back(rng() % 11 == 0 ? QVariant() : QVariant(qint64(rng() % 1000) - 500));
    row.push_back(rng() % 13 == 0 ? QVariant() : QVariant(start.addSecs(qint64(rng() % (366 * 86400)))));
    row.push_back(rng() % 17 == 0 ? QVariant(QString(int(rng() % 3000), QChar(u'注'))) : QVariant());
    p.Rows.push_back(std::move(row));
  }
  if (rows > 2) {
    p.Rows[size_t(rows * 2 / 3)][kQty] = QVariant(int(7));  // not the field's own qint64
    p.Rows[size_t(rows / 2)].resize(3);                      // padded with NULL
  }
  return p;
}

void ExpectSame(const QVariant &got, const QVariant &want, int row, int field) {
  SCOPED_TRACE(::testing::Message() << "row " << row << " field " << field);
  ASSERT_EQ(got.isNull(), want.isNull());
  if (want.isNull()) return;
  ASSERT_EQ(got.typeId(), want.typeId());
  ASSERT_EQ(got, want);
}

// The rows' order by SITE ascending then OPTTIME descending, NULLs last, ties as loaded.
std::vector<int> SortedBySiteTime(const TDataPacket &p) {
  auto at = [&](int r, int f) { return size_t(f) < p.Rows[size_t(r)].size() ? p.Rows[size_t(r)][size_t(f)] : QVariant(); };
  std::vector<int> order(p.Rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const QVariant sa = at(a, kSite), sb = at(b, kSite);
    if (sa.isNull() != sb.isNull()) return sb.isNull();
    if (!sa.isNull()) {
      const int c = sa.toString().compare(sb.toString());
      if (c != 0) return c < 0;
    }
    const QVariant ta = at(a, kTime), tb = at(b, kTime);
    if (ta.isNull() != tb.isNull()) return tb.isNull();
    if (!ta.isNull() && ta.toDateTime() != tb.toDateTime()) return ta.toDateTime() > tb.toDateTime();
    return false;
  });
  return order;
}

class ColumnStorage : public ::testing::TestWithParam<int> {};

TEST_P(ColumnStorage, EveryValueReadsBackAsLoaded) {
  const TDataPacket source = Packet(GetParam());
  TClientDataSet ds;
  TDataSource src;
  src.SetDataSet(&ds);
  ds.LoadFromPacket(TDataPacket(source));
  ASSERT_EQ(ds.RecordCount(), GetParam());
  for (int r = 0; r < ds.RowCount(); ++r)
    for (int f = 0; f < ds.FieldCount(); ++f) {
      const TRow &row = source.Rows[size_t(r)];
      const QVariant want = size_t(f) < row.size() ? row[size_t(f)] : QVariant();
      ExpectSame(ds.ValueAt(r, f), want, r, f);
      if (r % 97 == 0) ExpectSame(ds.RowValues(r)[size_t(f)], want, r, f);
    }
  // The same through the fields of the current record, and through Data.
  ds.Last();
  const TRow &last = source.Rows.back();
  for (int f = 0; f < ds.FieldCount(); ++f) ExpectSame(ds.Fields()[size_t(f)]->Value(), last[size_t(f)], ds.RecNo(), f);
  const TDataPacket data = ds.Data();
  ASSERT_EQ(data.Rows.size(), source.Rows.size());
  for (size_t r = 0; r < data.Rows.size(); r += 7)
    for (size_t f = 0; f < data.Rows[r].size(); ++f)
      ExpectSame(data.Rows[r][f], f < source.Rows[r].size() ? source.Rows[r][f] : QVariant(), int(r), int(f));

  // A const packet loads the same.
  TClientDataSet copy;
  copy.LoadFromPacket(source);
  for (int r = 0; r < copy.RowCount(); r += 13)
    for (int f = 0; f < copy.FieldCount(); ++f) ExpectSame(copy.ValueAt(r, f), ds.ValueAt(r, f), r, f);
}

TEST_P(ColumnStorage, SortsFindsAndEditsAsTheRows) {
  const TDataPacket source = Packet(GetParam());
  TClientDataSet ds;
  ds.LoadFromPacket(TDataPacket(source));
  ds.AddIndex(S("BySiteTime"), S("SITE;OPTTIME"), S("OPTTIME"));
  ds.SetIndexName(S("BySiteTime"));
  const std::vector<int> order = SortedBySiteTime(source);
  for (int r = 0; r < ds.RowCount(); ++r)
    ASSERT_EQ(ds.ValueAt(r, kKey), source.Rows[size_t(order[size_t(r)])][kKey]) << "row " << r;

  // Locate on a pooled key, exact and case-insensitive partial; Lookup of a typed column.
  const int wanted = GetParam() - 1;
  const QString key = source.Rows[size_t(wanted)][kKey].toString();
  ASSERT_TRUE(ds.Locate(S("KEY"), key));
  EXPECT_EQ(ds.FieldByName(S("KEY"))->AsString(), key);
  if (key.startsWith(QLatin1Char('K'))) {
    ASSERT_TRUE(ds.Locate(S("KEY"), key.toLower(), loCaseInsensitive | loPartialKey));
    EXPECT_TRUE(ds.FieldByName(S("KEY"))->AsString().startsWith(QLatin1Char('K')));
  }
  EXPECT_EQ(ds.Lookup(S("KEY"), key, S("QTY")), source.Rows[size_t(wanted)][kQty]);
  EXPECT_FALSE(ds.Locate(S("KEY"), S("no such key")));

  // Edit a record: a new key, a site never seen, NULL quantity; then a second one deleted.
  ASSERT_TRUE(ds.Locate(S("KEY"), key));
  const TBookmark mark = ds.GetBookmark();
  ds.Edit();
  ds.FieldByName(S("KEY"))->SetAsString(S("新键-") + QString(40, QChar(u'x')));
  ds.FieldByName(S("SITE"))->SetAsString(S("新站点"));
  ds.FieldByName(S("QTY"))->Clear();
  ds.Post();
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName(S("SITE"))->AsString(), S("新站点"));
  EXPECT_TRUE(ds.FieldByName(S("QTY"))->IsNull());
  EXPECT_EQ(ds.FieldByName(S("KEY"))->OldValue(), QVariant(key));
  ds.First();
  ds.Delete();
  const TDelta delta = ds.Delta();
  ASSERT_EQ(delta.Rows.size(), 2u);
  EXPECT_EQ(delta.Rows[0].OldValues[kKey], QVariant(key));
  EXPECT_EQ(delta.Rows[0].NewValues[kSite], QVariant(S("新站点")));

  // Cancelling the log gives back exactly what was loaded.
  ds.CancelUpdates();
  ds.SetIndexName(QString());
  ASSERT_EQ(ds.RowCount(), GetParam());
  for (int r = 0; r < ds.RowCount(); ++r)
    for (int f = 0; f < ds.FieldCount(); ++f) {
      const TRow &row = source.Rows[size_t(r)];
      ExpectSame(ds.ValueAt(r, f), size_t(f) < row.size() ? row[size_t(f)] : QVariant(), r, f);
    }
}

// The sum kept since the load stands for a pass over every row only while the rows shown
// are all the rows as loaded.
TEST_P(ColumnStorage, LoadedTotalOnlyWhileEveryRowIsShownAsLoaded) {
  const TDataPacket source = Packet(GetParam());
  TClientDataSet ds;
  long double sum = 0;
  EXPECT_FALSE(ds.LoadedTotal(kWeight, sum));  // inactive
  ds.LoadFromPacket(TDataPacket(source));
  auto pass = [&](int field) {
    long double total = 0;
    for (int r = 0; r < ds.RowCount(); ++r) total += ds.StoredValue(r, field).toDouble();
    return total;
  };
  ASSERT_TRUE(ds.LoadedTotal(kWeight, sum));
  EXPECT_EQ(sum, pass(kWeight));
  EXPECT_FALSE(ds.LoadedTotal(kSite, sum));  // a text field
  EXPECT_FALSE(ds.LoadedTotal(kTime, sum));
  EXPECT_FALSE(ds.LoadedTotal(kQty, sum));  // holds an int as loaded, kept as a QVariant
  // An index reorders the same rows: the sum still holds.
  ds.SetIndexFieldNames(S("SITE"));
  ASSERT_TRUE(ds.LoadedTotal(kWeight, sum));
  EXPECT_DOUBLE_EQ(double(sum), double(pass(kWeight)));

  ds.OnFilterRecord = [](TClientDataSet *d, bool &accept) { accept = !d->FieldByName(S("WEIGHT"))->IsNull(); };
  ds.SetFiltered(true);
  EXPECT_EQ(ds.LoadedTotal(kWeight, sum), ds.RowCount() == GetParam());
  ds.SetFiltered(false);

  ds.Append();
  EXPECT_FALSE(ds.LoadedTotal(kWeight, sum));  // a row being inserted
  ds.Cancel();
  ASSERT_TRUE(ds.LoadedTotal(kWeight, sum));

  ds.First();
  ds.Edit();
  ds.FieldByName(S("WEIGHT"))->SetAsFloat(123456.25);
  ds.Post();
  EXPECT_FALSE(ds.LoadedTotal(kWeight, sum));  // an edited value

  TClientDataSet other;
  other.LoadFromPacket(TDataPacket(source));
  other.Last();
  other.Delete();
  EXPECT_FALSE(other.LoadedTotal(kWeight, sum));  // a deleted row
}

// A few rows; past the point where a text column of mostly different values leaves its
// dictionary; a load large enough to be split over threads.
INSTANTIATE_TEST_SUITE_P(Sizes, ColumnStorage, ::testing::Values(5, 3000, 120000));

}  // namespace

// A reader fills the columns value by value, texts as the engine's UTF-8 bytes: repeated
// words (found by their bytes), bytes that are not UTF-8 (decoded with replacement, so two
// of them may give one word), a leading byte-order mark, enough distinct texts to leave the
// dictionary, values of another kind than the column's; each reads back as decoded, edits
// of the words found by their text still work, and the fields agree.
TEST(ColumnStorageFilled, ValuesPushedAsReadReadBackAsTheRowsWould) {
  const std::vector<QByteArray> words = {"站点01", "站点02", "", "\xEF\xBB\xBF" "站", "\xFF", "\xFE", "A\xC3", "plain"};
  for (int rows : {5, 300, 3000}) {
    SCOPED_TRACE(rows);
    TColumnStore store;
    store.Reset({TFieldType::ftString, TFieldType::ftString, TFieldType::ftFloat, TFieldType::ftDateTime,
                 TFieldType::ftInteger});
    std::vector<TRow> expected;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < rows; ++i) {
      TRow row;
      const QByteArray &word = words[size_t(i) % words.size()];
      if (i % 11 == 3) {
        store.PushNull(0);
        row.emplace_back();
      } else {
        store.PushUtf8(0, word.constData(), word.size());
        row.emplace_back(Utf8Text::Decode(word.constData(), word.size()));
      }
      const QByteArray key = "K" + QByteArray::number(i) + (i % 5 ? "" : "\xE9");
      store.PushUtf8(1, key.constData(), key.size());
      row.emplace_back(Utf8Text::Decode(key.constData(), key.size()));
      if (i == rows / 2) {
        store.PushInteger(2, 7);  // another kind: the column keeps it as written
        row.emplace_back(qint64(7));
      } else {
        store.PushFloat(2, i * 0.5);
        row.emplace_back(i * 0.5);
      }
      store.PushDateTime(3, start.addSecs(i));
      row.emplace_back(start.addSecs(i));
      store.PushInteger(4, i);
      row.emplace_back(qint64(i));
      store.EndRow();
      expected.push_back(std::move(row));
    }
    ASSERT_EQ(store.Slots(), size_t(rows));
    const TColumnStore copy = store.Copy();
    for (int i = 0; i < rows; ++i)
      for (int f = 0; f < 5; ++f) {
        ExpectSame(store.Value(size_t(i), f), expected[size_t(i)][size_t(f)], i, f);
        ExpectSame(copy.Value(size_t(i), f), expected[size_t(i)][size_t(f)], i, f);
      }
    // A word given as text after the load is the one the bytes gave.
    store.Set(0, 0, QVariant(Utf8Text::Decode("\xFE", 1)));
    store.Set(1, 0, QVariant(QStringLiteral("站点02")));
    ExpectSame(store.Value(0, 0), QVariant(QString(QChar(QChar::ReplacementCharacter))), 0, 0);
    ExpectSame(store.Value(1, 0), QVariant(QStringLiteral("站点02")), 1, 0);

    TDataPacket packet;
    packet.Fields = {{S("SITE"), TFieldType::ftString, 0, {}, {}}, {S("KEY"), TFieldType::ftString, 0, {}, {}},
                     {S("WEIGHT"), TFieldType::ftFloat, 0, {}, {}}, {S("OPTTIME"), TFieldType::ftDateTime, 0, {}, {}},
                     {S("N"), TFieldType::ftInteger, 0, {}, {}}};
    packet.Columns = std::make_shared<TColumnStore>(copy.Copy());
    TClientDataSet ds;
    ds.LoadFromPacket(std::move(packet));
    ASSERT_EQ(ds.RecordCount(), rows);
    int i = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
      const TRow &want = expected[size_t(i)];
      EXPECT_EQ(ds.Fields()[0]->IsNull(), want[0].isNull());
      EXPECT_EQ(ds.Fields()[0]->AsString(), want[0].toString());
      EXPECT_EQ(ds.Fields()[1]->AsString(), want[1].toString());
      EXPECT_EQ(ds.Fields()[2]->AsFloat(), want[2].toDouble());
      EXPECT_EQ(ds.Fields()[4]->AsInteger(), i);
      EXPECT_EQ(ds.Fields()[4]->AsFloat(), double(i));
    }
  }
}
