#pragma once

#include <QObject>
#include <QPointer>

// A window's property store: bound to the module's storage manager. It lists no
// properties and stays inactive, so it reads and writes nothing.
class TPropStorageEh : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Active READ Active WRITE SetActive)

public:
  using QObject::QObject;

  bool Active() const { return FActive; }
  void SetActive(bool active) { FActive = active; }
  QObject *StorageManager() const { return FStorageManager.data(); }
  void SetStorageManager(QObject *manager) { FStorageManager = manager; }

private:
  bool FActive = false;
  QPointer<QObject> FStorageManager;
};
