#pragma once

#include "devices/led/TLedFrame.h"

#include <QString>
#include <QStringList>

struct TLedBoardSettings {
  QString Device;       // e.g. /dev/ttyUSB1
  int BaudRate = 9600;  // 8 data bits, no parity, one stop bit
  TLedFormat Format;
};

// An LED board on a serial port: each Show writes one frame of lines. Opened on first use
// and again after a failure, so a board plugged in later is found.
class TLedBoard {
public:
  explicit TLedBoard(const TLedBoardSettings &settings) : FSettings(settings) {}
  ~TLedBoard();
  TLedBoard(const TLedBoard &) = delete;
  TLedBoard &operator=(const TLedBoard &) = delete;

  // False when the frame could not be written; Error() says why.
  bool Show(const QStringList &lines);
  QString Error() const { return FError; }
  bool Online() const { return FError.isEmpty(); }

private:
  bool Open();
  void Close();

  TLedBoardSettings FSettings;
  int FHandle = -1;
  QString FError;
};
