#pragma once

#include "devices/scale/TSerialSettings.h"

#include <QString>

#include <cstddef>

// Why a port could not be opened, in the kinds the library reports to its caller.
enum class TSerialFault {
  None,
  NoDevice,         // no device set, or no such device
  Busy,             // held by another program
  NotTerminal,      // the device is no serial port
  SettingsRefused,  // line settings the port or the library cannot use (a baud rate, ...)
  NoAccess,         // no permission to open it
  Other,
};

struct TSerialError {
  TSerialFault Fault = TSerialFault::None;
  QString Detail;  // the system's words, e.g. "open /dev/ttyUSB0: No such file or directory"
};

// A serial transport as a small table of operations, so the receiver does not care
// whether it talks to termios or to something else.
struct TSerialTransport {
  // A handle (>= 0), or -1 with the reason in `error`.
  int (*Open)(const TSerialSettings &settings, TSerialError *error);
  // Bytes read (> 0); 0 when nothing arrived within `timeoutMs`; -1 when the port failed
  // (hang-up, device gone) and must be closed.
  long (*Read)(int handle, char *buffer, size_t size, int timeoutMs);
  void (*Close)(int handle);
};
