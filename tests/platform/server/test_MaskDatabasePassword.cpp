// Database addresses as they are shown: every password a user may have typed into one is
// replaced by "***", and nothing else of the address changes.
#include "platform/server/MaskDatabasePassword.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TCase {
  const char *Address;
  const char *Shown;
};

void PrintTo(const TCase &c, std::ostream *os) { *os << c.Address; }

class MaskDatabasePasswordTest : public testing::TestWithParam<TCase> {};

TEST_P(MaskDatabasePasswordTest, ShowsTheAddressWithoutItsPassword) {
  const QString address = QString::fromUtf8(GetParam().Address);
  const QString shown = MaskDatabasePassword(address);
  EXPECT_EQ(shown.toStdString(), GetParam().Shown);
  // Masking what is already masked changes nothing.
  EXPECT_EQ(MaskDatabasePassword(shown).toStdString(), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MaskDatabasePasswordTest,
    testing::Values(
        // Nothing to hide.
        TCase{"sqlite:velmora.db", "sqlite:velmora.db"},
        TCase{"sqlite:/srv/a=b@c/velmora.db", "sqlite:/srv/a=b@c/velmora.db"},
        TCase{"postgresql://127.0.0.1:5432/velmora", "postgresql://127.0.0.1:5432/velmora"},
        TCase{"postgresql://velmora@db.example/velmora", "postgresql://velmora@db.example/velmora"},
        TCase{"postgresql://db.example/velmora?sslmode=require&connect_timeout=5",
              "postgresql://db.example/velmora?sslmode=require&connect_timeout=5"},
        TCase{"", ""},
        // The userinfo of a URL: raw, percent-encoded, with blanks, "@", "/", ":" or "?" inside.
        TCase{"postgresql://velmora:secret@127.0.0.1:5432/velmora", "postgresql://velmora:***@127.0.0.1:5432/velmora"},
        TCase{"postgresql://velmora:Pw%20x@127.0.0.1:5432/velmora", "postgresql://velmora:***@127.0.0.1:5432/velmora"},
        TCase{"postgresql://velmora:Pw x@127.0.0.1:5432/velmora", "postgresql://velmora:***@127.0.0.1:5432/velmora"},
        TCase{"postgres://velmora:p@ss:w/rd@db.example/velmora", "postgres://velmora:***@db.example/velmora"},
        TCase{"postgresql://velmora:pa?ss#1@db.example/velmora", "postgresql://velmora:***@db.example/velmora"},
        TCase{"POSTGRESQL://:secret@db.example", "POSTGRESQL://:***@db.example"},
        TCase{"  postgresql://velmora:secret@db.example/velmora ", "  postgresql://velmora:***@db.example/velmora "},
        TCase{"velmora:secret@db.example/velmora", "velmora:***@db.example/velmora"},
        // Query parameters, any letter case, percent-encoded, a raw "&" inside the value.
        TCase{"postgresql://127.0.0.1:5432/velmora?password=secret", "postgresql://127.0.0.1:5432/velmora?password=***"},
        TCase{"postgresql://127.0.0.1/velmora?user=velmora&password=Pw%20x&sslmode=require",
              "postgresql://127.0.0.1/velmora?user=velmora&password=***&sslmode=require"},
        TCase{"postgresql://127.0.0.1/velmora?PassWord=a&b&sslmode=disable",
              "postgresql://127.0.0.1/velmora?PassWord=***&sslmode=disable"},
        TCase{"postgresql://127.0.0.1/velmora?pass%77ord=secret", "postgresql://127.0.0.1/velmora?pass%77ord=***"},
        TCase{"postgresql://127.0.0.1/velmora?sslpassword=key&password=pw",
              "postgresql://127.0.0.1/velmora?sslpassword=***&password=***"},
        TCase{"postgresql://u:one@127.0.0.1/velmora?password=two", "postgresql://u:***@127.0.0.1/velmora?password=***"},
        // key=value connection strings: unquoted, quoted with blanks and escaped quotes, blanks
        // around "=", an unterminated quote.
        TCase{"host=127.0.0.1 port=5432 dbname=velmora user=velmora password=secret",
              "host=127.0.0.1 port=5432 dbname=velmora user=velmora password=***"},
        TCase{"host=127.0.0.1 password='Pw x' dbname=velmora", "host=127.0.0.1 password=*** dbname=velmora"},
        TCase{"password = 'it\\'s a secret'  host=db", "password = ***  host=db"},
        TCase{"host=db PASSWORD=a\\ b user=velmora", "host=db PASSWORD=*** user=velmora"},
        TCase{"host=db password='never closed user=velmora", "host=db password=***"},
        // Text that stops being a connection string cannot leak what follows.
        TCase{"host=db oops password secret", "host=db oops ***"}));

}  // namespace
