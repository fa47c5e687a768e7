/*
 * Maps an evidence record to its table columns and back, builds the bytes that are hashed, and
 * seals and checks the result. Columns() sets the one order that the SELECT list and the canonical
 * bytes share. Sealing runs from Columns() through CanonicalHead() and CanonicalTail() to
 * ComputeHash() and then the signer, so the other fields must be filled in before Seal(). The
 * signature covers only the stored Hash text, so a record's content is proven only when
 * HashValid() and SignatureValid() both hold.
 */
#include "evidence/TEvidenceRecord.h"

#include "platform/secret/StationKey.h"

#include <QCryptographicHash>
#include <QLocale>

#include <sodium.h>

// These texts are stored in the table and are part of the hashed bytes. With another wording,
// records already stored would no longer match the comparisons made against these constants.
const QString TEvidenceRecord::kWeighed = QStringLiteral("称重");
const QString TEvidenceRecord::kCorrected = QStringLiteral("更正");
const QString TEvidenceRecord::kDeleted = QStringLiteral("删除");
const QString TEvidenceRecord::kIndicator = QStringLiteral("称重仪表");
const QString TEvidenceRecord::kManual = QStringLiteral("手工输入");

// The names serve both as SQL columns and as labels inside the hashed bytes. Renaming or
// reordering an entry that is hashed changes the hash of records already signed.
std::vector<std::pair<QString, QString>> TEvidenceRecord::Columns() const {
  return {
      {QStringLiteral("STATION_ID"), StationId},
      {QStringLiteral("SEQ"), QString::number(Sequence)},
      {QStringLiteral("SITE_CODE"), SiteCode},
      {QStringLiteral("EVENT"), Event},
      {QStringLiteral("SERVER_TIME"), ServerTime},
      {QStringLiteral("STATION_TIME"), StationTime},
      {QStringLiteral("OPTMAN"), Operator},
      {QStringLiteral("GUID"), Key},
      {QStringLiteral("TRUCK_NUMBER"), Truck},
      {QStringLiteral("PLATE"), Plate},
      {QStringLiteral("CENTER_SITE"), Direction},
      {QStringLiteral("REAL_WEIGHT"), Gross},
      {QStringLiteral("ORIG_WEIGHT"), Tare},
      {QStringLiteral("WEIGHT"), Net},
      {QStringLiteral("WEIGHT_FEE"), Fee},
      {QStringLiteral("GROSS_SOURCE"), GrossSource},
      {QStringLiteral("STABLE"), Stable},
      {QStringLiteral("STABLE_MS"), StableMs},
      {QStringLiteral("RAW_FRAME"), RawFrame},
      {QStringLiteral("PICTURES"), Pictures},
      {QStringLiteral("CHANGES"), Changes},
      {QStringLiteral("REASON"), Reason},
      {QStringLiteral("PREV_HASH"), PreviousHash},
      {QStringLiteral("HASH"), Hash},
      {QStringLiteral("SIGNATURE"), Signature},
  };
}

TEvidenceRecord TEvidenceRecord::FromColumns(const std::vector<std::pair<QString, QVariant>> &columns) {
  TEvidenceRecord r;
  const std::pair<const char *, QString TEvidenceRecord::*> texts[] = {
      {"STATION_ID", &TEvidenceRecord::StationId}, {"SITE_CODE", &TEvidenceRecord::SiteCode},
      {"EVENT", &TEvidenceRecord::Event},          {"SERVER_TIME", &TEvidenceRecord::ServerTime},
      {"STATION_TIME", &TEvidenceRecord::StationTime}, {"OPTMAN", &TEvidenceRecord::Operator},
      {"GUID", &TEvidenceRecord::Key},             {"TRUCK_NUMBER", &TEvidenceRecord::Truck},
      {"PLATE", &TEvidenceRecord::Plate},
      {"CENTER_SITE", &TEvidenceRecord::Direction}, {"REAL_WEIGHT", &TEvidenceRecord::Gross},
      {"ORIG_WEIGHT", &TEvidenceRecord::Tare},     {"WEIGHT", &TEvidenceRecord::Net},
      {"WEIGHT_FEE", &TEvidenceRecord::Fee},       {"GROSS_SOURCE", &TEvidenceRecord::GrossSource},
      {"STABLE", &TEvidenceRecord::Stable},        {"STABLE_MS", &TEvidenceRecord::StableMs},
      {"RAW_FRAME", &TEvidenceRecord::RawFrame},   {"PICTURES", &TEvidenceRecord::Pictures},
      {"CHANGES", &TEvidenceRecord::Changes},      {"REASON", &TEvidenceRecord::Reason},
      {"PREV_HASH", &TEvidenceRecord::PreviousHash}, {"HASH", &TEvidenceRecord::Hash},
      {"SIGNATURE", &TEvidenceRecord::Signature},
  };
  // Names may come in any order; when one appears twice, the later value wins, and a field whose
  // column is absent keeps its default.
  for (const auto &[name, value] : columns) {
    // SEQ is the one numeric member, so it cannot go through the table of QString members.
    if (name.compare(QLatin1String("SEQ"), Qt::CaseInsensitive) == 0) {
      r.Sequence = value.toLongLong();
      continue;
    }
    // NULL and empty text both become "", so a server that stores "" as NULL still gives back a
    // record with the same hash.
    for (const auto &[column, member] : texts)
      if (name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0) r.*member = value.isNull() ? QString() : value.toString();
  }
  return r;
}

