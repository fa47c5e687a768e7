/*
 * Tests four helpers: decimal rounding, the check of a start and end date, splitting by a
 * separator, and file size. The date tests put their own responder in place of the message box, so
 * that they run without a user and can inspect what would have been shown. Their results also
 * depend on the time zone of the process, which the daylight saving test verifies first.
 */
#include "common/pas_Func.h"

#include "platform/base/Exception.h"
#include "platform/ui/TMessageBoxService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct TRoundCase {
  int Digits;
  double Value;
  double Expected;
};

// The stored double decides, not the decimal written: 1.005 is held slightly below and gives 1.00,
// 2.345 slightly above and gives 2.35. Digits from 0 to 16 round; the cases with -1 and 17 give 0
// instead of failing.
TEST(RoundDecimals, RoundsHalfAwayFromZeroInExtendedPrecision) {
  const TRoundCase cases[] = {
      {0, 2.5, 3},        {0, -2.5, -3},        {0, 2.49, 2},
      {2, 2.345, 2.35},   {2, 1.005, 1.00},     {2, 0.015, 0.01},  // doubles just below
      {2, -0.005, -0.01}, {2, -0.004, 0},       {2, 15000, 15000},
      {2, 1234.5678, 1234.57},                  {16, 1.5, 1.5},
      {3, 30720 / 1024.0, 30},                  {3, 30721 / 1024.0, 30.001},
      {17, 1.5, 0},       {-1, 1.5, 0},         {0, 0, 0},
  };
  for (const TRoundCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "digits " << c.Digits << " value " << c.Value);
    EXPECT_DOUBLE_EQ(RoundDecimals(c.Digits, c.Value), c.Expected);
  }
}

TEST(RoundDecimals, DiffersFromADoublePrecisionProduct) {
  // 0.015 * 1000 in double is exactly 15, which would round up to 0.02.
  ASSERT_EQ(std::trunc(0.015 * 1000.0), 15.0);
  // The double nearest to 0.015 is a little smaller. In extended precision its product with 1000
  // stays under 15, so the third decimal is 4 and the value rounds down.
  EXPECT_DOUBLE_EQ(RoundDecimals(2, 0.015), 0.01);
}

TEST(RoundDecimals, ValuesBeyondSixtyFourBitsFail) {
  // The limit applies to the scaled value: 1e18 with two decimals is at least 1e20, while a signed
  // 64-bit integer ends near 9.22e18.
  EXPECT_THROW(RoundDecimals(2, 1e18), Exception);
  EXPECT_THROW(RoundDecimals(0, -1e19), Exception);
  EXPECT_THROW(RoundDecimals(2, std::numeric_limits<double>::quiet_NaN()), Exception);
  EXPECT_THROW(RoundDecimals(0, std::numeric_limits<double>::infinity()), Exception);
  // Still fits with one more decimal digit, as 9.2e18.
  EXPECT_DOUBLE_EQ(RoundDecimals(0, 9.2e17), 9.2e17);
}

// Records each message box request and answers OK at once.
class CheckDateRangeTest : public testing::Test {
protected:
  void SetUp() override {
    FPrevious = TMessageBoxService::SetResponder([this](const TMessageBoxRequest &request) {
      FShown.push_back(request);
      return TMsgResult::OK;
    });
  }
  // The responder is shared by the whole program and captures this fixture, so it must be put back
  // before the fixture is destroyed.
  void TearDown() override { TMessageBoxService::SetResponder(FPrevious); }

  std::vector<TMessageBoxRequest> FShown;
  TMessageBoxService::TResponder FPrevious;
};

// Fails is the expected return value: CheckDateRange gives true when it refuses the dates.
struct TDateCase {
  const char *Start;
  const char *End;
  int MaxDays;
  bool Fails;
  const char *Text;  // nullptr: no box
  const char *Caption;
};

