/*
 * Reads two beam inputs and writes four coils over one libmodbus TCP connection. ReadInputs and
 * WriteOutputs both start with Connect, and a failed request ends in Fail, which keeps the error
 * text, closes the connection and starts the clock that Connect checks before it tries again. An
 * answered request sets FOnline and clears FError. Nothing here is locked, so an object may be
 * used by one thread at a time.
 */
#include "devices/io/TModbusIoBoard.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

TModbusIoBoard::TModbusIoBoard(const TIoBoardSettings &settings) : FSettings(settings) {}

TModbusIoBoard::~TModbusIoBoard() {
  if (FContext) {
    modbus_close(FContext);
    modbus_free(FContext);
  }
}

// The reason is taken from errno, so call this straight after the failed libmodbus call. The
// context itself is kept: the next Connect reuses it with its unit id and time-out.
void TModbusIoBoard::Fail(const QString &what) {
  FError = QStringLiteral("%1 %2:%3: %4")
               .arg(what, FSettings.Host)
               .arg(FSettings.Port)
               .arg(QString::fromLocal8Bit(modbus_strerror(errno)));
  FOnline = false;
  FFailedAt.start();
  if (FContext && FConnected) modbus_close(FContext);
  FConnected = false;
}

bool TModbusIoBoard::Connect() {
  if (FConnected) return true;
  // FFailedAt is invalid until the first failure, so the first attempt is made at once. With
  // RetryMs 5000, a call 1200 ms after a failure returns false here and leaves FError as it was.
  if (FFailedAt.isValid() && FFailedAt.elapsed() < FSettings.RetryMs) return false;
  if (!FContext) {
    FContext = modbus_new_tcp(FSettings.Host.toLocal8Bit().constData(), FSettings.Port);
    if (!FContext) {
      Fail(QStringLiteral("modbus_new_tcp"));
      return false;
    }
    modbus_set_slave(FContext, FSettings.UnitId);
    // At least 1 ms, because libmodbus refuses a time-out of zero. 1500 ms is passed as 1 s and
    // 500000 µs.
    const int ms = std::max(1, FSettings.TimeoutMs);
    modbus_set_response_timeout(FContext, static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000);
  }
  if (modbus_connect(FContext) != 0) {
    Fail(QStringLiteral("connect"));
    return false;
  }
  FConnected = true;
  return true;
}

bool TModbusIoBoard::ReadInputs(TIoInputs &inputs) {
  if (!Connect()) return false;
  // One request for the span of both inputs where they sit near each other.
  const int first = std::min(FSettings.FrontBeamInput, FSettings.RearBeamInput);
  const int last = std::max(FSettings.FrontBeamInput, FSettings.RearBeamInput);
  uint8_t front = 0, rear = 0;
  // Inputs 3 and 10 give one request for 8 bits from address 3, with front in bits[0] and rear in
  // bits[7]. Inputs 64 or more apart are asked one by one.
  if (last - first < 64) {
    std::vector<uint8_t> bits(static_cast<size_t>(last - first + 1));
    if (modbus_read_input_bits(FContext, first, last - first + 1, bits.data()) != last - first + 1) {
      Fail(QStringLiteral("read inputs"));
      return false;
    }
    front = bits[static_cast<size_t>(FSettings.FrontBeamInput - first)];
    rear = bits[static_cast<size_t>(FSettings.RearBeamInput - first)];
  } else if (modbus_read_input_bits(FContext, FSettings.FrontBeamInput, 1, &front) != 1 ||
             modbus_read_input_bits(FContext, FSettings.RearBeamInput, 1, &rear) != 1) {
    Fail(QStringLiteral("read inputs"));
    return false;
  }
  // Reached only when both bits were read, so a failure never leaves one beam updated. With
  // BeamBrokenLevel false, a bit of 0 means broken.
  inputs.FrontBeamBroken = (front != 0) == FSettings.BeamBrokenLevel;
  inputs.RearBeamBroken = (rear != 0) == FSettings.BeamBrokenLevel;
  FOnline = true;
  FError.clear();
  return true;
}

bool TModbusIoBoard::WriteOutputs(const TIoOutputs &outputs) {
  if (!Connect()) return false;
  const std::pair<int, bool> coils[] = {{FSettings.EntryBarrierCoil, outputs.EntryBarrier},
                                        {FSettings.ExitBarrierCoil, outputs.ExitBarrier},
                                        {FSettings.RedLightCoil, outputs.RedLight},
                                        {FSettings.GreenLightCoil, outputs.GreenLight}};
  // What goes off goes off first: no moment with both barriers open or both lights on.
  for (const bool pass : {false, true}) {
    for (const auto &[address, on] : coils) {
      if (on != pass) continue;
      // With CoilOnLevel false the levels are inverted: an output that is on is written as 0, one
      // that is off as 1.
      const int level = on == FSettings.CoilOnLevel ? 1 : 0;
      if (modbus_write_bit(FContext, address, level) != 1) {
        // Coils written before this one keep their new level, so after false the whole set has to
        // be written again.
        Fail(QStringLiteral("write coil %1").arg(address));
        return false;
      }
    }
  }
  FOnline = true;
  FError.clear();
  return true;
}
