#pragma once

#include "devices/scale/TSerialSettings.h"

#include <QString>

#include <cstddef>

// A serial transport as a small table of operations, so the receiver does not care
// whether it talks to termios or to something else.
struct TSerialTransport {
  // A handle (>= 0), or -1 with the reason in `error`: missing device, busy device, ...
  int (*Open)(const TSerialSettings &settings, QString *error);
  // Bytes read (> 0); 0 when nothing arrived within `timeoutMs`; -1 when the port failed
  // (hang-up, device gone) and must be closed.
  long (*Read)(int handle, char *buffer, size_t size, int timeoutMs);
  void (*Close)(int handle);
};

