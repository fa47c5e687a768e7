#pragma once

#include "devices/scale/TSerialTransport.h"

// POSIX termios: raw mode with the given line settings, no flow control, no modem
// control lines waited for. The port is locked exclusively (TIOCEXCL, which root passes,
// and flock, which it does not) so a second opener is refused while we hold it.
const TSerialTransport &TermiosTransport();

struct termios;
// Turns `tio` into raw mode with the settings' data bits, parity and stop bits (the speed
// is set apart); false for a baud rate termios has no constant for.
bool MakeRawTermios(const TSerialSettings &settings, termios &tio);
