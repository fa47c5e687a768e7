#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class TClientDataSet;
class TClientDataSetEx;
class TIdFTP;

// What the picture upload takes from the entry window: the window's own fields and
// datasets, so the upload works on the window's state and the window only calls it.
struct TPictureUploadWindow {
  QWidget *Window = nullptr;       // owner of the progress window
  QString Caption;                 // the window's caption, title of its boxes
  QString *PendingKeys = nullptr;  // the window's pending key list, rebuilt by every scan
  QString PictureServerName;       // COMPUTER_NAME of the chosen picture computer
  TClientDataSetEx *cdsFTP = nullptr;    // the picture computer list
  TClientDataSetEx *cdstemp = nullptr;   // the selection dataset
  TClientDataSet *cdsInput = nullptr;    // the window's weighings; pending rows keep their pictures
  TIdFTP *IdFTP1 = nullptr;        // the window's FTP client (a private one when null)
};

// The picture folder and the backup folder of the station ("TruckPicture\UNPUT\",
// "TruckPicture\BAK\"), with a trailing "/".
QString PictureFolder();
QString PictureBackupFolder();

// Fills List with every file below Folder whose name matches Mask (a folder's own files
// before its subfolders, depth first; hidden folders skipped) and rebuilds the window's
// pending key list: "," and the quoted key of each file, in the same order.
void ScanPictureFolder(TPictureUploadWindow &Window, const QString &Folder, const QString &Mask,
                       QStringList &List);

// The key of a picture file name: the text before the first "_", empty when there is none.
QString PictureKeyOf(const QString &FileName);

// Descends into Path (segments separated by "\", ending in "\") one segment at a time,
// creating the folders that are missing, and leaves the connection in the deepest one.
// Skips everything when not connected.
void ForceRemoteDirs(TIdFTP &Ftp, const QString &Path);

// Sends the pictures of the picture folder to the chosen picture computer, stores their
// remote paths in their weighing records and moves each to the backup folder. The selection
// reads the window's pending key list as the scan left it. A picture whose record already
// holds its path (sent before, but its move to the backup failed) is only moved. Replies of
// the server are waited for [Upload] ReplyTimeout seconds of velmora.ini (60 by default).
void UploadPictures(TPictureUploadWindow &Window);
