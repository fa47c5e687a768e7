/*
 * Checks the evidence chain in memory, with no database. The fixture points XDG_CONFIG_HOME at a
 * temporary folder, makes a station key there, builds chains of sealed records and compares the
 * kinds of fault the check returns, in their order. Records are sealed one after another, because
 * a seal takes in the hash of the record before it. Further tests pin the signed text of a record,
 * its trip through table columns and the handling of the key file.
 */
#include "evidence/TEvidenceChain.h"
#include "platform/base/Exception.h"
#include "platform/secret/StationKey.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class EvidenceChain : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    FSaved = qgetenv("XDG_CONFIG_HOME");
    // Set before the key is made; otherwise Create would write into the configuration folder of
    // whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    FPublic = StationKey::Create(QStringLiteral("st-a"));
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", FSaved); }

  // A station's chain of `n` weighings, sealed in order.
  std::vector<TEvidenceRecord> Chain(int n, const QString &station = QStringLiteral("st-a")) {
    std::vector<TEvidenceRecord> chain;
    QString previous;
    for (int i = 1; i <= n; ++i) {
      TEvidenceRecord r;
      r.StationId = station;
      r.Sequence = i;
      r.SiteCode = QStringLiteral("S01");
      r.Event = TEvidenceRecord::kWeighed;
      r.ServerTime = QStringLiteral("2026-12-25 10:00:%1").arg(i, 2, 10, QLatin1Char('0'));
      r.StationTime = r.ServerTime;
      r.Operator = QStringLiteral("张三");
      r.Key = QStringLiteral("2026122510000%1").arg(i);
      r.Truck = QStringLiteral("粤B12345");
      r.Direction = QStringLiteral("进港");
      r.Gross = TEvidenceRecord::Number(12000.5 + i);
      r.Tare = TEvidenceRecord::Number(3000.0);
      r.Net = TEvidenceRecord::Number(9000.5 + i);
      // As a double, 0.1 + 0.2 is not 0.3 and takes 17 digits to write exactly, so the chain also
      // carries a fee that rounding would change.
      r.Fee = TEvidenceRecord::Number(0.1 + 0.2);
      r.GrossSource = i % 2 ? TEvidenceRecord::kIndicator : TEvidenceRecord::kManual;
      r.RawFrame = QStringLiteral("02 2b 30 31 32 03");
      // Sealing comes after the fields are filled, as a later change to one of them no longer fits
      // the hash.
      r.Seal(previous);
      previous = r.Hash;
      chain.push_back(r);
    }
    return chain;
  }

  std::vector<TEvidenceFaultKind> Kinds(const std::vector<TEvidenceRecord> &chain) {
    std::vector<TEvidenceFaultKind> kinds;
    for (const TEvidenceFault &f : TEvidenceChain::Check(chain, FPublic)) kinds.push_back(f.Kind);
    return kinds;
  }

  QTemporaryDir FConfig;
  QByteArray FSaved;
  QByteArray FPublic;
};

TEST_F(EvidenceChain, AWholeChainHasNoFault) {
  EXPECT_TRUE(TEvidenceChain::Check(Chain(5), FPublic).empty());
  EXPECT_TRUE(TEvidenceChain::Check({}, FPublic).empty());
}

TEST_F(EvidenceChain, EachTamperingIsFoundAsItsKind) {
  using K = TEvidenceFaultKind;
  struct TCase {
    const char *Name;
    std::function<void(std::vector<TEvidenceRecord> &)> Tamper;
    std::vector<K> Expected;
  };
  // Indexes count from 0, so c[2] is number 3. Changing its net leaves the stored hash, signature
  // and links alone: one Altered. Recomputing the hash makes the old signature wrong, and record 4
  // still names the old hash: Signature, then Link. Swapping records 2 and 3 whole gives 1, 3, 2,
  // 4, 5, three breaks in the count. With the numbers kept, both moved records fail link and hash,
  // and record 4 fails its link. The fee case works because doubles near 0.3 lie about 5.6e-17
  // apart.
  const TCase cases[] = {
      {"net weight changed", [](auto &c) { c[2].Net = QStringLiteral("8000"); }, {K::Altered}},
      {"operator changed", [](auto &c) { c[0].Operator = QStringLiteral("李四"); }, {K::Altered}},
      {"a value's last bit", [](auto &c) { c[1].Fee = TEvidenceRecord::Number(0.30000000000000004 + 1e-16); }, {K::Altered}},
      {"hash recomputed after a change", [](auto &c) { c[2].Net = QStringLiteral("8000"); c[2].Hash = c[2].ComputeHash(); },
       {K::Signature, K::Link}},
      {"a record removed", [](auto &c) { c.erase(c.begin() + 2); }, {K::Gap}},
      {"the last record removed is the end of the chain", [](auto &c) { c.pop_back(); }, {}},
      {"two records swapped, sequence numbers kept",
       [](auto &c) { std::swap(c[1], c[2]); std::swap(c[1].Sequence, c[2].Sequence); },
       {K::Link, K::Altered, K::Link, K::Altered, K::Link}},
      {"two records swapped whole", [](auto &c) { std::swap(c[1], c[2]); }, {K::Gap, K::Gap, K::Gap}},
  };
  for (const TCase &t : cases) {
    SCOPED_TRACE(t.Name);
    std::vector<TEvidenceRecord> chain = Chain(5);
    t.Tamper(chain);
    EXPECT_EQ(Kinds(chain), t.Expected);
  }
}

