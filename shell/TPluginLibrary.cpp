/*
 * Load opens the library, looks up its two entry symbols and keeps the handle and exec pointer
 * only if its load-error routine returns no message. Unload clears both; Load and the destructor
 * run it too, so at most one library is held.
 */
#include "shell/TPluginLibrary.h"

#include "platform/base/Exception.h"

#include <dlfcn.h>

TPluginLibrary::~TPluginLibrary() { Unload(); }

void TPluginLibrary::Load(const QString &fileName) {
  Unload();
  const QByteArray path = fileName.toLocal8Bit();
  void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw Exception(QStringLiteral("加载%1失败：%2").arg(fileName, QString::fromLocal8Bit(dlerror())));
  auto loadError = reinterpret_cast<TVelmoraLoadError>(dlsym(handle, VELMORA_LOAD_ERROR_SYMBOL));
  auto exec = reinterpret_cast<TVelmoraExec>(dlsym(handle, VELMORA_EXEC_SYMBOL));
  QString failure;
  if (!loadError || !exec) failure = QStringLiteral("%1不是地磅插件").arg(fileName);
  else if (const char *message = loadError()) failure = QString::fromUtf8(message);
  // The message has been copied into a QString by now, as dlclose may take its text away.
  if (!failure.isEmpty()) {
    dlclose(handle);
    throw Exception(failure);
  }
  FHandle = handle;
  FExec = exec;
}

void TPluginLibrary::Unload() {
  if (!FHandle) return;
  FExec = nullptr;
  dlclose(FHandle);
  FHandle = nullptr;
}