// A period of exactly MaxDays passes, and anything longer is refused, be it a minute. In the last
// case 30000 days are 2,592,000,000 seconds, more than a signed 32-bit integer holds
// (2,147,483,647).
TEST_F(CheckDateRangeTest, ReportsEachProblemWithItsBox) {
  const TDateCase cases[] = {
      {"2024-03-01 08:00:00", "2024-03-01 08:00:00", 31, false, nullptr, nullptr},
      {"2024-03-01 08:00:00", "2024-04-01 08:00:00", 31, false, nullptr, nullptr},
      {"2024-03-01 08:00:00", "2024-04-01 08:01:00", 31, true,
       "详细：结束日期不能超过开始日期\"31\"天！", "日期时间错误"},
      {"2024-03-01 08:00:00", "2024-03-01 07:59:59", 31, true,
       "详细：结束日期不能比开始日期还早！", "日期时间错误"},
      {"2024-03-01", "2024-03-02", 1, false, nullptr, nullptr},
      {"2024/3/1 8:00:00", "2024/3/2 8:00:01", 1, true,
       "详细：结束日期不能超过开始日期\"1\"天！", "日期时间错误"},
      {"not a date", "2024-03-01 08:00:00", 31, true, "详细：您所输入的日期时间错误！",
       "日期时间格式"},
      {"2024-03-01 08:00:00", "", 31, true, "详细：您所输入的日期时间错误！", "日期时间格式"},
      {"2024-02-30 08:00:00", "2024-03-01 08:00:00", 31, true, "详细：您所输入的日期时间错误！",
       "日期时间格式"},
      // A limit whose seconds exceed 32 bits must not wrap into refusing every period.
      {"2000-01-01", "2024-01-01", 30000, false, nullptr, nullptr},
  };
  for (const TDateCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Start << " .. " << c.End << " max " << c.MaxDays);
    const QString start = QString::fromUtf8(c.Start), end = QString::fromUtf8(c.End);

    FShown.clear();
    // With the last argument false the answer is the same but no box may appear.
    EXPECT_EQ(CheckDateRange(start, end, c.MaxDays, false), c.Fails);
    EXPECT_TRUE(FShown.empty());

    EXPECT_EQ(CheckDateRange(start, end, c.MaxDays, true), c.Fails);
    if (c.Text == nullptr) {
      EXPECT_TRUE(FShown.empty());
      continue;
    }
    // Fatal on purpose: the lines below index the first request.
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].Text, QString::fromUtf8(c.Text));
    EXPECT_EQ(FShown[0].Caption, QString::fromUtf8(c.Caption));
    EXPECT_EQ(FShown[0].Icon, TMsgIcon::Warning);
    EXPECT_EQ(FShown[0].Buttons, TMsgButtons::OK);
  }
}

// This program runs in Europe/Berlin, where the clocks go forward on 2024-03-31 at 02:00 and
// back on 2024-10-27 at 03:00.
TEST_F(CheckDateRangeTest, CountsCalendarDaysAndClockTimeAcrossDaylightSaving) {
  // In a zone without these clock changes the cases would pass without testing anything.
  ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
  // From 10 October to 10 November 745 hours pass, one more than 31 days of 24 hours, yet the
  // period is allowed. From 10 March 12:00 to 10 April 12:30 only 743.5 pass, yet it is refused.
  // Counting elapsed time would get both wrong.
  const TDateCase cases[] = {
      {"2024-10-10 00:00:00", "2024-11-10 00:00:00", 31, false, nullptr, nullptr},
      {"2024-10-10 00:00:00", "2024-11-10 00:00:01", 31, true,
       "详细：结束日期不能超过开始日期\"31\"天！", "日期时间错误"},
      {"2024-03-10 12:00:00", "2024-04-10 12:00:00", 31, false, nullptr, nullptr},
      {"2024-03-10 12:00:00", "2024-04-10 12:30:00", 31, true,
       "详细：结束日期不能超过开始日期\"31\"天！", "日期时间错误"},
      // Inside the hour the clocks skip, and the hour they go through twice.
      {"2024-03-31 02:30:00", "2024-03-31 02:45:00", 1, false, nullptr, nullptr},
      {"2024-03-31 02:30:00", "2024-04-01 02:30:00", 1, false, nullptr, nullptr},
      {"2024-10-27 02:30:00", "2024-10-28 02:30:00", 1, false, nullptr, nullptr},
      {"2024-10-27 02:30:00", "2024-10-27 02:29:59", 1, true, "详细：结束日期不能比开始日期还早！", "日期时间错误"},
  };
  for (const TDateCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Start << " .. " << c.End);
    FShown.clear();
    EXPECT_EQ(CheckDateRange(QString::fromUtf8(c.Start), QString::fromUtf8(c.End), c.MaxDays, true), c.Fails);
    ASSERT_EQ(FShown.size(), c.Text ? 1u : 0u);
    if (c.Text) {
      EXPECT_EQ(FShown[0].Text, QString::fromUtf8(c.Text));
    }
  }
}

