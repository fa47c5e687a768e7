/*
 * Checks how dataset fields convert, store and display values, and how format strings turn numbers
 * and dates into text. The field tests share a fixture that loads the same packet into a fresh
 * dataset before each test, so an edit in one cannot reach another. A test looks fields up by
 * name, opens an edit where it means to write, and reads the result back through the same field
 * objects. The last test needs no dataset and calls the formatting functions directly.
 */
#include "DbTestData.h"

#include "platform/db/FieldFormat.h"

#include <gtest/gtest.h>

namespace {

class FieldTest : public ::testing::Test {
protected:
  void SetUp() override { ds.LoadFromPacket(WeighingPacket()); }
  TClientDataSet ds;
};

TEST_F(FieldTest, NullIsDistinctFromEmptyText) {
  // Row g4 has an empty SITE beside a NULL QTY and OPTTIME, so both cases are read from one
  // record. A NULL number reads as 0 and a NULL date as an invalid QDateTime, so IsNull is what
  // tells a NULL quantity from a real zero.
  ds.Locate(QStringLiteral("GUID"), QStringLiteral("g4"));
  EXPECT_FALSE(ds.FieldByName(QStringLiteral("SITE"))->IsNull());
  EXPECT_EQ(ds.FieldByName(QStringLiteral("SITE"))->AsString(), QString());
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("QTY"))->IsNull());
  EXPECT_EQ(ds.FieldByName(QStringLiteral("QTY"))->AsInteger(), 0);
  EXPECT_FALSE(ds.FieldByName(QStringLiteral("OPTTIME"))->AsDateTime().isValid());

  ds.Edit();
  ds.FieldByName(QStringLiteral("SITE"))->Clear();
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("SITE"))->IsNull());
  // This must stay the last write to SITE: the searches after Post need g4 to hold an empty text,
  // not NULL.
  ds.FieldByName(QStringLiteral("SITE"))->SetAsString(QString());
  EXPECT_FALSE(ds.FieldByName(QStringLiteral("SITE"))->IsNull());
  // An empty text written to a number or a date gives NULL, as typing nothing in an edit does.
  ds.FieldByName(QStringLiteral("WEIGHT"))->SetAsString(QString());
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("WEIGHT"))->IsNull());
  ds.FieldByName(QStringLiteral("OPTTIME"))->SetAsString(QStringLiteral("  "));
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("OPTTIME"))->IsNull());
  ds.Post();
  ds.Locate(QStringLiteral("SITE"), QString());
  EXPECT_EQ(ds.FieldByName(QStringLiteral("GUID"))->AsString(), QStringLiteral("g4"));
  // Locating NULL finds the NULL site, not the empty one.
  ASSERT_TRUE(ds.Locate(QStringLiteral("SITE"), QVariant()));
  EXPECT_EQ(ds.FieldByName(QStringLiteral("GUID"))->AsString(), QStringLiteral("g5"));
}

TEST_F(FieldTest, ConversionsBetweenKinds) {
  TField *w = ds.FieldByName(QStringLiteral("WEIGHT"));
  TField *q = ds.FieldByName(QStringLiteral("QTY"));
  TField *t = ds.FieldByName(QStringLiteral("OPTTIME"));
  TField *g = ds.FieldByName(QStringLiteral("GUID"));
  EXPECT_EQ(w->AsString(), QStringLiteral("9"));
  EXPECT_EQ(t->AsString(), QStringLiteral("2024-01-05 08:30:00"));
  ds.Edit();
  // Blanks around the number are dropped, and the stored value is a double, not the text that was
  // typed.
  w->SetAsString(QStringLiteral(" 15000.5 "));
  EXPECT_DOUBLE_EQ(w->AsFloat(), 15000.5);
  EXPECT_EQ(w->Value().typeId(), QMetaType::Double);
  w->SetAsFloat(0.02);
  EXPECT_EQ(w->AsString(), QStringLiteral("0.02"));
  q->SetAsString(QStringLiteral("42"));
  EXPECT_EQ(q->AsInteger(), 42);
  EXPECT_EQ(q->Value().typeId(), QMetaType::LongLong);
  t->SetAsString(QStringLiteral("2024-02-29 23:01:02"));
  EXPECT_EQ(t->AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 1, 2)));
  // A time of midnight is left out of the text, while 08:30:00 above is kept.
  t->SetAsDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
  EXPECT_EQ(t->AsString(), QStringLiteral("2024-03-01"));
  g->SetAsFloat(9000);
  EXPECT_EQ(g->AsString(), QStringLiteral("9000"));

  // Each text is wrong for its field's kind: a unit after the number, a fraction or letters for an
  // integer, a month 13. A refused write must leave the previous value in place.
  struct Bad {
    TField *field;
    const char *text;
  } bad[] = {{w, "12kg"}, {q, "1.5"}, {q, "abc"}, {t, "2024-13-01 00:00:00"}};
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.text);
    const QVariant before = b.field->Value();
    EXPECT_THROW(b.field->SetAsString(QString::fromLatin1(b.text)), Exception);
    EXPECT_EQ(b.field->Value(), before);
  }
}

