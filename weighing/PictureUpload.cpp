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
#include "platform/ui/TApplication.h"
#include "platform/ui/TMessageBoxService.h"
#include "weighing/MovePictureFile.h"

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

QString SelectionText(const QStringList &quotedKeys) {
  return QStringLiteral("Select /*+index (a,TAB_VELMORA_MANAGER_P)*/ a.GUID,  a.PIC_PATH1, a.PIC_PATH2 "
                        "from TAB_VELMORA_MANAGER a  where a.GUID in (") +
         quotedKeys.join(QLatin1Char(',')) +
         QStringLiteral(") and  a.PIC_PATH1 is null and a.PIC_PATH2 is null ");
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

// The selection over the keys of the pictures found, a few hundred keys per statement, as
// one dataset. The keys are those of the pending key list, each once.
void OpenSelection(TClientDataSetEx &cdstemp, const QStringList &pictures) {
  QStringList keys;
  QSet<QString> seen;
  for (const QString &picture : pictures) {
    const QString key = PictureKeyOf(QFileInfo(picture).fileName());
    if (seen.contains(key)) continue;
    seen.insert(key);
    keys.append(QuotedStr(key));
  }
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
  TDataPacket all;
  for (qsizetype from = 0; from < keys.size(); from += kKeysPerSelection) {
    TDataPacket part = server->Open(SelectionText(keys.mid(from, kKeysPerSelection)));
    if (from == 0) all.Fields = std::move(part.Fields);
    for (TRow &row : part.Rows) all.Rows.push_back(std::move(row));
  }
  cdstemp.LoadFromPacket(std::move(all));
}

// Keys of the weighings the window has posted but not yet sent to the server.
QSet<QString> PendingWeighingKeys(TClientDataSet *cdsInput) {
  QSet<QString> keys;
  if (!cdsInput || !cdsInput->Active()) return keys;
  const TDelta delta = cdsInput->Delta();
  qsizetype guid = -1;
  for (size_t i = 0; i < delta.Fields.size(); ++i)
    if (delta.Fields[i].Name.compare(QLatin1String("GUID"), Qt::CaseInsensitive) == 0) guid = qsizetype(i);
  if (guid < 0) return keys;
  for (const TDeltaRow &row : delta.Rows)
    if (row.Kind != TUpdateKind::ukDelete && size_t(guid) < row.NewValues.size())
      keys.insert(row.NewValues[size_t(guid)].toString());
  return keys;
}

QString Decrypted(TClientDataSet &cdsFTP, const char *column, const QString &keyText) {
  return DecryptFromHex(cdsFTP.FieldByName(QLatin1String(column))->AsString(), keyText);
}

// The folder written with "\\" below the base directory, as a path a Unix server takes.
QString RemotePath(const QString &baseDir, const QString &folder) {
  QStringList parts{baseDir.endsWith(QLatin1Char('/')) ? baseDir.chopped(1) : baseDir};
  for (const QString &segment : folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) parts << segment;
  return parts.join(QLatin1Char('/'));
}

struct TSentPicture {
  QString File, BackupFolder, Name, Key, Column, StoredPath;
};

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

  TClientDataSetEx &cdstemp = *Window.cdstemp;
  OpenSelection(cdstemp, pictures);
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
  const QSet<QString> pendingWeighings = PendingWeighingKeys(Window.cdsInput);
  const QString backupRoot = PictureBackupFolder();
  int failed = 0, invalid = 0;
  std::vector<TSentPicture> sent;
  QSet<QString> interrupted;  // keys of which a picture failed on its way
  QString standing;  // the remote folder the connection is known to stand in

  for (const QString &picture : pictures) {
    const QString name = QFileInfo(picture).fileName();
    const QString key = PictureKeyOf(name);
    try {
      StepProgress(QStringLiteral("正在上传图片:") + name + QStringLiteral("..."), -1);
      if (!key.isEmpty() && pendingWeighings.contains(key)) {
        ++failed;  // its record is not on the server yet: it goes after the record does
        continue;
      }
      if (cdstemp.IsEmpty() || !cdstemp.Locate(QStringLiteral("GUID"), key)) {
        QFile::remove(picture);
        ++invalid;
        continue;
      }
      const std::int32_t size = FileSizeOf(picture);
      if (RoundDecimals(3, size / 1024.0) > kMaxPictureKb) {
        ++failed;
        continue;
      }
      const QString month = key.left(6), day = key.left(8);
      const QString folder = QStringLiteral("TruckPicture\\") + month + QLatin1Char('\\') + day + QLatin1Char('\\') +
                             siteCode + QLatin1Char('\\');
      // Every file starts from the base directory, however the one before ended: one CWD
      // to its folder when the folder is there, else from the base down, creating it; none
      // when the file before was sent there, since that is where the connection stands.
      const QString remote = RemotePath(baseDir, folder);
      if (ftp->Connected() && remote != standing) {
        standing.clear();
        try {
          ftp->ChangeDir(remote);
        } catch (const Exception &) {
          ftp->ChangeDir(baseDir);
          ForceRemoteDirs(*ftp, folder);
        }
        standing = remote;
      }
      ftp->Put(picture, name, false);
      // A stored file shorter than ours is no picture: the size the server keeps decides.
      const std::int64_t stored = ftp->Size(name);
      if (stored != size)
        throw Exception(QStringLiteral("服务器上的 %1 有 %2 字节，本地文件有 %3 字节").arg(name).arg(stored).arg(size));
      const bool first = name.contains(QStringLiteral("_1.jpg"));
      const QString storedPath = computerId + QStringLiteral("\\TruckPicture\\") + month + QLatin1Char('\\') + day +
                                 QLatin1Char('\\') + siteCode + QLatin1Char('\\') + key +
                                 (first ? QStringLiteral("_1.jpg") : QStringLiteral("_2.jpg"));
      sent.push_back({picture,
                      backupRoot + month + QLatin1Char('/') + day + QLatin1Char('/') +
                          (siteCode.isEmpty() ? QString() : siteCode + QLatin1Char('/')),
                      name, key, first ? QStringLiteral("PIC_PATH1") : QStringLiteral("PIC_PATH2"), storedPath});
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
  // after a failed apply they stay and the next run sends them again.
  for (const TSentPicture &picture : done) {
    QDir().mkpath(picture.BackupFolder);
    const QString backup = picture.BackupFolder + picture.Name;
    if (QFileInfo::exists(backup)) QFile::remove(backup);
    // Copying and then deleting, done as one move: the same bytes end up in the same place,
    // and a picture that could not be moved stays where it was.
    MovePictureFile(picture.File, backup);
  }
  StepProgress(QString(), -2);
  ShowPlain(QStringLiteral("共上传%1文件，其中%2个上传失败, %3个文件无效").arg(pictures.size()).arg(failed).arg(invalid));
}
