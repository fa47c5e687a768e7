#pragma once

#include "host/VelmoraHostContract.h"
#include "peers/FtpPeer.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/server/TSqlServer.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TMessageBoxService.h"
#include "weighing/PictureUpload.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// A station for the picture upload: a temporary station folder (VELMORA_HOME) with its
// settings key phrase in velmora.ini, an SQLite database, a host main form publishing the
// site code, the entry window's datasets, and the message boxes answered and recorded.
class TUploadStation {
public:
  static const QString kPhrase;

  TUploadStation();
  ~TUploadStation();

  // A picture computer whose FTP settings are stored under Phrase (the station's by default).
  void AddPictureComputer(const QString &name, const QString &id, const TFtpPeer &peer, const QString &baseDir,
                          const QString &phrase = kPhrase, const QString &user = QString());
  void AddWeighing(const QString &key, const QString &path1 = QString(), const QString &path2 = QString());
  // A picture file in the picture folder (Subfolder below it when given); its path.
  QString AddPicture(const QString &name, const QByteArray &bytes, const QString &subfolder = QString());
  void SetSiteCode(const QString &code) { FSiteCode->setText(code); }
  // A key of the [Upload] section of the station's velmora.ini.
  void SetUploadSetting(const QString &key, const QString &value);

  // Loads the picture computer list as the window does and runs the upload.
  void Upload(const QString &serverName);

  QString PathOf(const QString &key, int column) const;  // PIC_PATH1 / PIC_PATH2, "<null>" for NULL
  QStringList Pictures() const;  // files left in the picture folder, relative, sorted
  QString Home() const { return FHome.path(); }

  TSqlServer &Server() { return *FServer; }
  QStringList Boxes;  // "CAPTION | ICON | TEXT" of each box shown
  QString PendingKeys;
  TClientDataSetEx cdsFTP, cdstemp, cdsInput;
  TPictureUploadWindow Window;

private:
  QTemporaryDir FHome;
  QByteArray FSavedHome, FSavedKey;
  std::unique_ptr<TSqlServer> FServer;
  TApplication FApp;
  QWidget FMain;
  TVelmoraObjectList FValues;
  QLineEdit *FSiteCode = nullptr;
  TMessageBoxService::TResponder FSavedResponder;
};

// Random bytes of the given size, a different content for each seed.
QByteArray PictureBytes(int size, int seed);
