#pragma once

#include "devices/io/TIoBoardSettings.h"

#include <QElapsedTimer>
#include <QString>

typedef struct _modbus modbus_t;

// What the yard sets on the board.
struct TIoOutputs {
  bool EntryBarrier = false;  // open
  bool ExitBarrier = false;   // open
  bool RedLight = false;
  bool GreenLight = false;
  bool operator==(const TIoOutputs &) const = default;
};

// What the board's sensors say.
struct TIoInputs {
  bool FrontBeamBroken = false;
  bool RearBeamBroken = false;
  bool operator==(const TIoInputs &) const = default;
};

// A Modbus TCP IO board (libmodbus), asked synchronously with a short reply time-out. A
// board that fails a request is closed and left alone for RetryMs, so a dead board costs
// the caller one time-out per retry period rather than one per call.
class TModbusIoBoard {
public:
  explicit TModbusIoBoard(const TIoBoardSettings &settings);
  ~TModbusIoBoard();
  TModbusIoBoard(const TModbusIoBoard &) = delete;
  TModbusIoBoard &operator=(const TModbusIoBoard &) = delete;

  // False when the board did not answer (or is waiting out its retry period); `inputs`
  // is then unchanged.
  bool ReadInputs(TIoInputs &inputs);
  // Sets the four coils; false when the board did not take them all.
  bool WriteOutputs(const TIoOutputs &outputs);

  // Whether the last request was answered.
  bool Online() const { return FOnline; }
  // Why the last request failed, in the system's words; empty while online.
  QString Error() const { return FError; }
  const TIoBoardSettings &Settings() const { return FSettings; }

private:
  bool Connect();
  void Fail(const QString &what);

  TIoBoardSettings FSettings;
  modbus_t *FContext = nullptr;
  bool FConnected = false;
  bool FOnline = false;
  QString FError;
  QElapsedTimer FFailedAt;
};
