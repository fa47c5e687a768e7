#include "weighing/JournalRecord.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QTimeZone>

namespace {

constexpr qsizetype kChecksumBytes = 32;  // SHA-256

// Over the key and the values, so a record moved to another key fails as well.
QByteArray Checksum(const QString &key, const QByteArray &payload) {
  const QByteArray text = key.toUtf8();
  QByteArray length(4, '\0');
  const quint32 size = quint32(text.size());
  for (int i = 0; i < 4; ++i) length[i] = char(size >> (24 - 8 * i));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(length);
  hash.addData(text);
  hash.addData(payload);
  return hash.result();
}

// Only the kinds a field holds are read back: Qt's own reading of containers and images
// trusts the counts it finds and would allocate whatever a damaged file says.
bool IsFieldType(quint32 type) {
  switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
      return true;
    default:
      return false;
  }
}

// A date-time of a named time zone only with a zone the system knows: Qt opens the zone's
// file under the name it reads, which may lead anywhere (a FIFO hangs the reading). `at` is
// where the value starts: type, null flag, day, time, then the kind of time and the zone.
bool IsKnownZone(const QByteArray &payload, qsizetype at) {
  // Past the type (4 bytes), the null flag (1), the day (8) and the time (4): the byte that
  // says whether the time is local, UTC, an offset or a named zone.
  const qsizetype timeKind = at + 4 + 1 + 8 + 4;
  if (timeKind >= payload.size()) return false;
  if (payload[timeKind] != char(Qt::TimeZone)) return quint8(payload[timeKind]) < quint8(Qt::TimeZone);
  QDataStream in(payload.sliced(timeKind + 1));
  in.setVersion(QDataStream::Qt_6_4);
  QString zone;
  in >> zone;
  if (in.status() != QDataStream::Ok || zone.size() > 64) return false;
  // Qt's own markers of a zone given by its offset, and of none.
  if (zone == QLatin1String("OffsetFromUtc") || zone == QLatin1String("-No Time Zone Specified!")) return true;
  static const QList<QByteArray> known = QTimeZone::availableTimeZoneIds();
  return known.contains(zone.toUtf8());
}

bool DecodeValues(const QByteArray &payload, TJournalRecord &record) {
  QBuffer buffer;
  buffer.setData(payload);
  buffer.open(QIODevice::ReadOnly);
  QDataStream in(&buffer);
  in.setVersion(QDataStream::Qt_6_4);
  qint32 count = -1;
  in >> count;
  if (in.status() != QDataStream::Ok || count < 0 || count > kJournalMaxFields) return false;
  record.Values.reserve(size_t(count));
  for (qint32 i = 0; i < count; ++i) {
    QString name;
    in >> name;
    // A value starts with its type: look at it before Qt reads the rest.
    const qint64 at = buffer.pos();
    quint32 type = 0;
    in >> type;
    if (in.status() != QDataStream::Ok || !IsFieldType(type)) return false;
    if (type == QMetaType::QDateTime && !IsKnownZone(payload, qsizetype(at))) return false;
    buffer.seek(at);
    QVariant value;
    in >> value;
    if (in.status() != QDataStream::Ok) return false;
    record.Values.emplace_back(std::move(name), std::move(value));
  }
  return buffer.atEnd();
}

}  // namespace

QByteArray EncodeJournalRecord(const TJournalRecord &record) {
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << qint32(record.Values.size());
  for (const auto &[name, value] : record.Values) out << name << value;
  return Checksum(record.Key, payload) + payload;
}

bool DecodeJournalRecord(const QString &key, const QByteArray &stored, TJournalFormat format,
                         TJournalRecord &record) {
  record.Key = key;
  record.Values.clear();
  // Values of the first format too, so they stay within the bound once given their checksum.
  const qsizetype payloadBound = kJournalMaxRecordBytes - kChecksumBytes;
  if (key.isEmpty() || key.size() > kJournalMaxKeyLength ||
      stored.size() > (format == TJournalFormat::Checksummed ? kJournalMaxRecordBytes : payloadBound))
    return false;
  QByteArray payload = stored;
  if (format == TJournalFormat::Checksummed) {
    if (stored.size() < kChecksumBytes) return false;
    payload = stored.mid(kChecksumBytes);
    if (Checksum(key, payload) != stored.first(kChecksumBytes)) return false;
  }
  if (!DecodeValues(payload, record)) {
    record.Values.clear();
    return false;
  }
  return true;
}
