// The refusals an operator meets, told in the operator's words over the server's own, the
// same on both engines: a key that exists, a text that is no date-time, a missing table.
#include "ServerBackendFixture.h"

#include "platform/base/Exception.h"
#include "platform/db/TField.h"

namespace {

// Provokes refusals on a SQLite or PostgreSQL server and checks how the raised message is put
// together. A table pairs an action with the first line expected and with a piece of the server's
// own text; the loop runs the action through Refusal, which turns the exception into its message,
// and splits that at line breaks. The actions share one database per engine, so the truck stored
// in SetUp is what both duplicate-number cases collide with. A last query checks the opposite: a
// refusal outside the table stays on one line.
class ServerRefusalTest : public ServerBackendFixture, public testing::TestWithParam<TBackendKind> {
protected:
  void SetUp() override {
    OpenBackend(GetParam());
    FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, ORIG_WEIGHT) values ('粤A12345', 5200)"));
  }
  void TearDown() override { CloseBackend(); }

  // The message of what `run` raises; fails the test when nothing is raised.
  static QString Refusal(const std::function<void()> &run) {
    try {
      // An exception of another type is not caught here and fails the test through the framework.
      run();
    } catch (const Exception &e) {
      return e.Message();
    }
    // FAIL() returns without a value and cannot stand in a function returning QString. The empty
    // string returned instead splits into one line, so the size check in the loop stops the test.
    ADD_FAILURE() << "nothing was refused";
    return {};
  }
};

TEST_P(ServerRefusalTest, EachRefusalSaysWhatWasRefusedThenTheServersWords) {
  struct TCase {
    const char *Name;
    std::function<void()> Run;
    QString Words;  // the first line
    const char *Sqlite, *Postgres;  // what the second line holds
    QString PostgresWords = {};  // where PostgreSQL names only the part it could not read
  };
  const std::vector<TCase> cases = {
      {"a truck number saved twice",
       [this] {
         // The false condition fetches no rows but still brings the columns that Append needs.
         auto trucks = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT where 1=2"));
         trucks->Append();
         trucks->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A12345"));
         trucks->Post();
         trucks->ApplyUpdates(0);
       },
       QStringLiteral("班车牌号\"粤A12345\"已存在"), "UNIQUE constraint failed: TAB_TRUCK_WEIGHT.TRUCK_NUMBER",
       "already exists"},
      {"a renamed truck taking another's number",
       [this] {
         FServer->Execute(QStringLiteral("insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER) values ('粤A67890')"));
         auto trucks = OpenDataSet(QStringLiteral("select * from TAB_TRUCK_WEIGHT where TRUCK_NUMBER = '粤A67890'"));
         // There is no Post before ApplyUpdates, so this case also needs ApplyUpdates to take up
         // an edit still open; otherwise nothing would be refused.
         trucks->Edit();
         trucks->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(QStringLiteral("粤A12345"));
         trucks->ApplyUpdates(0);
       },
       QStringLiteral("班车牌号\"粤A12345\"已存在"), "UNIQUE constraint failed", "already exists"},
      {"a day that does not exist in a period",
       [this] {
         OpenDataSet(QStringLiteral("select * from TAB_VELMORA_MANAGER where OPTTIME >= "
                                    "to_date('2026-02-30 00:00:00','yyyy-mm-dd hh24:mi:ss')"));
       },
       QStringLiteral("\"2026-02-30 00:00:00\"不是有效的日期时间"), "to_date", "out of range"},
      {"a text that is no date-time",
       [this] { OpenDataSet(QStringLiteral("select * from TAB_VELMORA_MANAGER where OPTTIME >= to_date('abc')")); },
       QStringLiteral("\"abc\"不是有效的日期时间"), "to_date", "invalid input syntax"},
      {"a month that is no number",
       [this] {
         // PostgreSQL's first line is expected to quote just "x-", not the whole text, hence the
         // extra PostgresWords.
         OpenDataSet(QStringLiteral("select * from TAB_VELMORA_MANAGER where OPTTIME >= "
                                    "to_date('2026-1x-01 00:00:00','yyyy-mm-dd hh24:mi:ss')"));
       },
       QStringLiteral("\"2026-1x-01 00:00:00\"不是有效的日期时间"), "to_date", "invalid value",
       QStringLiteral("日期时间中的\"x-\"无效")},
      {"a table the database lacks",
       [this] { OpenDataSet(QStringLiteral("select * from TAB_NO_SUCH_TABLE")); },
       QStringLiteral("数据库中没有数据表\"TAB_NO_SUCH_TABLE\"（数据库未初始化或版本不符，请执行 velmora-admin init）"),
       "no such table: TAB_NO_SUCH_TABLE", "does not exist"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString message = Refusal(c.Run);
    const QStringList lines = message.split(QLatin1Char('\n'));
    // ASSERT ends the whole test here, so the cases after a one-line message do not run.
    ASSERT_GE(lines.size(), 2) << message.toStdString();
    EXPECT_EQ(lines[0], GetParam() == TBackendKind::Postgres && !c.PostgresWords.isEmpty() ? c.PostgresWords : c.Words)
        << message.toStdString();
    const char *server = GetParam() == TBackendKind::Sqlite ? c.Sqlite : c.Postgres;
    // PostgreSQL can add lines such as DETAIL to an error, so the search covers everything after
    // the first line.
    EXPECT_TRUE(lines.mid(1).join(QLatin1Char('\n')).contains(QLatin1String(server))) << message.toStdString();
  }
  // A refusal of another kind keeps the server's words alone.
  const QString other = Refusal([this] { OpenDataSet(QStringLiteral("select nothing_here from TAB_TRUCK_WEIGHT")); });
  // If the query were not refused, the empty message would pass this check, but Refusal has
  // already recorded the failure.
  EXPECT_FALSE(other.contains(QLatin1Char('\n'))) << other.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerRefusalTest, testing::Values(TBackendKind::Sqlite, TBackendKind::Postgres),
                         [](const testing::TestParamInfo<TBackendKind> &info) {
                           // The suffix becomes part of the test name, where only letters, digits
                           // and underscores are accepted.
                           return std::string(info.param == TBackendKind::Sqlite ? "Sqlite" : "Postgres");
                         });

}  // namespace
