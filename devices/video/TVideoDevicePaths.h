#pragma once

#include <QString>

// The request paths of a device, from "VideoDevice.ini" in the station folder, so cameras
// that serve other paths can be configured. "{ch}" stands for the channel number.
struct TVideoDevicePaths {
  QString DeviceInfo = QStringLiteral("/device/info");
  QString Snapshot = QStringLiteral("/channels/{ch}/snapshot.jpg");
  QString Stream = QStringLiteral("/channels/{ch}/stream.mjpg");

  QString SnapshotOf(int channel) const;
  QString StreamOf(int channel) const;

  // The station folder: VELMORA_HOME if set, else the folder of the running executable.
  static QString StationFolder();
  // Missing file or keys give the defaults; a value that is not a plain absolute path is
  // ignored, since it becomes part of a request line.
  static TVideoDevicePaths Read();
  static TVideoDevicePaths ReadFile(const QString &fileName);
  static bool IsUsablePath(const QString &path);
};
