#pragma once

// What the host shell and the plug-in library agree on. The host includes this header
// alone; both sides are built with the same compiler and share one C++ runtime and heap,
// so Qt objects pass between them as plain pointers.
//
// Loading
//   The host dlopen()s libvelmora.so. Its start-up runs while the library is loaded and
//   needs the host's main form (TApplication's MainForm) with "GlobalCdsAddr" publishing
//   a dataset "AllSite". dlopen() cannot fail from inside a constructor, so a failed
//   start-up is recorded instead: right after dlopen() the host calls VelmoraLoadError();
//   a non-null result is the error's message (UTF-8), the load has failed, and the host
//   dlclose()s the library and reports that message. Nothing is left allocated by a failed
//   start-up. The teardown runs when the library is unloaded (dlclose() or process exit).
//
// exec (x86-64 System V calling convention; the caller needs no clean-up of its own)
//   void exec(void *application, void *screen, const intptr_t *values, int lastIndex,
//             const char *kind)
//   application  the host's TApplication*
//   screen       the host's TScreen*
//   values       values[0] is the host's connection, a TRemoteServer*; values[1..lastIndex]
//                are ignored. lastIndex >= 0.
//   kind         zero-terminated 8-bit text: a window kind and a three-character rights
//                suffix, e.g. "frm_calWeightInput111".
//   Errors of the general exception class raised while the window is created or shown are
//   shown by exec itself; other exceptions reach the caller.
//
// Main form of the host (read by name through Qt's meta-object system)
//   property "GlobalCdsAddr"   qlonglong: address of a TVelmoraObjectList holding client
//                              datasets; the component name is QObject::objectName().
//   property "GlobalValueAddr" qlonglong: address of a TVelmoraObjectList holding controls;
//                              a value is the control's "text" property.
//   property "ServerDateTime"  QDateTime: the database server's clock.
//   Q_INVOKABLE void ResetSearch(QObject *grid)   grid may be nullptr.
//
// Fee routine
//   The global value "CalcPrice" is the decimal text of the address of a TVelmoraFeeRoutine.
//   The caller passes its arguments as a tagged list in the order the windows define them
//   (twelve from the weighing entry, thirteen from the correction), so each list passes
//   through unchanged and the host tells them apart by count. Texts are zero-terminated
//   8-bit texts in the Chinese code page (GBK). The routine returns the fee; it may throw
//   Exception for a list it does not accept.

#include <stdint.h>

#ifdef __cplusplus
#include <QList>
class QObject;
using TVelmoraObjectList = QList<QObject *>;
extern "C" {
#endif

enum TFeeArgKind {
  fakInt32 = 0,   // a 32-bit integer (Int32)
  fakZero8 = 1,   // eight bytes of zero (Int64, always 0)
  fakFloat = 2,   // a 64-bit floating-point number (Float)
  fakText = 3     // a pointer to GBK text (Text)
};

struct TFeeArg {
  int32_t Kind;
  union {
    int32_t Int32;
    int64_t Int64;
    double Float;
    const char *Text;
  };
};

typedef double (*TVelmoraFeeRoutine)(const struct TFeeArg *args, int count);

typedef void (*TVelmoraExec)(void *application, void *screen, const intptr_t *values,
                             int lastIndex, const char *kind);
typedef const char *(*TVelmoraLoadError)(void);

#ifdef __cplusplus
}

inline TFeeArg FeeInt32(int32_t value) {
  TFeeArg a{};
  a.Kind = fakInt32;
  a.Int32 = value;
  return a;
}
inline TFeeArg FeeZero8() {
  TFeeArg a{};
  a.Kind = fakZero8;
  a.Int64 = 0;
  return a;
}
inline TFeeArg FeeFloat(double value) {
  TFeeArg a{};
  a.Kind = fakFloat;
  a.Float = value;
  return a;
}
// `text` must stay alive for the call: keep the GBK bytes in a local QByteArray.
inline TFeeArg FeeText(const char *text) {
  TFeeArg a{};
  a.Kind = fakText;
  a.Text = text;
  return a;
}
#endif

#define VELMORA_EXEC_SYMBOL "exec"
#define VELMORA_LOAD_ERROR_SYMBOL "VelmoraLoadError"
#define VELMORA_LIBRARY_NAME "libvelmora.so"
