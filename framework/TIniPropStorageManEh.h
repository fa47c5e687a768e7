#pragma once

#include <QObject>
#include <QString>

// The store of grid layouts and window properties: names the ini file that the grids and
// the windows' property stores read and write. While it exists, a settings file the plug-in
// cannot read (TRUCK.ini, Scan\ScanConfig.ini, the layouts themselves) is told to the
// operator once, in a box of its own shown from the event loop.
class TIniPropStorageManEh : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString IniFileName READ IniFileName WRITE SetIniFileName)

public:
  explicit TIniPropStorageManEh(QObject *parent = nullptr);
  ~TIniPropStorageManEh() override;

  QString IniFileName() const { return FIniFileName; }
  void SetIniFileName(const QString &fileName) { FIniFileName = fileName; }

private:
  QString FIniFileName;
};

// Created at start-up without owner; its ini file is "\WindowsIni\Velmora.ini" in the
// station folder.
extern TIniPropStorageManEh *IniStorageManager;
