#pragma once

#include "weighing/JournalRecord.h"

#include <QString>

#include <vector>

struct sqlite3;

// What could still be read from a damaged journal file.
struct TJournalSalvage {
  std::vector<TJournalRecord> Records;  // in their order, each passing its checks
  int SetAside = 0;                     // records read that failed their checks
  bool Incomplete = false;              // parts of the file could not be read at all
};

// Reads every record of the journal table of `db` that can be read, from both ends, so a
// damaged page in the middle loses only the records on it.
TJournalSalvage SalvageJournal(sqlite3 *db, TJournalFormat format);

// Renames the journal file `fileName` (and SQLite's files beside it) to a name that says
// when it was found damaged, "NAME.damaged-YYYYMMDD-HHMMSS.db", in the same folder; returns
// the new path. Throws Exception when the file cannot be renamed.
QString MoveJournalAside(const QString &fileName);
