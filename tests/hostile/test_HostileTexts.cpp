// Random hostile texts (quotes, backslashes, "--", ";", comment marks, CJK, emoji, control
// characters other than NUL, texts as long as their column) in every place where a window
// puts text into SQL and through ApplyUpdates, on SQLite and on PostgreSQL: each query runs
// as a query of that text, finds exactly the rows that hold it, and every value reads back
// byte for byte. VELMORA_HOSTILE_TEXTS sets how many (10,000 unless set),
// VELMORA_HOSTILE_SEED repeats a run.

#include "e2e/TScriptStation.h"

#include "platform/db/TClientDataSetEx.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/server/TSqlServer.h"
#include "records/ufrm_WeigthRPT.h"
#include "records/ufrm_velmoraEdit.h"
#include "common/SqlText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <random>

namespace {

int TextCount() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("VELMORA_HOSTILE_TEXTS", &ok);
  return ok && n > 0 ? n : 10000;
}

// A text of 1 to `width` characters (code points), drawn from what breaks SQL text built
// by hand and what breaks encodings.
QString HostileText(std::mt19937 &random, int width) {
  static const char32_t kPieces[][4] = {{U'\''}, {U'\'', U'\''}, {U'"'}, {U'\\'}, {U'-', U'-'}, {U';'},
                                        {U'/', U'*'}, {U'*', U'/'}, {U'%'}, {U'_'}, {U'\n'}, {U'\r'},
                                        {U'\t'}, {U' '}, {U'\x7f'}, {U'\x01'}, {U'\x1b'}, {U'?'}, {U'$', U'1'},
                                        {U':', U'a'}, {U'\u2028'}, {U'\uFEFF'}, {U'\u0085'}, {U'\u00A0'}};
  const int length = 1 + int(random() % unsigned(width));
  std::u32string text;
  while (int(text.size()) < length) {
    switch (random() % 6) {
      case 0: text += char32_t(0x4E00 + random() % 0x5000); break;   // CJK
      case 1: text += char32_t(0x1F600 + random() % 0x50); break;    // emoji
      case 2: text += char32_t(0x20 + random() % 0x5F); break;       // printable ASCII
      case 3: text += char32_t(1 + random() % 0x1F); break;          // control, never NUL
      default: {
        const auto &piece = kPieces[random() % std::size(kPieces)];
        for (char32_t c : piece)
          if (c && int(text.size()) < length) text += c;
      }
    }
  }
  // Built by hand: Qt's UTF-32 decoding would drop a leading U+FEFF as a byte order mark.
  QString result;
  for (char32_t c : text) {
    if (c > 0xFFFF) {
      result += QChar(QChar::highSurrogate(c));
      result += QChar(QChar::lowSurrogate(c));
    } else {
      result += QChar(char16_t(c));
    }
  }
  return result;
}

class HostileTextsTest : public ::testing::TestWithParam<TScriptBackend> {};