struct TSplitCase {
  const char *Text;
  const char *Separator;
  std::vector<const char *> Expected;
};

// A piece counts only when a separator follows it, so "a;b" loses its "b" and a list must end with
// its separator. An empty separator gives no pieces. In "Aa;" split by "A", the piece before the
// first letter is empty and the rest is unterminated.
TEST(SplitText, AddsOnlyTerminatedPieces) {
  const TSplitCase cases[] = {
      {"a;b;c;", ";", {"a", "b", "c"}},
      {"a;b", ";", {"a"}},
      {";;", ";", {"", ""}},
      {"", ";", {}},
      {"no separator", ";", {}},
      {"x||y||", "||", {"x", "y"}},
      {"Aa;", "A", {""}},  // exact, case-sensitive comparison
      {"abc;", "", {}},
      {"宽度,顺序,", ",", {"宽度", "顺序"}},
  };
  for (const TSplitCase &c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.Text << "\" by \"" << c.Separator << '"');
    // The old entry must be gone afterwards, even where the text yields no pieces.
    QStringList list{QStringLiteral("stale")};
    SplitText(list, QString::fromUtf8(c.Text), QString::fromUtf8(c.Separator));
    QStringList expected;
    for (const char *piece : c.Expected) expected.append(QString::fromUtf8(piece));
    EXPECT_EQ(list, expected);
  }
}

TEST(FileSizeOf, SizeOfTheFirstMatchingEntry) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The file is closed when the lambda ends, so its full size is on disk before it is measured.
  auto write = [&](const QString &name, qsizetype size) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
  };
  write(QStringLiteral("20240301080000123_1.jpg"), 30721);
  write(QStringLiteral("empty.txt"), 0);

  EXPECT_EQ(FileSizeOf(folder.filePath(QStringLiteral("20240301080000123_1.jpg"))), 30721);
  // The name may hold the wildcards * and ?. Just one file matches here, so the test does not
  // depend on the order of the folder's entries.
  EXPECT_EQ(FileSizeOf(folder.filePath(QStringLiteral("*.jpg"))), 30721);
  EXPECT_EQ(FileSizeOf(folder.filePath(QStringLiteral("2024030108000012?_1.jpg"))), 30721);
  EXPECT_EQ(FileSizeOf(folder.filePath(QStringLiteral("empty.txt"))), 0);
  // A missing file, a pattern without a match and a folder all give 0, as an empty file does; the
  // result alone cannot tell them apart.
  EXPECT_EQ(FileSizeOf(folder.filePath(QStringLiteral("missing.jpg"))), 0);
  EXPECT_EQ(FileSizeOf(folder.filePath(QStringLiteral("*.png"))), 0);
  EXPECT_EQ(FileSizeOf(folder.path()), 0);
}

}  // namespace
