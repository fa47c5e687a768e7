#include "weighing/PictureUpload.h"

#include "common/Des.h"
#include "common/SettingsKey.h"
#include "common/SqlText.h"
#include "common/pas_Func.h"
#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TRemoteServer.h"
#include "platform/ftp/TIdFTP.h"
#include "platform/ini/TIniFile.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TMessageBoxService.h"
#include "weighing/MovePictureFile.h"
#include "weighing/TWeighingOnServer.h"
#include "weighing/TWeighingPictureFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

#include <memory>
#include <vector>

namespace {

// Keys per selection statement: databases limit the values of one IN list (Oracle to 1000).
constexpr qsizetype kKeysPerSelection = 300;
constexpr double kMaxPictureKb = 30;

constexpr int kDefaultReplyTimeout = 60;

// The selection over some of the keys, each an SQL literal. With `waiting`, only the records
// whose two paths are still empty, as the upload selects them; else every record of the keys.
QString SelectionText(const QStringList &quotedKeys, bool waiting = true) {
  return QStringLiteral("Select /*+index (a,TAB_VELMORA_MANAGER_P)*/ a.GUID,  a.PIC_PATH1, a.PIC_PATH2 "
                        "from TAB_VELMORA_MANAGER a  where a.GUID in (") +
         quotedKeys.join(QLatin1Char(',')) +
         (waiting ? QStringLiteral(") and  a.PIC_PATH1 is null and a.PIC_PATH2 is null ") : QStringLiteral(") "));
}

void ShowPlain(const QString &text) {
  TMessageBoxService::Show(text, QGuiApplication::applicationDisplayName(), TMsgIcon::None);
}

void Walk(TPictureUploadWindow &window, QString folder, const QString &mask, QStringList &list) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const QDir dir(folder);
  const QStringList files = dir.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString &name : files) {
    list.append(folder + name);
    *window.PendingKeys += QLatin1Char(',') + QuotedStr(PictureKeyOf(name));
  }
  // No links: a link to a folder above would walk for ever.
  const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
  for (const QString &name : folders) Walk(window, folder + name, mask, list);
}

// The items of a pending key list (",'k1','k2'"), each still an SQL literal: split at the
// commas outside quotes (a doubled quote inside a literal leaves it open).
QStringList QuotedKeysOf(const QString &list) {
  QStringList keys;
  bool quoted = false;
  qsizetype start = -1;
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list[i] == QLatin1Char('\'')) {
      quoted = !quoted;
    } else if (list[i] == QLatin1Char(',') && !quoted) {
      if (start >= 0) keys.append(list.mid(start, i - start));
      start = i + 1;
    }
  }
  if (start >= 0) keys.append(list.mid(start));
  return keys;
}

QStringList Distinct(const QStringList &items) {
  QStringList distinct;
  QSet<QString> seen;
  for (const QString &item : items)
    if (!seen.contains(item)) {
      seen.insert(item);
      distinct.append(item);
    }
  return distinct;
}

// The rows of the selection over many keys, a few hundred keys per statement.
TDataPacket OpenInParts(TRemoteServer &server, const QStringList &quotedKeys, bool waiting) {
  TDataPacket all;
  for (qsizetype from = 0; from < quotedKeys.size(); from += kKeysPerSelection) {
    TDataPacket part = server.Open(SelectionText(quotedKeys.mid(from, kKeysPerSelection), waiting));
    if (from == 0) all.Fields = std::move(part.Fields);
    for (TRow &row : part.Rows) all.Rows.push_back(std::move(row));
  }
  return all;
}

// The selection over the window's pending key list (each key once), as one dataset.
void OpenSelection(TClientDataSetEx &cdstemp, const QStringList &quotedKeys) {
  const QStringList keys = Distinct(quotedKeys);
  cdstemp.SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  cdstemp.SetKeyFieldItems({QStringLiteral("GUID")});
  cdstemp.Close();
  cdstemp.SetCommandText(SelectionText(keys.mid(0, kKeysPerSelection)));
  if (keys.size() <= kKeysPerSelection) {
    cdstemp.Open();
    return;
  }
  TRemoteServer *server = cdstemp.RemoteServer();
  if (!server) throw Exception(QStringLiteral("数据集没有连接到服务器"));
  cdstemp.LoadFromPacket(OpenInParts(*server, keys, true));
}

