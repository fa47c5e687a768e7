#pragma once

#include <QDateTime>
#include <QString>

// What the entry window's health line says of each part of the station, each in red with
// its reason when it is not well.
struct TStationHealth {
  // The indicator.
  bool ScaleManual = false;
  bool ScalePortOpen = true;
  bool ScaleFramed = false;  // a table format: the figures below are counted
  double FramesPerSecond = 0;
  long long LastFrameAgeMs = -1;  // of the last good frame, or of the last byte without framing
  unsigned long long ChecksumErrors = 0;
  // The cameras (1 and 2).
  bool VideoOn = false;
  QString CameraState[2];  // "正常", "未登录", ...
  bool CameraLive[2] = {false, false};
  QDateTime LastPicture;
  int PicturesLastMinute = 0;
  // The picture upload.
  int PicturesWaiting = 0;  // files in TruckPicture/UNPUT
  QDateTime LastUpload;
  QString UploadFailure;  // of the last run; empty when it went through
  // The database.
  QDateTime LastContact;  // the last time the server answered
  bool ServerAway = false;
  int RecordsWaiting = 0;

  // Rich text, one part per line-segment: "磅秤 ...  摄像机 ...  上传 ...  数据库 ...".
  QString Html(const QDateTime &now) const;
};
