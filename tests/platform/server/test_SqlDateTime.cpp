/*
 * Runs a table of date-time texts through both overloads of SqlDateTime::Parse and compares each
 * result with the expected local time. Rows with an invalid expected value are refusals and end
 * after the validity check.
 */
#include "platform/server/SqlDateTime.h"

#include <gtest/gtest.h>

TEST(SqlDateTime, ReadsTheEngineFormsAsTheLocalWallClockTime) {
  struct TCase {
    const char *Text;
    QDateTime Expected;  // invalid for a refusal
  };
  const QDateTime morning(QDate(2024, 1, 5), QTime(8, 30, 0));
  // The fraction and the +08 offset are dropped, not applied: all the 08:30 forms must equal
  // 08:30:00.000 local time, and a kept .250 would fail the equality check.
  const TCase cases[] = {
      {"2024-01-05 08:30:00", morning},
      {"2024-01-05T08:30:00", morning},
      {"2024-01-05 08:30:00.250", morning},
      {"2024-01-05 08:30:00+08", morning},
      {"2024-01-05 08:30", morning},
      {"2024-01-05", QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
      {"2024-07-01 23:59:59", QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59))},
      // Days on which daylight-saving zones change their offset.
      {"2024-03-10 12:00:00", QDateTime(QDate(2024, 3, 10), QTime(12, 0))},
      {"2024-10-27 23:00:00", QDateTime(QDate(2024, 10, 27), QTime(23, 0))},
      {"2024-02-30 00:00:00", {}},
      {"2024-01-05 25:00:00", {}},
      {"05/01/2024", {}},
      {"", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    const QDateTime value = SqlDateTime::Parse(QString::fromLatin1(c.Text));
    ASSERT_EQ(value.isValid(), c.Expected.isValid());
    if (!value.isValid()) continue;
    EXPECT_EQ(value, c.Expected);
    EXPECT_EQ(value.date(), c.Expected.date());
    EXPECT_EQ(value.time(), c.Expected.time());
    // The first 19 characters cover 2024-01-05T08:30:00, leaving out any offset suffix.
    EXPECT_EQ(value.toString(Qt::ISODate).left(19), c.Expected.toString(Qt::ISODate).left(19));
    EXPECT_EQ(SqlDateTime::Format(value), SqlDateTime::Format(c.Expected));
    const QByteArray utf8(c.Text);
    EXPECT_EQ(SqlDateTime::Parse(utf8.constData(), utf8.size()), value);
  }
}