// The file name a picture's stored path ends in: its key and "_1.jpg" or "_2.jpg".
QString StoredNameOf(const QString &name) {
  return PictureKeyOf(name) + (name.contains(QStringLiteral("_1.jpg")) ? QStringLiteral("_1.jpg") : QStringLiteral("_2.jpg"));
}

// The recorded paths (PIC_PATH1, PIC_PATH2) of the records of pictures that are not selected:
// a picture whose record already names it was sent, and only its move to the backup is
// missing (a full or unwritable backup folder, a host stopped before the move).
QHash<QString, QStringList> RecordedPaths(TClientDataSetEx &cdstemp, const QStringList &pictures,
                                          const QStringList &quotedKeys) {
  QStringList unselected;
  for (qsizetype i = 0; i < pictures.size(); ++i) {
    const QString key = PictureKeyOf(QFileInfo(pictures[i]).fileName());
    if (!key.isEmpty() && cdstemp.LocateRow(QStringLiteral("GUID"), key) < 0) unselected.append(quotedKeys[i]);
  }
  QHash<QString, QStringList> paths;
  if (unselected.isEmpty()) return paths;
  TRemoteServer *server = cdstemp.RemoteServer();
  if (!server) throw Exception(QStringLiteral("数据集没有连接到服务器"));
  for (const TRow &row : OpenInParts(*server, Distinct(unselected), false).Rows)
    if (row.size() >= 3) paths.insert(row[0].toString(), {row[1].toString(), row[2].toString()});
  return paths;
}

bool IsRecorded(const QHash<QString, QStringList> &recorded, const QString &name) {
  const auto it = recorded.constFind(PictureKeyOf(name));
  if (it == recorded.constEnd()) return false;
  const QString &path = name.contains(QStringLiteral("_1.jpg")) ? it->at(0) : it->at(1);
  return path.section(QLatin1Char('\\'), -1) == StoredNameOf(name);
}

// [Upload] ReplyTimeout of velmora.ini: how many seconds a reply of the picture server is
// waited for. A server that goes silent must not hang the station.
int ReplyTimeoutSeconds() {
  const TIniFile ini(QDir(StationFolder()).filePath(QLatin1StringView(SettingsKey::kFileName)));
  const int seconds =
      ini.ReadInteger(QLatin1StringView(SettingsKey::kSection), QStringLiteral("ReplyTimeout"), kDefaultReplyTimeout);
  return seconds > 0 ? seconds : kDefaultReplyTimeout;
}

QString Decrypted(TClientDataSet &cdsFTP, const char *column, const QString &keyText) {
  return DecryptFromHex(cdsFTP.FieldByName(QLatin1String(column))->AsString(), keyText);
}

struct TSentPicture {
  QString File, BackupFolder, Name, Key, Column, StoredPath;
};

// Moves each picture to its backup folder; how many could not be moved (they stay).
int MoveToBackup(const std::vector<TSentPicture> &pictures) {
  int failed = 0;
  for (const TSentPicture &picture : pictures) {
    const QString backup = picture.BackupFolder + picture.Name;
    if (QFileInfo::exists(backup)) QFile::remove(backup);
    // Copying and then deleting, done as one move: the same bytes end up in the same place,
    // and a picture that could not be moved stays where it was.
    if (!QDir().mkpath(picture.BackupFolder) || !MovePictureFile(picture.File, backup)) ++failed;
  }
  return failed;
}

}  // namespace

QString PictureFolder() { return StationPath(QStringLiteral("TruckPicture\\UNPUT\\")); }

QString PictureBackupFolder() { return StationPath(QStringLiteral("TruckPicture\\BAK\\")); }

QString PictureKeyOf(const QString &FileName) {
  const qsizetype bar = FileName.indexOf(QLatin1Char('_'));
  return bar < 0 ? QString() : FileName.left(bar);
}

void ScanPictureFolder(TPictureUploadWindow &Window, const QString &Folder, const QString &Mask,
                       QStringList &List) {
  Window.PendingKeys->clear();
  Walk(Window, Folder, Mask, List);
}

void ForceRemoteDirs(TIdFTP &Ftp, const QString &Path) {
  QString rest = Path;
  qsizetype bar;
  while ((bar = rest.indexOf(QLatin1Char('\\'))) >= 0) {
    const QString segment = rest.left(bar);
    rest = rest.mid(bar + 1);
    if (segment.isEmpty() || !Ftp.Connected()) continue;
    // One segment at a time: a Unix server takes "\" as part of a name.
    try {
      Ftp.ChangeDir(segment);
    } catch (const Exception &) {
      Ftp.MakeDir(segment);
      Ftp.ChangeDir(segment);
    }
  }
}

