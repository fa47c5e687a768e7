/*
 * Checks that QuotedStr wraps a text in single quotes and doubles those inside, leaving other
 * characters, a backslash included, as they are.
 */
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