QString TEvidenceRecord::ColumnList() {
  QStringList names;
  // An empty record is enough here, since only the names are used.
  for (const auto &[name, value] : TEvidenceRecord().Columns()) names << name;
  return names.join(QStringLiteral(", "));
}

std::vector<TEvidenceRecord> TEvidenceRecord::FromPacket(const TDataPacket &packet) {
  std::vector<TEvidenceRecord> records;
  records.reserve(packet.Rows.size());
  // One buffer serves all rows: each pass overwrites every entry, so nothing carries over. A row
  // must hold at least as many values as the packet has fields.
  std::vector<std::pair<QString, QVariant>> columns(packet.Fields.size());
  for (const TRow &row : packet.Rows) {
    for (size_t i = 0; i < packet.Fields.size(); ++i) columns[i] = {packet.Fields[i].Name, row[i]};
    records.push_back(FromColumns(columns));
  }
  return records;
}

QByteArray TEvidenceRecord::Canonical() const { return CanonicalHead() + CanonicalTail(PreviousHash); }

namespace {

// The length counts UTF-8 bytes, not characters: EVENT with 称重 gives "EVENT=6:称重". Because the
// length comes first, a value may itself hold line breaks or '=', as CHANGES does, without being
// taken for the next field.
void AppendCanonical(QByteArray &out, const QString &name, const QString &value) {
  const QByteArray bytes = value.toUtf8();
  out += name.toLatin1();
  out += '=';
  out += QByteArray::number(bytes.size());
  out += ':';
  out += bytes;
  out += '\n';
}

}  // namespace

QByteArray TEvidenceRecord::CanonicalHead() const {
  QByteArray out;
  out.reserve(512);
  for (const auto &[name, value] : Columns()) {
    // PREV_HASH is skipped because CanonicalTail() adds it; the hash and signature cannot be part
    // of their own input.
    if (name == QLatin1String("PREV_HASH") || name == QLatin1String("HASH") || name == QLatin1String("SIGNATURE")) continue;
    // PLATE alone is dropped when empty; another empty field still counts, for example as
    // "REASON=0:".
    if (name == QLatin1String("PLATE") && value.isEmpty()) continue;
    AppendCanonical(out, name, value);
  }
  return out;
}

QByteArray TEvidenceRecord::CanonicalTail(const QString &previousHash) {
  QByteArray out;
  AppendCanonical(out, QStringLiteral("PREV_HASH"), previousHash);
  return out;
}

QString TEvidenceRecord::ComputeHash() const {
  return QString::fromLatin1(QCryptographicHash::hash(Canonical(), QCryptographicHash::Sha256).toHex());
}

// The signer is made from StationId, so that must be set before the call.
void TEvidenceRecord::Seal(const QString &previousHash) { Seal(previousHash, StationKey::TSigner(StationId)); }

void TEvidenceRecord::Seal(const QString &previousHash, const StationKey::TSigner &signer) {
  PreviousHash = previousHash;
  // The hash covers PreviousHash, so the link has to be set first; the signature in turn needs the
  // finished hash.
  Hash = ComputeHash();
  // What is signed is the 32 raw bytes of the hash, not its 64 hex characters; SignatureValid()
  // decodes the text the same way.
  Signature = QString::fromLatin1(signer.Sign(QByteArray::fromHex(Hash.toLatin1())).toHex());
}

bool TEvidenceRecord::SignatureValid(const QByteArray &publicKey) const {
  // sodium_init() returns 1 when the library is already initialised, so only a negative result is
  // a failure.
  if (sodium_init() < 0) return false;
  const QByteArray signature = QByteArray::fromHex(Signature.toLatin1());
  const QByteArray hash = QByteArray::fromHex(Hash.toLatin1());
  // The verify call takes no lengths for key and signature and reads a fixed number of bytes from
  // each, so both sizes are checked first. An empty key or a cut-off signature ends here as false.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                     reinterpret_cast<const unsigned char *>(hash.constData()),
                                     static_cast<unsigned long long>(hash.size()),
                                     reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

QString TEvidenceRecord::Number(const QVariant &value) {
  // Without this test a null would convert to 0 and be signed as a weight of "0" instead of as no
  // weight.
  if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty())) return QString();
  bool ok = false;
  const double d = value.toDouble(&ok);
  // Text that is no number is kept as it stands, while "12.50" comes out as "12.5".
  if (!ok) return value.toString();
  return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
