#include "weighing/TPendingWeighings.h"

#include "platform/base/Exception.h"
#include "evidence/TEvidenceReadBack.h"
#include "platform/db/TClientDataSet.h"
#include "weighing/PictureUpload.h"
#include "weighing/TWeighingJournal.h"
#include "weighing/TWeighingOnServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <utility>

namespace {

const QString kGuid = QStringLiteral("GUID");
const QString kNotSent = QStringLiteral("称重记录未能保存到服务器，仍保留在本机：");
// Beyond this many rounds of keys taken by other stations the send gives up for now.
constexpr int kMaxRounds = 10;

// The picture files of a weighing in the picture folder (named by its key and "_").
QStringList PicturesOf(const QString &key) {
  return QDir(PictureFolder()).entryList({key + QStringLiteral("_*")}, QDir::Files | QDir::Hidden);
}

// Renames a weighing's pictures to a new key; on a failure those renamed go back.
void RenamePictures(const QString &from, const QString &to) {
  const QDir folder(PictureFolder());
  QStringList done;
  for (const QString &name : PicturesOf(from)) {
    const QString target = to + name.mid(from.size());
    QFile::remove(folder.filePath(target));  // none of ours: the key was free
    if (!QFile::rename(folder.filePath(name), folder.filePath(target))) {
      for (const QString &back : done) QFile::rename(folder.filePath(to + back.mid(from.size())), folder.filePath(back));
      throw Exception(QStringLiteral("无法把图片 %1 改名为新的称重编号 %2").arg(folder.filePath(name), to));
    }
    done << name;
  }
}

}  // namespace

TPendingWeighings::TPendingWeighings(TClientDataSet *input, std::unique_ptr<TWeighingJournal> journal)
    : FInput(input), FJournal(std::move(journal)) {
  FRules = std::exchange(FInput->BeforePost, [this](TClientDataSet *ds) {
    if (FRules) FRules(ds);
    JournalPosting();
  });
  FInput->BeforeDelete = [this](TClientDataSet *ds) {
    FDeleting = ds->UpdateStatus() == usInserted && !FKeepJournal ? ds->FieldByName(kGuid)->AsString() : QString();
  };
  FInput->AfterDelete = [this](TClientDataSet *) {
    if (!FDeleting.isEmpty()) FJournal->Remove({std::exchange(FDeleting, QString())});
  };
}

TPendingWeighings::~TPendingWeighings() {
  FInput->BeforePost = std::move(FRules);
  FInput->BeforeDelete = nullptr;
  FInput->AfterDelete = nullptr;
}

void TPendingWeighings::JournalPosting() {
  TJournalRecord record;
  record.Key = FInput->FieldByName(kGuid)->AsString();
  // Only a weighing completed by the window's rules has a key; nothing else is sent. Records
  // going back into the window are in the journal already.
  if (FAppending || record.Key.isEmpty()) return;
  for (const TField *field : FInput->Fields()) record.Values.emplace_back(field->FieldName(), field->Value());
  try {
    FJournal->Write(record);
    if (FFactsAtPost) FFacts.insert(record.Key, FFactsAtPost());
  } catch (const Exception &e) {
    // Not journalled, not posted: the pictures just taken for it go too, so nothing of the
    // attempt is left; the operator saves again once the folder takes writes.
    for (const QString &name : PicturesOf(record.Key)) QFile::remove(QDir(PictureFolder()).filePath(name));
    throw Exception(QStringLiteral("称重记录无法写入本机称重日志，没有保存，仍在录入中。请检查站点文件夹 %1"
                                   "（磁盘空间、写入权限）后再点\"保存\"。\n%2")
                        .arg(QDir::toNativeSeparators(QFileInfo(FJournal->FileName()).absolutePath()), e.Message()));
  }
}

int TPendingWeighings::Restore(const TAppendPosted &append) {
  std::vector<TJournalRecord> records = FJournal->Records();
  if (records.empty()) return 0;
  QStringList sent;
  try {
    const auto held = TWeighingOnServer(FInput).Check(records);
    for (const TJournalRecord &record : records)
      if (held.value(record.Key) == TWeighingOnServer::THeld::Same) sent << record.Key;
  } catch (const Exception &) {
    // The server is away: every record waits, and the send looks again.
  }
  FJournal->Remove(sent);

  const QScopedValueRollback appending(FAppending, true);
  int restored = 0;
  for (const TJournalRecord &record : records) {
    if (sent.contains(record.Key)) continue;
    append(record);
    ++restored;
  }
  return restored;
}

