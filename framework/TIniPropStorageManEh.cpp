#include "framework/TIniPropStorageManEh.h"

#include "platform/ini/TIniFile.h"
#include "platform/ui/TMessageBoxService.h"

#include <QPointer>

TIniPropStorageManEh *IniStorageManager = nullptr;

TIniPropStorageManEh::TIniPropStorageManEh(QObject *parent) : QObject(parent) {
  // Files are read inside window creation and on the scale's thread: the box waits for the
  // event loop, and goes with this object (freed at unload, before the plug-in's code).
  QPointer<TIniPropStorageManEh> self(this);
  TIniFile::SetProblemReporter([self](const QString &message) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [message] { TMessageBoxService::Show(QStringLiteral("详细：") + message, QStringLiteral("配置文件"), TMsgIcon::Warning); },
        Qt::QueuedConnection);
  });
}

TIniPropStorageManEh::~TIniPropStorageManEh() { TIniFile::SetProblemReporter({}); }
