#pragma once

#include "weighing/JournalRecord.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct sqlite3;

// A journal file found damaged when it was opened, and what became of it.
struct TJournalRecovery {
  QString Cause;        // what was wrong with the file
  QString DamagedCopy;  // where the damaged file lies now, untouched
  int Recovered = 0;    // records carried into the new journal
  int SetAside = 0;     // records read that failed their checks, left in the damaged copy
  bool Incomplete = false;  // parts of the file could not be read at all
};

// The station's own record of weighings posted but not yet on the server: an SQLite file
// in the station folder, every write its own transaction, synchronous=FULL, so a record is
// on the disk before the post that wrote it returns and survives a crash or a power cut.
// Records keep the order they were first written in; writing a key again replaces its
// values in place. Every record carries a checksum over its key and values; files of the
// first stations, whose records carry none, are read and given checksums when opened.
class TWeighingJournal {
public:
  // Opens (creating when missing) the journal file; throws Exception when it cannot, saying
  // whether reading or writing failed, or that another program holds the file, or that the
  // disk is full. A damaged file (not a database, malformed, a table of another shape, a
  // record failing its checks) is renamed aside, every record that passes its checks is
  // carried into a new journal under the file's name, and Recovery() says so; with the disk
  // full or the folder not writable nothing is moved and the constructor throws.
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

  // Set when the file was found damaged at opening.
  const std::optional<TJournalRecovery> &Recovery() const { return FRecovery; }
  // The operator's message about the recovery; empty when there was none.
  QString RecoveryNotice() const;

private:
  struct TDamage;
  void Open();
  void Close();
  // Checks the file as it stands and makes it current; throws TDamage when it is damaged.
  void Prepare();
  // Carries what can be read into a new journal under the file's name, the damaged file aside.
  void Recover(const TDamage &damage);
  void WriteAll(const std::vector<TJournalRecord> &records);
  // The record's stored form; throws Exception for a record beyond the bounds.
  QByteArray Stored(const TJournalRecord &record) const;
  void Run(const char *sql, const QString &what) const;
  [[noreturn]] void Fail(const QString &what) const;

  QString FFileName;
  sqlite3 *FDb = nullptr;
  std::optional<TJournalRecovery> FRecovery;
};
