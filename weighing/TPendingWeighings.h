#pragma once

#include "evidence/TEvidenceWriter.h"
#include "platform/db/TClientDataSet.h"

#include <QHash>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TWeighingJournal;
struct TJournalRecord;

// Keeps the entry window's posted, unsent weighings in the station's journal: each post is
// journalled as its last step, so a post that cannot be journalled does not happen; a pending
// record deleted in the window leaves it, and a record leaves it after a send only once the
// server has committed it. A window opened after a crash gets the journal's records back as
// pending.
class TPendingWeighings {
public:
  // The window's way to put a journalled record into `input` as the pending insert it was
  // (the window knows which of its rules must not run again).
  using TAppendPosted = std::function<void(const TJournalRecord &)>;

  // Runs after `input`'s own BeforePost rules (it takes them over) and hooks BeforeDelete and
  // AfterDelete of `input` (a dataset with a GUID key).
  TPendingWeighings(TClientDataSet *input, std::unique_ptr<TWeighingJournal> journal);
  ~TPendingWeighings();
  TPendingWeighings(const TPendingWeighings &) = delete;
  TPendingWeighings &operator=(const TPendingWeighings &) = delete;

  // With `input` open and browsing: hands the journal's records, in their order, to
  // `append`. Records the server already holds as the same weighing (their send committed,
  // the journal not yet emptied) are dropped from the journal instead; when the server
  // cannot be asked, all are restored and the send checks again. Returns how many records
  // are pending now.
  int Restore(const TAppendPosted &append);

  // Sends every pending change of `input`, then empties the journal of what was sent; a
  // record still being inserted is dropped first (callers post what is to go). Before each
  // apply, a pending record whose key the server holds is dropped when it is the same
  // weighing and gets a new key (journal and pictures with it; back into `input` through
  // `append`) when it is not; an apply that failed because another station took a key
  // meanwhile is tried again. On failure nothing is lost and the error says why: the server
  // away, or the records refused.
  void Send(const TAppendPosted &append);

  TWeighingJournal &Journal() { return *FJournal; }

  // From now on each apply of the send writes the evidence of its weighings in the same
  // transaction, and reads back rows and evidence before the send counts as done (a
  // difference is an error naming the weighing and the field; the journal keeps the records);
  // `factsAtPost` is asked at each post for what the station knew then.
  void WriteEvidence(std::unique_ptr<TEvidenceWriter> writer, std::function<TEvidenceFacts()> factsAtPost);
  const TEvidenceWriter *Evidence() const { return FEvidence.get(); }

private:
  void JournalPosting();
  void GiveNewKey(const TJournalRecord &record, const QString &key, const TAppendPosted &append);

  TClientDataSet *FInput;
  std::unique_ptr<TWeighingJournal> FJournal;
  TClientDataSet::TDataSetNotifyEvent FRules;  // the window's own BeforePost
  QString FDeleting;
  bool FKeepJournal = false;  // a record leaving the window under a new key
  bool FAppending = false;    // records the journal holds already are going into the window
  std::unique_ptr<TEvidenceWriter> FEvidence;
  std::function<TEvidenceFacts()> FFactsAtPost;
  QHash<QString, TEvidenceFacts> FFacts;  // by key, until sent
};