TEST_P(HostileTextsTest, EveryTextIsAQueryOfThatTextAndReadsBackByteExact) {
  TScriptStation station(GetParam());
  std::unique_ptr<TSqlServer> server =
      TRemoteServerFactory::Open(TConnectionSettings::Load(station.Path()), station.Path());
  bool seeded = false;
  const unsigned seed = qEnvironmentVariableIsSet("VELMORA_HOSTILE_SEED")
                            ? unsigned(qEnvironmentVariable("VELMORA_HOSTILE_SEED").toUInt(&seeded))
                            : std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const int n = TextCount();

  // Each weighing holds its text in every text column a window filters or shows: truck
  // number and direction (20 wide), sites (100), operator (50).
  struct TWeighing {
    QString Key, Truck, Direction, Site, Man;
  };
  std::vector<TWeighing> weighings;
  const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
  {
    TClientDataSetEx cds;
    cds.SetRemoteServer(server.get());
    cds.SetKeyFieldItems({QStringLiteral("GUID")});
    cds.SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    cds.SetCommandText(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "));
    cds.Open();
    for (int i = 0; i < n; ++i) {
      TWeighing w{QStringLiteral("T%1").arg(i, 8, 10, QLatin1Char('0')), HostileText(random, 20), HostileText(random, 20),
                  HostileText(random, 100), HostileText(random, 50)};
      cds.Append();
      cds.FieldByName(QStringLiteral("GUID"))->SetAsString(w.Key);
      cds.FieldByName(QStringLiteral("OPTTIME"))->SetAsDateTime(start.addSecs(i));
      cds.FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(w.Truck);
      cds.FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(w.Direction);
      cds.FieldByName(QStringLiteral("OWNER_SITE"))->SetAsString(w.Site);
      cds.FieldByName(QStringLiteral("OPTSITE"))->SetAsString(w.Site);
      cds.FieldByName(QStringLiteral("OPTMAN"))->SetAsString(w.Man);
      cds.FieldByName(QStringLiteral("WEIGHT"))->SetAsFloat(i);
      cds.Post();
      weighings.push_back(w);
      if (cds.ChangeCount() == 500 || i == n - 1) {
        ASSERT_NO_THROW(cds.ApplyUpdates(0));
      }
    }
  }

  // Read back whole.
  const TDataPacket all = server->Open(QStringLiteral(
      "select GUID, TRUCK_NUMBER, CENTER_SITE, OWNER_SITE, OPTSITE, OPTMAN from TAB_VELMORA_MANAGER order by GUID"));
  ASSERT_EQ(int(all.Rows.size()), n);
  int mismatches = 0;
  for (int i = 0; i < n; ++i) {
    const TRow &row = all.Rows[size_t(i)];
    const TWeighing &w = weighings[size_t(i)];
    const QString expected[] = {w.Key, w.Truck, w.Direction, w.Site, w.Site, w.Man};
    for (int c = 0; c < 6; ++c)
      if (row[size_t(c)].toString().toUtf8() != expected[c].toUtf8()) {
        ++mismatches;
        ADD_FAILURE() << "row " << i << " column " << c << ": " << expected[c].toUtf8().toHex().toStdString()
                      << " read back as " << row[size_t(c)].toString().toUtf8().toHex().toStdString();
      }
  }
  EXPECT_EQ(mismatches, 0);

  // The windows' own queries with each text as the site, owning site and direction filter.
  QHash<QString, QSet<QString>> bySiteAndDirection;
  for (const TWeighing &w : weighings) bySiteAndDirection[w.Site + QChar(0) + w.Direction].insert(w.Key);
  const QString from = start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const QString to = start.addSecs(n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  int queries = 0;
  for (const TWeighing &w : weighings) {
    const QSet<QString> expected = bySiteAndDirection.value(w.Site + QChar(0) + w.Direction);
    QSet<QString> found;
    TDataPacket rows;
    ASSERT_NO_THROW(rows = server->Open(Tfrm_velmoraEdit::QueryText(from, to, w.Site, w.Direction, w.Site)))
        << w.Site.toStdString();
    for (const TRow &row : rows.Rows) found.insert(row[0].toString());  // GUID is the first column
    EXPECT_EQ(found, expected) << w.Key.toStdString() << " site " << w.Site.toUtf8().toHex().toStdString()
                               << " direction " << w.Direction.toUtf8().toHex().toStdString();

    const QString condition = Tfrm_WeigthRPT::ConditionText(from, to, w.Site, w.Site, w.Direction, w.Site);
    ASSERT_NO_THROW(rows = server->Open(Tfrm_WeigthRPT::DetailText(condition, w.Site)));
    EXPECT_EQ(int(rows.Rows.size()), int(expected.size()));
    ASSERT_NO_THROW(rows = server->Open(Tfrm_WeigthRPT::SummaryText(condition)));
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(rows.Rows[0][0].toString().toUtf8(), w.Site.toUtf8());
    queries += 3;
  }

  // Shared settings: a name, and a value as long as its column.
  QHash<QString, QString> settings;
  {
    TClientDataSetEx cds;
    cds.SetRemoteServer(server.get());
    cds.SetKeyFieldItems({QStringLiteral("SHARE_NAME")});
    cds.SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    cds.SetCommandText(QStringLiteral("select * from tab_share_set where 1=2"));
    cds.Open();
    for (int i = 0; i < n; ++i) {
      const QString name = HostileText(random, 100);
      if (settings.contains(name)) continue;
      const QString value = HostileText(random, 1000);
      settings.insert(name, value);
      cds.Append();
      cds.FieldByName(QStringLiteral("SHARE_NAME"))->SetAsString(name);
      cds.FieldByName(QStringLiteral("SHARE_VALUE"))->SetAsString(value);
      cds.Post();
      if (cds.ChangeCount() == 500) {
        ASSERT_NO_THROW(cds.ApplyUpdates(0));
      }
    }
    ASSERT_NO_THROW(cds.ApplyUpdates(0));
  }
  for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
    TDataPacket rows;
    ASSERT_NO_THROW(rows = server->Open(QStringLiteral("select SHARE_VALUE from tab_share_set where SHARE_NAME=") +
                                        QuotedStr(it.key())));
    ASSERT_EQ(rows.Rows.size(), 1u) << it.key().toUtf8().toHex().toStdString();
    EXPECT_EQ(rows.Rows[0][0].toString().toUtf8(), it.value().toUtf8());
    ++queries;
  }
  std::cout << "[ figures ] " << n << " weighings and " << settings.size() << " settings of random texts, " << queries
            << " queries, " << mismatches << " values read back changed\n";
}

INSTANTIATE_TEST_SUITE_P(Backends, HostileTextsTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);

}  // namespace
