/*
 * Offers one process-wide TScaleReceiver through plain C calls. OpenWeighCom loads the settings
 * and starts the receiver; the other calls report its error, format, latest bytes or statistics.
 * GMutex guards the receiver and both globals, and results are copied out under it and converted
 * after it is released.
 */
#include "devices/scale/ElectronicWeigh.h"

#include "devices/scale/TScaleReceiver.h"
#include "devices/scale/TSerialSettings.h"
#include "devices/scale/TermiosTransport.h"
#include "platform/text/SharedText.h"
#include "platform/text/SharedTextQt.h"

#include <mutex>
#include <new>

namespace {

std::mutex GMutex;
TSerialError GOpenError;  // of the last OpenWeighCom
bool GHex = false;

// Built on first use. Callers hold GMutex, since the receiver's Start and Stop must not overlap
// with other calls.
TScaleReceiver &Receiver() {
  static TScaleReceiver receiver(TermiosTransport());
  return receiver;
}

}  // namespace

extern "C" bool OpenWeighCom(void) {
  std::lock_guard lock(GMutex);
  try {
    // Cleared first, so the early return for an unchanged, open port also reports WEIGH_COM_OK.
    GOpenError = {};
    const TSerialSettings settings = TSerialSettings::Load(TSerialSettings::ConfigPath());
    GHex = settings.Hex;
    TScaleReceiver &receiver = Receiver();
    // All three must hold: a receiver that is still retrying a closed port is started again, so
    // the caller gets the result of a fresh attempt.
    if (receiver.Running() && receiver.Settings() == settings && receiver.PortOpen()) return true;
    return receiver.Start(settings, &GOpenError);
  } catch (...) {
    // Nothing may cross the C boundary.
    GOpenError = {TSerialFault::Other, {}};
    return false;
  }
}

extern "C" int WeighComOpenError(char **detail) {
  TSerialError error;
  {
    std::lock_guard lock(GMutex);
    error = GOpenError;
  }
  if (detail) {
    char *text = nullptr;
    try {
      text = SharedTextQt::FromBytes(error.Detail.toUtf8());
    } catch (const std::bad_alloc &) {
      text = nullptr;
    }
    SharedTextAssign(detail, text);
  }
  switch (error.Fault) {
    case TSerialFault::None: return WEIGH_COM_OK;
    case TSerialFault::NoDevice: return WEIGH_COM_NO_DEVICE;
    case TSerialFault::Busy: return WEIGH_COM_BUSY;
    case TSerialFault::NotTerminal: return WEIGH_COM_NOT_TERMINAL;
    case TSerialFault::SettingsRefused: return WEIGH_COM_SETTINGS_REFUSED;
    case TSerialFault::NoAccess: return WEIGH_COM_NO_ACCESS;
    // There is no default label, so compilers that check switches over enums can point out a fault
    // added later; until it is mapped it returns WEIGH_COM_FAILED.
    case TSerialFault::Other: break;
  }
  return WEIGH_COM_FAILED;
}

extern "C" int WeighComHexFormat(void) {
  std::lock_guard lock(GMutex);
  return GHex ? 1 : 0;
}

extern "C" void ReadComWeight(char **text) {
  if (!text) return;
  QByteArray bytes;
  bool hex = false;
  {
    std::lock_guard lock(GMutex);
    TScaleReceiver &receiver = Receiver();
    if (receiver.Running()) {
      bytes = receiver.Latest();
      // Taken under the same lock as the bytes, so both belong to the same settings even if
      // OpenWeighCom runs in between.
      hex = receiver.Settings().Hex;
    }
  }
  // The two bytes "+0" become the four characters "2B30".
  if (hex) bytes = bytes.toHex().toUpper();
  char *result = nullptr;
  try {
    result = SharedTextQt::FromBytes(bytes);
  } catch (const std::bad_alloc &) {
    result = nullptr;  // an empty reading rather than an exception through C
  }
  SharedTextAssign(text, result);
}

extern "C" void WeighComStatistics(WeighComStats *stats) {
  if (!stats) return;
  TScaleStatistics seen;
  {
    std::lock_guard lock(GMutex);
    // While the receiver is not running, `seen` keeps its initial values and those are handed out.
    if (Receiver().Running()) seen = Receiver().Statistics();
  }
  stats->Framed = seen.Framed ? 1 : 0;
  stats->Frames = seen.Counters.Frames;
  stats->ChecksumErrors = seen.Counters.ChecksumErrors;
  stats->BadFrames = seen.Counters.BadFrames;
  stats->SyncLosses = seen.Counters.SyncLosses;
  stats->SkippedBytes = seen.Counters.SkippedBytes;
  stats->FramesPerSecond = seen.FramesPerSecond;
  stats->LastFrameAgeMs = seen.LastFrameAgeMs;
  stats->LastByteAgeMs = seen.LastByteAgeMs;
}
