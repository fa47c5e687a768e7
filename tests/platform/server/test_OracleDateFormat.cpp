#include "platform/server/OracleDateFormat.h"

#include <gtest/gtest.h>

namespace {

struct TParseCase {
  const char *Text;
  const char *Format;
  const char *Expected;  // yyyy-MM-dd HH:mm:ss, or nullptr for a refusal
};

}  // namespace

TEST(OracleDateFormat, ParsesTheFormsTheWindowsWrite) {
  const TParseCase cases[] = {
      {"2024-01-05 08:30:00", "yyyy-mm-dd hh24:mi:ss", "2024-01-05 08:30:00"},
      {"2024-01-05 23:59:59", "YYYY-MM-DD HH24:MI:SS", "2024-01-05 23:59:59"},
      {"2024/1/5 8:03:09", "yyyy-mm-dd hh24:mi:ss", "2024-01-05 08:03:09"},
      {"2024-01-05", "yyyy-mm-dd hh24:mi:ss", "2024-01-05 00:00:00"},
      {"20240105083000", "yyyymmddhh24miss", "2024-01-05 08:30:00"},
      {"05-JAN-2024 12:15:00 PM", "dd-mon-yyyy hh:mi:ss am", "2024-01-05 12:15:00"},
      {"05-jan-24 12:15:00 am", "dd-mon-yy hh12:mi:ss pm", "2024-01-05 00:15:00"},
      {"2024-02-30 00:00:00", "yyyy-mm-dd hh24:mi:ss", nullptr},
      {"2024-01-05 24:00:00", "yyyy-mm-dd hh24:mi:ss", nullptr},
      {"2024-01-05 08:30:00 extra", "yyyy-mm-dd hh24:mi:ss", nullptr},
      {"abc", "yyyy-mm-dd", nullptr},
  };
  for (const TParseCase &c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Format);
    QString error;
    const QDateTime value =
        OracleDateFormat::Parse(QString::fromUtf8(c.Text), QString::fromUtf8(c.Format), &error);
    if (!c.Expected) {
      EXPECT_FALSE(value.isValid());
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    ASSERT_TRUE(value.isValid()) << error.toStdString();
    EXPECT_EQ(value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(), c.Expected);
  }
}

TEST(OracleDateFormat, FormatsElementsAndKeepsLiterals) {
  const QDateTime t(QDate(2024, 1, 5), QTime(14, 7, 9));
  EXPECT_EQ(OracleDateFormat::Format(t, QStringLiteral("YYYY-MM-DD hh24:mi:ss")), QStringLiteral("2024-01-05 14:07:09"));
  EXPECT_EQ(OracleDateFormat::Format(t, QStringLiteral("yyyymmdd")), QStringLiteral("20240105"));
  EXPECT_EQ(OracleDateFormat::Format(t, QStringLiteral("dd-MON-yy hh:mi PM")), QStringLiteral("05-JAN-24 02:07 PM"));
  EXPECT_EQ(OracleDateFormat::Format(t, QStringLiteral("yyyy\"年\"mm\"月\"")), QStringLiteral("2024年01月"));
}
