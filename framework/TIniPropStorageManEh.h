#pragma once

#include <QObject>
#include <QString>

// The store of grid layouts and window properties: names the ini file that the grids and
// the windows' property stores read and write.
class TIniPropStorageManEh : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString IniFileName READ IniFileName WRITE SetIniFileName)

public:
  using QObject::QObject;

  QString IniFileName() const { return FIniFileName; }
  void SetIniFileName(const QString &fileName) { FIniFileName = fileName; }

private:
  QString FIniFileName;
};

// Created at start-up without owner; its ini file is "\WindowsIni\Velmora.ini" in the
// station folder.
extern TIniPropStorageManEh *IniStorageManager;