TEST_F(FieldTest, WritingOutsideEditOrReadOnlyRaises) {
  TField *site = ds.FieldByName(QStringLiteral("SITE"));
  EXPECT_THROW(site->SetAsString(QStringLiteral("x")), Exception);
  EXPECT_EQ(site->AsString(), QStringLiteral("北京"));
  site->SetReadOnly(true);
  // With an edit open, only the read-only flag can cause the refusal, and the refused write must
  // not mark the record as modified.
  ds.Edit();
  EXPECT_THROW(site->SetAsString(QStringLiteral("x")), Exception);
  EXPECT_FALSE(ds.Modified());
  ds.Cancel();
  ds.Close();
  EXPECT_THROW(ds.FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("x")), Exception);
}

TEST_F(FieldTest, FieldByNameIgnoresCaseAndNamesTheMissingField) {
  // This compares pointers: both spellings must give the same field object, not two equal ones.
  EXPECT_EQ(ds.FieldByName(QStringLiteral("weight")), ds.FieldByName(QStringLiteral("WEIGHT")));
  EXPECT_EQ(ds.FindField(QStringLiteral("nope")), nullptr);
  ds.setObjectName(QStringLiteral("cdsInput"));
  try {
    ds.FieldByName(QStringLiteral("NOPE"));
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("NOPE")));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("cdsInput")));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("找不到字段")));
  }
}

TEST_F(FieldTest, FieldObjectsSurviveReopenWithTheSameColumns) {
  // A pointer taken before Close stays valid when the reopened packet has the same columns, and so
  // do the label and format set through it.
  TField *w = ds.FieldByName(QStringLiteral("WEIGHT"));
  w->SetDisplayLabel(QStringLiteral("毛重"));
  w->SetDisplayFormat(QStringLiteral("#,##0.00"));
  ds.Close();
  ds.LoadFromPacket(WeighingPacket());
  EXPECT_EQ(ds.FieldByName(QStringLiteral("WEIGHT")), w);
  EXPECT_EQ(w->DisplayLabel(), QStringLiteral("毛重"));
  EXPECT_EQ(w->DisplayText(), QStringLiteral("9.00"));
  // Without a label of its own, a field shows its name.
  EXPECT_EQ(ds.FieldByName(QStringLiteral("SITE"))->DisplayLabel(), QStringLiteral("SITE"));
  EXPECT_EQ(w->Alignment(), Qt::Alignment(Qt::AlignRight));
  EXPECT_EQ(ds.FieldByName(QStringLiteral("SITE"))->Alignment(), Qt::Alignment(Qt::AlignLeft));
}

TEST(FieldFormat, FloatAndDateFormats) {
  // "0" forces a digit and "#" shows one only if needed, so "0.##" turns 2.5 into "2.5" and 2 into
  // "2", with no point left over. -0.2 rounds to zero and loses its sign. An empty format hides
  // the binary error of 0.1 + 0.2.
  struct Case {
    const char *format;
    double value;
    const char *text;
  } cases[] = {{"#,##0.00", 1234567.891, "1,234,567.89"},
               {"0.00", 0.5, "0.50"},
               {"0.##", 2.5, "2.5"},
               {"0.##", 2, "2"},
               {"#,##0", -1234.4, "-1,234"},
               {"0", -0.2, "0"},
               {"", 15000, "15000"},
               {"", 0.1 + 0.2, "0.3"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatFloatText(QString::fromLatin1(c.format), c.value), QString::fromLatin1(c.text));
  }
  const QDateTime dt(QDate(2024, 1, 5), QTime(8, 3, 9));
  EXPECT_EQ(FormatDateTimeText(QStringLiteral("yyyy-mm-dd hh:nn:ss"), dt), QStringLiteral("2024-01-05 08:03:09"));
  // "mm" means minutes after "hh" but the month after "yyyy", so one format gives both 01 and 03.
  EXPECT_EQ(FormatDateTimeText(QStringLiteral("yyyy-mm-dd hh:mm"), dt), QStringLiteral("2024-01-05 08:03"));
  // Quoted parts are copied as they stand, and a single m or d drops the leading zero.
  EXPECT_EQ(FormatDateTimeText(QStringLiteral("yyyy\"年\"m\"月\"d\"日\""), dt), QStringLiteral("2024年1月5日"));
  EXPECT_EQ(FormatDateTimeText(QString(), QDateTime(QDate(2024, 1, 5), QTime(0, 0))), QStringLiteral("2024-01-05"));
}

}  // namespace
