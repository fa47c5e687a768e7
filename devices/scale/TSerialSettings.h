#pragma once

#include <QString>

// The line settings of the indicator's port, section "SerialPort" of the station's
// "Scan/ScanConfig.ini" (the same file holds the reader's section "ElectronicWeigh").
struct TSerialSettings {
  QString Device;      // "Device", e.g. /dev/ttyUSB0
  int BaudRate = 9600; // "BaudRate"
  int DataBits = 8;    // "DataBits", 5 to 8
  char Parity = 'N';   // "Parity": N, E or O
  int StopBits = 1;    // "StopBits": 1 or 2
  // "Hex": 1 hands the bytes out as hexadecimal text; without it the reader's
  // [ElectronicWeigh] "HEX" decides.
  bool Hex = false;
  // "BufferBytes": how many of the latest bytes are handed out; two frames of up to
  // 12 bytes by default, so at least one whole frame is always among them.
  int BufferBytes = 24;
  // [ElectronicWeigh] "Format": the name of a table format (devices/scale/formats); the
  // library then finds its frames itself and hands out the newest whole one. Empty for the
  // station's own "text" and "hex" rules, which read the raw bytes.
  QString Format;

  bool operator==(const TSerialSettings &) const = default;

  // Empty when the settings can be used, else what is wrong with them.
  QString Problem() const;

  // The station folder: VELMORA_HOME when set, else the folder of the running executable
  // (the host's, not this library's), as the plug-in resolves it.
  static QString StationFolder();
  static QString ConfigPath();  // <station folder>/Scan/ScanConfig.ini
  // Missing file or keys give the defaults above.
  static TSerialSettings Load(const QString &iniPath);
};