void TPendingWeighings::GiveNewKey(const TJournalRecord &record, const QString &key, const TAppendPosted &append) {
  TJournalRecord moved = record;
  moved.Key = key;
  for (auto &[name, value] : moved.Values)
    if (name.compare(kGuid, Qt::CaseInsensitive) == 0) value = key;
  // Pictures first: a crash before the journal follows leaves pictures without a record
  // (the upload discards them), never our pictures under a key another weighing holds.
  RenamePictures(record.Key, key);
  try {
    FJournal->ReKey(record.Key, moved);
  } catch (...) {
    RenamePictures(key, record.Key);
    throw;
  }
  if (FFacts.contains(record.Key)) FFacts.insert(key, FFacts.take(record.Key));
  if (FInput->Locate(kGuid, record.Key)) {
    const QScopedValueRollback keep(FKeepJournal, true);
    FInput->Delete();
  }
  const QScopedValueRollback appending(FAppending, true);
  append(moved);
}

void TPendingWeighings::WriteEvidence(std::unique_ptr<TEvidenceWriter> writer,
                                      std::function<TEvidenceFacts()> factsAtPost) {
  FEvidence = std::move(writer);
  FFactsAtPost = std::move(factsAtPost);
}

void TPendingWeighings::Send(const TAppendPosted &append) {
  // A record still being entered is not one of those the save question was about.
  if (FInput->State() == dsInsert)
    FInput->Cancel();
  else
    FInput->CheckBrowseMode();
  if (FInput->ChangeCount() == 0) return;
  const TWeighingOnServer onServer(FInput);
  QString failure;  // what the last apply was told
  int unexplained = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    const std::vector<TJournalRecord> unsent = onServer.Unsent();
    QHash<QString, TWeighingOnServer::THeld> held;
    try {
      held = onServer.Check(unsent);
    } catch (const Exception &e) {
      throw Exception(kNotSent + QStringLiteral("无法连接服务器，服务器恢复后再次保存即可。\n") +
                      (failure.isEmpty() ? e.Message() : failure));
    }
    int resolved = 0;
    try {
      for (const TJournalRecord &record : unsent) {
        const TWeighingOnServer::THeld state = held.value(record.Key);
        if (state == TWeighingOnServer::THeld::Same) {
          // A send that committed just before the station went down left it journalled.
          if (FInput->Locate(kGuid, record.Key))
            FInput->Delete();
          else
            FJournal->Remove({record.Key});
          ++resolved;
        } else if (state == TWeighingOnServer::THeld::Other) {
          // Another station's weighing holds the key: ours moves to a free one.
          GiveNewKey(record, onServer.FreeKey(record.Key.left(14)), append);
          ++resolved;
        }
      }
    } catch (const Exception &e) {
      throw Exception(kNotSent + e.Message());
    }
    // A failure that no key on the server explains, twice over, is the server refusing
    // the records: saving again changes nothing until what it says is dealt with.
    if (!failure.isEmpty() && resolved == 0 && ++unexplained >= 2)
      throw Exception(kNotSent + QStringLiteral("服务器拒绝了这些记录，请按服务器的说明处理后再保存：\n") + failure);
    if (FInput->ChangeCount() == 0) return;
    const QStringList keys = onServer.UnsentKeys();
    TDelta sent;  // the weighings as they went, for the read-back
    try {
      if (FEvidence)
        FInput->BeforeApply = [this, &sent](TClientDataSet *, TDelta &delta) {
          sent = delta;
          delta.Together.push_back(FEvidence->EvidenceFor(*FInput->RemoteServer(), delta, [this](const QString &key) {
            TEvidenceFacts facts = FFacts.value(key);
            facts.Pictures = TEvidenceWriter::PictureHashes(PictureFolder(), key);
            return facts;
          }));
        };
      const auto unhook = qScopeGuard([this] { FInput->BeforeApply = nullptr; });
      FInput->ApplyUpdates(0);
    } catch (const Exception &e) {
      failure = e.Message();
      continue;
    }
    if (FEvidence) {
      // Success only once the server is seen to hold what was sent; else the journal keeps them.
      QString difference;
      try {
        difference = TEvidenceReadBack::Difference(*FInput->RemoteServer(), sent, FEvidence->Written());
      } catch (const Exception &e) {
        difference = e.Message();
      }
      if (!difference.isEmpty())
        throw Exception(QStringLiteral("称重记录已发送，但从服务器读回的内容与发送的不同，记录仍保留在本机：\n") + difference);
    }
    for (const QString &key : keys) FFacts.remove(key);
    try {
      FJournal->Remove(keys);
    } catch (const Exception &e) {
      // On the server already: a later start finds them there and drops them.
      throw Exception(QStringLiteral("称重记录已保存到服务器，但本机称重日志未能更新：\n") + e.Message());
    }
    return;
  }
  throw Exception(kNotSent + QStringLiteral("称重编号多次与其他站点同时保存的记录相同，请稍后再次保存。\n") + failure);
}
