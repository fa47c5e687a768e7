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

TScaleReceiver &Receiver() {
  static TScaleReceiver receiver(TermiosTransport());
  return receiver;
}

}  // namespace

extern "C" bool OpenWeighCom(void) {
  std::lock_guard lock(GMutex);
  try {
    const TSerialSettings settings = TSerialSettings::Load(TSerialSettings::ConfigPath());
    TScaleReceiver &receiver = Receiver();
    if (receiver.Running() && receiver.Settings() == settings && receiver.PortOpen()) return true;
    return receiver.Start(settings);
  } catch (...) {
    // Nothing may cross the C boundary.
    return false;
  }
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
      hex = receiver.Settings().Hex;
    }
  }
  if (hex) bytes = bytes.toHex().toUpper();
  char *result = nullptr;
  try {
    result = SharedTextQt::FromBytes(bytes);
  } catch (const std::bad_alloc &) {
    result = nullptr;  // an empty reading rather than an exception through C
  }
  SharedTextAssign(text, result);
}