TEST_F(EvidenceChain, ARecordSignedByAnotherStationsKeyIsFound) {
  StationKey::Create(QStringLiteral("st-b"));
  std::vector<TEvidenceRecord> chain = Chain(3);
  // Station B writes a record in A's name, chained and hashed correctly.
  TEvidenceRecord forged = chain[1];
  forged.StationId = QStringLiteral("st-b");
  forged.Net = QStringLiteral("1");
  forged.Seal(chain[0].Hash);
  forged.StationId = QStringLiteral("st-a");
  // The name has gone back to st-a after the seal, so hash and signature are made again to fit the
  // record as it now stands.
  forged.Hash = forged.ComputeHash();
  forged.Signature = QString::fromLatin1(StationKey::Sign(QStringLiteral("st-b"), QByteArray::fromHex(forged.Hash.toLatin1())).toHex());
  chain[1] = forged;
  chain[2].PreviousHash = forged.Hash;  // relinked: only the signature tells
  chain[2].Hash = chain[2].ComputeHash();
  chain[2].Signature = QString::fromLatin1(StationKey::Sign(QStringLiteral("st-b"), QByteArray::fromHex(chain[2].Hash.toLatin1())).toHex());
  // Two faults: the record replaced and the one relinked after it, both signed by st-b. Links and
  // hashes agree, so no other kind appears.
  EXPECT_EQ(Kinds(chain), (std::vector{TEvidenceFaultKind::Signature, TEvidenceFaultKind::Signature}));
  // Under B's key the forged part is whole: it is the key, nothing else, that tells.
  const std::vector<TEvidenceRecord> forgedPart(chain.begin() + 1, chain.end());
  EXPECT_TRUE(TEvidenceChain::Check(forgedPart, StationKey::PublicKey(QStringLiteral("st-b")), &chain[0]).empty());
}

TEST_F(EvidenceChain, ThePartAfterAKnownRecordLinksToIt) {
  const std::vector<TEvidenceRecord> chain = Chain(4);
  const std::vector<TEvidenceRecord> tail(chain.begin() + 2, chain.end());
  // The third argument is the record just before the part. The tail starts with number 3, so
  // record 2 fits and record 1 does not.
  EXPECT_TRUE(TEvidenceChain::Check(tail, FPublic, &chain[1]).empty());
  EXPECT_FALSE(TEvidenceChain::Check(tail, FPublic, &chain[0]).empty());
}

TEST_F(EvidenceChain, CanonicalFormsOfDifferentRecordsDiffer) {
  // A value's text moved between neighbouring fields must not keep the form.
  TEvidenceRecord a = Chain(1)[0], b = a;
  a.Truck = QStringLiteral("AB");
  a.Direction = QStringLiteral("C");
  b.Truck = QStringLiteral("A");
  b.Direction = QStringLiteral("BC");
  // Joined without lengths, both pairs read ABC. The form writes a length before the value, as in
  // PLATE=9: further down, which keeps them apart.
  EXPECT_NE(a.Canonical(), b.Canonical());
  // Read back from the table's columns, a record hashes as it was signed.
  std::vector<std::pair<QString, QVariant>> columns;
  // PostgreSQL returns unquoted column names in lower case, so FromColumns has to match names
  // whatever their case.
  for (const auto &[name, value] : a.Columns()) columns.emplace_back(name.toLower(), value);
  EXPECT_EQ(TEvidenceRecord::FromColumns(columns).Canonical(), a.Canonical());
}

