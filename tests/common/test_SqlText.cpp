#include "common/SqlText.h"

#include <gtest/gtest.h>

#include <utility>

TEST(QuotedStr, DoublesInnerQuotesBetweenOuterOnes) {
  const std::pair<const char *, const char *> cases[] = {
      {"", "''"}, {"广州天河站", "'广州天河站'"}, {"O'Brien", "'O''Brien'"}, {"''", "''''''"},
      {"x' or '1'='1", "'x'' or ''1''=''1'"}, {"a\\'", "'a\\'''"},
  };
  for (const auto &[text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(QuotedStr(QString::fromUtf8(text)), QString::fromUtf8(expected));
  }
}

TEST(SqlToDate, WritesTheDateTimeInTheFormItsFormatTextReads) {
  EXPECT_EQ(SqlToDate(QDateTime(QDate(2026, 3, 5), QTime(8, 3, 9))),
            QStringLiteral("to_date('2026-03-05 08:03:09','yyyy-mm-dd hh24:mi:ss')"));
}
