/*
 * Reads the line settings of a serial port from an INI file and says whether they can be used.
 * Load takes the values as it finds them and judges no range, so Problem has to be asked before
 * the settings are relied on. The format name is looked up last because it can overrule the hex
 * choice made before it.
 */
#include "devices/scale/TSerialSettings.h"

#include "devices/scale/formats/TIndicatorFormat.h"
#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

// Reports the first fault found. The baud rate is not checked here; opening the port refuses one
// it has no constant for.
QString TSerialSettings::Problem() const {
  if (Device.isEmpty()) return QStringLiteral("no device");
  if (DataBits < 5 || DataBits > 8) return QStringLiteral("data bits must be 5 to 8");
  if (Parity != 'N' && Parity != 'E' && Parity != 'O') return QStringLiteral("parity must be N, E or O");
  if (StopBits != 1 && StopBits != 2) return QStringLiteral("stop bits must be 1 or 2");
  if (BufferBytes < 1 || BufferBytes > 4096) return QStringLiteral("buffer bytes must be 1 to 4096");
  return {};
}

QString TSerialSettings::StationFolder() {
  const QString home = qEnvironmentVariable("VELMORA_HOME");
  // A relative value is taken from the current directory.
  if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
  // The library may be loaded before any application object exists, so the executable is
  // asked of the kernel rather than of Qt.
  const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return QFileInfo(exe).absolutePath();
}

QString TSerialSettings::ConfigPath() {
  return StationFolder() + QStringLiteral("/Scan/ScanConfig.ini");
}

TSerialSettings TSerialSettings::Load(const QString &iniPath) {
  TSerialSettings s;
  const TIniFile ini(iniPath);
  const QString section = QStringLiteral("SerialPort");
  s.Device = ini.ReadString(section, QStringLiteral("Device"), {});
  s.BaudRate = ini.ReadInteger(section, QStringLiteral("BaudRate"), s.BaudRate);
  s.DataBits = ini.ReadInteger(section, QStringLiteral("DataBits"), s.DataBits);
  const QString parity = ini.ReadString(section, QStringLiteral("Parity"), QStringLiteral("N")).trimmed().toUpper();
  // Only the first letter counts, so "even" gives 'E'. A character outside Latin-1 becomes 0,
  // which Problem refuses.
  s.Parity = parity.isEmpty() ? 'N' : static_cast<char>(parity.front().toLatin1());
  s.StopBits = ini.ReadInteger(section, QStringLiteral("StopBits"), s.StopBits);
  // One key is enough: without its own, the library hands out what the reader expects.
  s.Hex = ini.ValueExists(section, QStringLiteral("Hex"))
              ? ini.ReadInteger(section, QStringLiteral("Hex"), 0) == 1
              : ini.ReadInteger(QStringLiteral("ElectronicWeigh"), QStringLiteral("HEX"), 0) == 1;
  s.BufferBytes = ini.ReadInteger(section, QStringLiteral("BufferBytes"), s.BufferBytes);
  const QString format = ini.ReadString(QStringLiteral("ElectronicWeigh"), QStringLiteral("Format"), {}).trimmed();
  if (const TIndicatorFormat *table = FindIndicatorFormat(format)) {
    // The table's own spelling is stored, so settings differing only in the case of the name
    // compare equal.
    s.Format = table->Name;
    s.Hex = false;  // frames are found in the bytes themselves
  } else if (format.compare(QStringLiteral("hex"), Qt::CaseInsensitive) == 0) {
    // The port's own "Hex" key wins over the format name: "hex" turns it on unless that key is
    // there and not 1.
    s.Hex = !ini.ValueExists(section, QStringLiteral("Hex")) || s.Hex;
  } else if (format.compare(QStringLiteral("text"), Qt::CaseInsensitive) == 0) {
    // The reverse case: [ElectronicWeigh] "HEX" = 1 is dropped, while the port's own "Hex" = 1
    // stays.
    s.Hex = ini.ValueExists(section, QStringLiteral("Hex")) && s.Hex;
  }
  return s;
}
