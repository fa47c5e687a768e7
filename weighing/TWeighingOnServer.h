#pragma once

#include "weighing/TWeighingJournal.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class TClientDataSet;

// "Is this weighing already on the server?", decided here alone: by the key draw, by the send
// and by the picture upload. A weighing the window has posted and not yet sent is not on the
// server, whatever the server holds under its key (another station may have drawn the same
// key in the same second). A key the server holds is the same weighing only when the columns
// that no one but the entry window writes agree: a correction changes weights, fee, time,
// direction and owning site, never who weighed which truck where.
class TWeighingOnServer {
public:
  enum class THeld { Nothing, Same, Other };

  // `input`: the entry window's weighings, on the host's connection.
  explicit TWeighingOnServer(const TClientDataSet *input);

  // The posted weighings not sent yet, in the order they were posted, with all their values.
  std::vector<TJournalRecord> Unsent() const;
  QStringList UnsentKeys() const;

  // What the server holds under each record's key. Throws Exception when it cannot be asked.
  QHash<QString, THeld> Check(const std::vector<TJournalRecord> &records) const;

  // A key of the second `time` ("yyyyMMddHHmmss" followed by 0 to 9998) that neither the
  // server nor a row of the window other than `ownRow` holds. When the server cannot be asked
  // only the window's rows decide: the send checks again. Throws Exception when every number
  // of the second is taken.
  QString FreeKey(const QString &time, int ownRow = -1) const;

private:
  const TClientDataSet *FInput;
};
