#include "plugin/TWindowRegistry.h"

#include "platform/ui/TApplication.h"
#include "records/ufrm_Velmora.h"
#include "records/ufrm_WeigthRPT.h"
#include "records/ufrm_velmoraEdit.h"
#include "records/ufrm_velmoraQuery.h"
#include "weighing/Ufrm_calWeightInput.h"

namespace {

// The registry variable is set only once the constructor has returned, so a window that
// fails while being made leaves its kind free. A window freed without being closed (with
// its application, say) must not leave the variable pointing at it either.
template <class T>
void OpenWindow(T *&variable, const QString &rights) {
  if (!variable) {
    T *window = CreateForm<T>(Application);
    variable = window;
    QObject::connect(window, &QObject::destroyed, window, [&variable, window] {
      if (variable == window) variable = nullptr;
    });
    variable->SetRights(rights);
    variable->SetFormVariable(&variable);
  }
  variable->Show();
}

struct TRegistryEntry {
  const char *Kind;
  void (*Open)(const QString &suffix);
};

// In the order the kinds are compared.
const TRegistryEntry Registry[] = {
    {"frm_Velmora", [](const QString &suffix) { OpenWindow(frm_Velmora, suffix); }},
    {"frm_velmoraQuery", [](const QString &) { OpenWindow(frm_velmoraQuery, QStringLiteral("000")); }},
    {"frm_calWeightInput", [](const QString &suffix) { OpenWindow(frm_calWeightInput, suffix); }},
    {"frm_velmoraEdit", [](const QString &) { OpenWindow(frm_velmoraEdit, QStringLiteral("111")); }},
    {"frm_WeigthRPT", [](const QString &suffix) { OpenWindow(frm_WeigthRPT, suffix); }},
};

}  // namespace

bool OpenRegisteredWindow(const QByteArray &kind, const QString &suffix) {
  for (const TRegistryEntry &entry : Registry)
    if (kind == entry.Kind) {
      entry.Open(suffix);
      return true;
    }
  return false;
}