void UploadPictures(TPictureUploadWindow &Window) {
  std::unique_ptr<TIdFTP> ownFtp;
  TIdFTP *ftp = Window.IdFTP1;
  if (!ftp) {
    ownFtp = std::make_unique<TIdFTP>();
    ftp = ownFtp.get();
  }
  struct TFinish {
    TIdFTP *Ftp;
    ~TFinish() {
      Ftp->Disconnect();
      StepProgress(QString(), -2);
    }
  } finish{ftp};

  QStringList pictures;
  ScanPictureFolder(Window, PictureFolder(), QStringLiteral("*.jpg"), pictures);
  if (pictures.isEmpty()) {
    TMessageBoxService::Show(QStringLiteral("详细：没有要上传的图片。"), Window.Caption, TMsgIcon::Information);
    return;
  }
  // The window's pending key list: the quoted key of each picture, in the same order.
  const QStringList quotedKeys = QuotedKeysOf(*Window.PendingKeys);
  if (quotedKeys.size() != pictures.size())
    throw Exception(QStringLiteral("待上传图片的关键字列表与图片不符：%1 个关键字，%2 个图片")
                        .arg(quotedKeys.size())
                        .arg(pictures.size()));

  TClientDataSetEx &cdstemp = *Window.cdstemp;
  OpenSelection(cdstemp, quotedKeys);
  const QHash<QString, QStringList> recorded = RecordedPaths(cdstemp, pictures, quotedKeys);
  StartProgress(Window.Window, QStringLiteral("图片上传"), QStringLiteral("初始化FTP链接..."), cdstemp.RecordCount() + 5);
  StepProgress(QStringLiteral("初始化FTP链接..."), -1);
  TApplication::ProcessMessages();

  QString computerId, baseDir;
  try {
    TClientDataSetEx *cdsFTP = Window.cdsFTP;
    if (cdsFTP && cdsFTP->Active() && !cdsFTP->IsEmpty() &&
        cdsFTP->Locate(QStringLiteral("COMPUTER_NAME"), Window.PictureServerName)) {
      const QString keyText = SettingsKey::KeyText(SettingsKey::LoadPhrase(StationFolder()));
      ftp->SetHost(Decrypted(*cdsFTP, "FTPADDRESS", keyText));
      computerId = cdsFTP->FieldByName(QStringLiteral("COMPUTER_ID"))->AsString();
      ftp->SetUsername(Decrypted(*cdsFTP, "FTPUSER", keyText));
      ftp->SetPassword(Decrypted(*cdsFTP, "FTPPASSWORD", keyText));
      const QString portText = Decrypted(*cdsFTP, "FTPPORT", keyText);
      bool ok = false;
      const int port = portText.trimmed().toInt(&ok);
      if (!ok) throw Exception(QStringLiteral("FTP 端口不是整数"));
      ftp->SetPort(port);
      Decrypted(*cdsFTP, "FTPMAXFILESIZE", keyText);
      ftp->SetReplyTimeout(ReplyTimeoutSeconds());
      ftp->Connect(true, 10000);
      ftp->ChangeDir(Decrypted(*cdsFTP, "FTPDIR", keyText));
      // Where every file's steps begin, however the file before ended.
      baseDir = ftp->RetrieveCurrentDir();
    }
  } catch (const Exception &) {
    ShowPlain(QStringLiteral("链接图片服务器失败,上传终止,请选择其他图片服务器。"));
    return;
  }

  ftp->SetTransferType(TIdFTPTransferType::ftBinary);
  const QString siteCode = GetGlobalValue(QStringLiteral("SiteCode"));
  const QStringList unsent = TWeighingOnServer(Window.cdsInput).UnsentKeys();
  const QSet<QString> pendingWeighings(unsent.begin(), unsent.end());
  int failed = 0, invalid = 0;
  std::vector<TSentPicture> sent;
  std::vector<TSentPicture> backupOnly;  // sent and recorded in an earlier run, never moved
  QSet<QString> interrupted;  // keys of which a picture failed on its way
  QString standing;  // the remote folder the connection is known to stand in
  QSet<QString> seen;  // remote folders entered in this run, so known to be there
  // A full path names a file wherever the connection stands only where the base is one.
  const bool byFullPath = baseDir.startsWith(QLatin1Char('/'));

  for (const QString &picture : pictures) {
    const QString name = QFileInfo(picture).fileName();
    const QString key = PictureKeyOf(name);
    try {
      StepProgress(QStringLiteral("正在上传图片:") + name + QStringLiteral("..."), -1);
      if (!key.isEmpty() && pendingWeighings.contains(key)) {
        ++failed;  // its record is not on the server yet: it goes after the record does
        continue;
      }
      const TWeighingPictureFolder folder(key, siteCode);
      if (cdstemp.IsEmpty() || !cdstemp.Locate(QStringLiteral("GUID"), key)) {
        if (IsRecorded(recorded, name)) {
          backupOnly.push_back({picture, folder.Backup(), name, key, QString(), QString()});
          continue;
        }
        QFile::remove(picture);
        ++invalid;
        continue;
      }
      const std::int32_t size = FileSizeOf(picture);
      if (RoundDecimals(3, size / 1024.0) > kMaxPictureKb) {
        ++failed;
        continue;
      }
      // Every file starts from the base directory, however the one before ended. The scan
      // finds the pictures in no order of folders, so a folder is entered only the first
      // time in a run: one CWD when it is there, else from the base down, creating it.
      // A file of a folder met before is named by its full path from wherever the
      // connection stands, and one of the folder it stands in by its name alone.
      const QString remote = folder.Remote(baseDir);
      QString target = name;
      if (ftp->Connected() && remote != standing) {
        if (byFullPath && seen.contains(remote)) {
          target = remote + QLatin1Char('/') + name;
        } else {
          standing.clear();
          try {
            ftp->ChangeDir(remote);
          } catch (const Exception &) {
            ftp->ChangeDir(baseDir);
            ForceRemoteDirs(*ftp, folder.Relative());
          }
          standing = remote;
          seen.insert(remote);
        }
      }
      ftp->Put(picture, target, false);
      // A stored file shorter than ours is no picture: the size the server keeps decides.
      const std::int64_t stored = ftp->Size(target);
      if (stored != size)
        throw Exception(QStringLiteral("服务器上的 %1 有 %2 字节，本地文件有 %3 字节").arg(name).arg(stored).arg(size));
      const bool first = name.contains(QStringLiteral("_1.jpg"));
      sent.push_back({picture, folder.Backup(), name, key, first ? QStringLiteral("PIC_PATH1") : QStringLiteral("PIC_PATH2"),
                      folder.StoredPath(computerId, StoredNameOf(name))});
    } catch (const Exception &) {
      standing.clear();
      interrupted.insert(key);
      ++failed;
    }
  }

  // A record whose paths are written is never selected again, so a picture of it that did
  // not get through now would be thrown away by the next run. Its pictures sent now keep
  // their record's paths empty and stay, to go again with the rest of the pair.
  std::vector<TSentPicture> done;
  for (TSentPicture &picture : sent) {
    if (interrupted.contains(picture.Key)) {
      ++failed;
      continue;
    }
    if (!cdstemp.Locate(QStringLiteral("GUID"), picture.Key)) continue;
    cdstemp.Edit();
    cdstemp.FieldByName(picture.Column)->SetAsString(picture.StoredPath);
    cdstemp.Post();
    done.push_back(std::move(picture));
  }

  StepProgress(QStringLiteral("正在同步数据..."), -1);
  if (cdstemp.GetChangeCount() > 0) cdstemp.ApplyUpdates(0);

  // Only now that the records hold their paths do the pictures leave the picture folder;
  // after a failed apply they stay and the next run sends them again. One that cannot be
  // moved stays too, and the next run, finding its path recorded, moves it then.
  const int notBackedUp = MoveToBackup(done) + MoveToBackup(backupOnly);
  StepProgress(QString(), -2);
  QString summary = QStringLiteral("共上传%1文件，其中%2个上传失败, %3个文件无效").arg(pictures.size()).arg(failed).arg(invalid);
  if (notBackedUp > 0)
    summary += QStringLiteral("\n其中%1个文件已上传，但未能移入备份文件夹，仍留在本地，下次上传时再移入").arg(notBackedUp);
  ShowPlain(summary);
}
