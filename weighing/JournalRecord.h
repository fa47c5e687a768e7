#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

// One weighing kept by the journal: its key and its field values, as posted.
struct TJournalRecord {
  QString Key;
  std::vector<std::pair<QString, QVariant>> Values;
};

// How a journal file stores its records (its SQLite user_version). Files of the first
// stations hold the values alone; every record written since carries a checksum.
enum class TJournalFormat { Unchecked = 0, Checksummed = 1 };

// A record's stored form is bounded: a weighing has a few dozen fields of a few texts.
constexpr int kJournalMaxFields = 256;
constexpr qsizetype kJournalMaxRecordBytes = 1024 * 1024;
constexpr qsizetype kJournalMaxKeyLength = 256;

// The stored form of `record` (its key is stored beside it, but covered by the checksum).
QByteArray EncodeJournalRecord(const TJournalRecord &record);
// Reads the values of the record of `key` from its stored form into `record` (its key set
// to `key`). False when the form is damaged: a checksum that does not match, a count or
// size out of bounds (an empty key too), a value of a type no field holds, or bytes left over.
bool DecodeJournalRecord(const QString &key, const QByteArray &stored, TJournalFormat format,
                         TJournalRecord &record);