TEST_F(EvidenceChain, NumbersAreSignedInTheirShortestExactForm) {
  EXPECT_EQ(TEvidenceRecord::Number(9000.0), QStringLiteral("9000"));
  EXPECT_EQ(TEvidenceRecord::Number(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
  EXPECT_EQ(TEvidenceRecord::Number(QVariant()), QString());
  EXPECT_EQ(TEvidenceRecord::Number(QStringLiteral("")), QString());
}

TEST_F(EvidenceChain, TheStationKeyIsPrivateAndKept) {
  const QString file = StationKey::KeyFileName(QStringLiteral("st-a"));
  EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(FConfig.path() + QStringLiteral("/velmora/secret.key")).absolutePath());
  EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
  // Made once: init run again keeps the key the server knows.
  EXPECT_EQ(StationKey::Create(QStringLiteral("st-a")), FPublic);
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  EXPECT_THROW(StationKey::Sign(QStringLiteral("st-a"), "x"), Exception);
  EXPECT_THROW(StationKey::Create(QStringLiteral("../x")), Exception);
}

// A record as stations wrote it before the plate was kept, with the hash that code gave it.
TEvidenceRecord RecordOfBefore() {
  // The digest in the next test was taken over these very values: changing one, or setting a
  // plate, breaks that comparison. Hash and Signature stay unset, as ComputeHash is called without
  // them.
  TEvidenceRecord r;
  r.StationId = QStringLiteral("st-a");
  r.Sequence = 7;
  r.SiteCode = QStringLiteral("S01");
  r.Event = TEvidenceRecord::kWeighed;
  r.ServerTime = QStringLiteral("2026-12-25 10:00:07");
  r.StationTime = QStringLiteral("2026-12-25 10:00:06");
  r.Operator = QStringLiteral("张三");
  r.Key = QStringLiteral("202612251000071234");
  r.Truck = QStringLiteral("粤A11223");
  r.Direction = QStringLiteral("进港");
  r.Gross = QStringLiteral("15000");
  r.Tare = QStringLiteral("6000");
  r.Net = QStringLiteral("9000");
  r.Fee = QStringLiteral("181");
  r.GrossSource = TEvidenceRecord::kIndicator;
  r.Stable = QStringLiteral("1");
  r.StableMs = QStringLiteral("1250");
  r.RawFrame = QStringLiteral("3d 30 30 2e 30 35 31 30");
  r.Pictures = QStringLiteral("202612251000071234_1.jpg 00ff");
  r.PreviousHash = QStringLiteral("ab");
  return r;
}

TEST_F(EvidenceChain, ARecordWithoutAPlateKeepsItsHashAndAPlateIsSigned) {
  TEvidenceRecord r = RecordOfBefore();
  // A fixed digest pins the signed form itself. A change in field order or spelling would leave
  // new chains consistent but make stored records fail; it shows here.
  EXPECT_EQ(r.ComputeHash(), QStringLiteral("6961d68d8a0250a556b27f30e42601b9d31a102d04206fc484cabbd25095812a"));
  // An empty plate is left out of the form altogether, not written with length 0, which is why
  // records without one keep their hash.
  EXPECT_FALSE(r.Canonical().contains("PLATE="));
  r.Plate = QStringLiteral("粤A11223");
  // 9 is the length in UTF-8 bytes: three for 粤 and six for A11223, though the text has seven
  // characters.
  EXPECT_TRUE(r.Canonical().contains(QStringLiteral("PLATE=9:粤A11223\n").toUtf8())) << r.Canonical().toStdString();
  // Read back from the table's columns, the plate is signed as it was.
  std::vector<std::pair<QString, QVariant>> columns;
  for (const auto &[name, value] : r.Columns()) columns.emplace_back(name, value);
  EXPECT_EQ(TEvidenceRecord::FromColumns(columns).Plate, r.Plate);

  // A plate changed, removed or added after sealing is a changed record.
  const std::pair<const char *, std::function<void(std::vector<TEvidenceRecord> &)>> cases[] = {
      {"changed", [](auto &c) { c[1].Plate = QStringLiteral("粤A11224"); }},
      {"removed", [](auto &c) { c[1].Plate.clear(); }},
      {"added", [](auto &c) { c[2].Plate = QStringLiteral("粤A11223"); }},
  };
  for (const auto &[name, tamper] : cases) {
    SCOPED_TRACE(name);
    std::vector<TEvidenceRecord> chain = Chain(3);
    chain[1].Plate = QStringLiteral("粤A11223");
    chain[1].Seal(chain[0].Hash);
    // Record 2's new plate changes its hash, so record 3 must be sealed again after it to link to
    // the new one.
    chain[2].Seal(chain[1].Hash);
    ASSERT_TRUE(Kinds(chain).empty());
    tamper(chain);
    EXPECT_EQ(Kinds(chain), std::vector{TEvidenceFaultKind::Altered});
  }
}

}  // namespace
