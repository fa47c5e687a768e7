/*
 * Creates and frees the plug-in's module objects and serves the host's exec call, which opens one
 * window by its kind. Start-up runs as the library loads; a failure there is kept as text, because
 * no host code could catch it, and is reported later by VelmoraLoadError or thrown by exec. A call
 * to exec takes over the host's application and screen, passes the server to dm_BasicData and only
 * then asks the registry for the window. FStarted tells whether the module objects exist.
 */
#include "plugin/Velmora.h"

#include "data/udm_BasicData.h"
#include "data/udm_GlobalData.h"
#include "data/udm_Print.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "framework/TIniPropStorageManEh.h"
#include "plugin/TWindowRegistry.h"
#include "weighing/UDVRClass.h"

#include <QByteArray>

#include <cstring>


namespace {

// Module state is plain data: it must stay valid until the unload handler has run,
// whatever order the library's own static destructors take.
TApplication *FSavedApplication = nullptr;
TScreen *FSavedScreen = nullptr;
bool FStarted = false;
char FLoadError[1024] = {};

// Also cleans up after a start-up that stopped halfway: delete accepts null, and clearing each
// pointer keeps a second call from freeing anything twice.
void FreeModuleObjects() {
  delete dm_Print;
  dm_Print = nullptr;
  delete dm_BasicData;
  dm_BasicData = nullptr;
  delete dm_GlobalData;
  dm_GlobalData = nullptr;
  delete IniStorageManager;
  IniStorageManager = nullptr;
}

void RememberLoadError(const QByteArray &message) {
  // One byte is held back for the terminator, so a message over 1023 bytes is cut.
  const size_t n = std::min(sizeof(FLoadError) - 1, size_t(message.size()));
  std::memcpy(FLoadError, message.constData(), n);
  FLoadError[n] = '\0';
}

__attribute__((constructor)) void LibraryLoaded() {
  try {
    VelmoraStartup();
  } catch (const Exception &e) {
    RememberLoadError(e.Message().toUtf8());
  } catch (const std::exception &e) {
    RememberLoadError(QByteArray(e.what()));
  }
}

__attribute__((destructor)) void LibraryUnloaded() { VelmoraTeardown(); }

}  // namespace

void VelmoraStartup() {
  if (FStarted) return;
  FLoadError[0] = '\0';
  FSavedScreen = Screen;
  FSavedApplication = Application;
  try {
    dm_BasicData = new Tdm_BasicData(nullptr);
    dm_GlobalData = new Tdm_GlobalData(nullptr);
    dm_Print = new Tdm_Print(nullptr);
    IniStorageManager = new TIniPropStorageManEh(nullptr);
    IniStorageManager->setObjectName(QStringLiteral("IniStorageManager"));
    IniStorageManager->SetIniFileName(StationPath(QStringLiteral("\\WindowsIni\\Velmora.ini")));
  } catch (...) {
    // The failure goes on to the caller after the clean-up; FStarted is still false, so start-up
    // may be tried again.
    FreeModuleObjects();
    throw;
  }
  FStarted = true;
}

void VelmoraTeardown() {
  if (!FStarted) return;
  // Plain assignments: at process exit the host's objects may already be gone, and putting
  // the references back must not touch them.
  Screen = FSavedScreen;
  Application = FSavedApplication;
  // Open windows are left alone, but no camera stream may run on into code that is going.
  ShutdownCameraModule();
  FreeModuleObjects();
  FStarted = false;
}

// Null means started. Otherwise the text belongs to this module's buffer: the caller must not free
// it, and the next start-up attempt overwrites it.
extern "C" const char *VelmoraLoadError(void) { return FStarted ? nullptr : FLoadError; }

extern "C" void exec(void *application, void *screen, const intptr_t *values, int lastIndex,
                     const char *kind) {
  if (!FStarted)
    throw Exception(FLoadError[0] ? QString::fromUtf8(FLoadError) : QStringLiteral("插件没有初始化！"));
  // lastIndex is the index of the last value, not a count, so 0 means one value and -1 none;
  // without values the server is null.
  auto *server = reinterpret_cast<TRemoteServer *>(values && lastIndex >= 0 ? values[0] : 0);

  auto *hostApplication = static_cast<TApplication *>(application);
  if (hostApplication && hostApplication != Application) MakeCurrentApplication(hostApplication);
  auto *hostScreen = static_cast<TScreen *>(screen);
  if (hostScreen && hostScreen != Screen) Screen = hostScreen;

  dm_BasicData->SetRemoteServer(server);

  try {
    const QByteArray text(kind ? kind : "");
    // The last three characters are the rights: "frm_Velmora110" becomes "frm_Velmora" and "110".
    // A shorter text leaves both parts empty, which matches no kind and ends in the error message.
    const QByteArray kindProper = text.size() < 3 ? QByteArray() : text.left(text.size() - 3);
    const QString suffix = text.size() < 3 ? QString() : QString::fromLatin1(text.right(3));
    if (!OpenRegisteredWindow(kindProper, suffix))
      TMessageBoxService::Show(QStringLiteral("详细：此窗体不存在！"), QStringLiteral("DLL调用"), TMsgIcon::Error);
  } catch (const Exception &e) {
    TMessageBoxService::Show(QStringLiteral("详细：因为") + e.Message() + QStringLiteral("调用失败！"),
                             QStringLiteral("DLL调用"), TMsgIcon::Error);
  }
}
