#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

struct sqlite3;

// One weighing kept by the journal: its key and its field values, as posted.
struct TJournalRecord {
  QString Key;
  std::vector<std::pair<QString, QVariant>> Values;
};

// The station's own record of weighings posted but not yet on the server: an SQLite file
// in the station folder, every write its own transaction, synchronous=FULL, so a record is
// on the disk before the post that wrote it returns and survives a crash or a power cut.
// Records keep the order they were first written in; writing a key again replaces its
// values in place.
class TWeighingJournal {
public:
  // Opens (creating when missing) the journal file; throws Exception when it cannot.
  explicit TWeighingJournal(const QString &fileName);
  ~TWeighingJournal();
  TWeighingJournal(const TWeighingJournal &) = delete;
  TWeighingJournal &operator=(const TWeighingJournal &) = delete;

  // "WeighingJournal.db" in the station folder.
  static QString DefaultFileName();

  void Write(const TJournalRecord &record);
  // Puts `record` (a new key) in the place of `oldKey`'s record, in one statement; written
  // anew when `oldKey` is not there.
  void ReKey(const QString &oldKey, const TJournalRecord &record);
  // Removes these keys in one transaction; unknown keys are ignored.
  void Remove(const QStringList &keys);
  std::vector<TJournalRecord> Records() const;
  int Count() const;
  const QString &FileName() const { return FFileName; }

private:
  void Run(const char *sql) const;
  [[noreturn]] void Fail(const QString &what) const;

  QString FFileName;
  sqlite3 *FDb = nullptr;
};
