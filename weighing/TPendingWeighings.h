#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TClientDataSet;
class TWeighingJournal;
struct TJournalRecord;

// Keeps the entry window's posted, unsent weighings in the station's journal: each post is
// journalled before it returns, a pending record deleted in the window leaves it, and a
// record leaves it after a send only once the server has committed it. A window opened
// after a crash gets the journal's records back as pending.
class TPendingWeighings {
public:
  // Hooks AfterPost, BeforeDelete and AfterDelete of `input` (a dataset with a GUID key).
  TPendingWeighings(TClientDataSet *input, std::unique_ptr<TWeighingJournal> journal);
  ~TPendingWeighings();
  TPendingWeighings(const TPendingWeighings &) = delete;
  TPendingWeighings &operator=(const TPendingWeighings &) = delete;

  // With `input` open and browsing: hands the journal's records, in their order, to
  // `append`, which puts each into `input` as the pending insert it was (the window that
  // owns `input` knows which of its rules must not run again). Records the server already
  // holds (their send committed, the journal not yet emptied) are dropped from the journal
  // instead; when the server cannot be asked, all are restored and the send checks again.
  // Returns how many records are pending now.
  int Restore(const std::function<void(const TJournalRecord &)> &append);

  // Sends every pending change of `input` in one apply, then empties the journal of what
  // was sent; a record still being inserted is dropped first (callers post what is to go).
  // On failure nothing is removed and the error names what happened.
  void Send();

  TWeighingJournal &Journal() { return *FJournal; }

private:
  void JournalCurrent();
  // Keys of the pending inserts that the server holds already with the same site and truck.
  QStringList KeysOnServer(const QStringList &keys) const;
  QStringList PendingKeys() const;

  TClientDataSet *FInput;
  std::unique_ptr<TWeighingJournal> FJournal;
  QString FDeleting;
};
