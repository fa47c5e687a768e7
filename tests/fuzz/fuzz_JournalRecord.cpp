// A journal record's stored form from any bytes, under either format: no crash, no undefined
// behaviour, no allocation beyond the bounds; what decodes stays within them, encodes and
// decodes back to the same form, and fails once any bit of that form changes or its key does.
#include "weighing/JournalRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const TJournalFormat format = data[0] & 1 ? TJournalFormat::Checksummed : TJournalFormat::Unchecked;
  const std::size_t keyLength = std::min<std::size_t>(data[1] % 33, size - 2);
  const QString key = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(keyLength));
  const QByteArray stored(reinterpret_cast<const char *>(data + 2 + keyLength), qsizetype(size - 2 - keyLength));

  TJournalRecord record;
  if (!DecodeJournalRecord(key, stored, format, record)) {
    if (!record.Values.empty()) __builtin_trap();  // nothing half-read is handed out
    return 0;
  }
  if (record.Key != key || record.Values.size() > size_t(kJournalMaxFields)) __builtin_trap();

  // What was read can be written again within the bounds.
  const QByteArray encoded = EncodeJournalRecord(record);
  if (encoded.size() > kJournalMaxRecordBytes) __builtin_trap();
  TJournalRecord again;
  if (!DecodeJournalRecord(key, encoded, TJournalFormat::Checksummed, again)) __builtin_trap();
  if (EncodeJournalRecord(again) != encoded || again.Values.size() != record.Values.size()) __builtin_trap();

  QByteArray changed = encoded;
  const qsizetype bit = qsizetype(data[0] >> 1) * 8 + (data[1] & 7);
  changed[bit / 8 % changed.size()] = char(changed[bit / 8 % changed.size()] ^ (1 << (bit % 8)));
  TJournalRecord broken;
  if (DecodeJournalRecord(key, changed, TJournalFormat::Checksummed, broken)) __builtin_trap();
  if (DecodeJournalRecord(key + QLatin1Char('x'), encoded, TJournalFormat::Checksummed, broken)) __builtin_trap();
  return 0;
}
