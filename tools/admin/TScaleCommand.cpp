/*
 * Finds how an indicator talks on a serial port and can save the answer. Run parses the options,
 * lets DetectIndicatorLine try the line settings and prints each trial as it is reported. The
 * trial that succeeds carries both the line settings and the format name, and with --write both go
 * into the station's Scan/ScanConfig.ini. It returns 0 on success, 1 when nothing was found and 2
 * for wrong usage; a --listen value out of range is thrown as an exception.
 */
#include "tools/admin/TScaleCommand.h"

#include "devices/scale/DetectIndicatorLine.h"
#include "devices/scale/formats/TIndicatorFormat.h"
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"

#include <QDir>
#include <QElapsedTimer>

QString TScaleCommand::Summary() const { return QStringLiteral("查找地磅仪表的串口参数和输出格式"); }

QString TScaleCommand::Help() const {
  // Only the station's own two formats are named here; one added to IndicatorFormats() shows up in
  // the help by itself.
  QStringList formats = {QStringLiteral("text"), QStringLiteral("hex")};
  for (const TIndicatorFormat &f : IndicatorFormats()) formats << f.Name;
  return QStringLiteral(
             "用法：velmora-admin [--home DIR] scale detect --port 设备 [--listen 毫秒] [--write]\n\n"
             "在该串口上依次试用常用的波特率（1200 到 115200）、数据位和校验（8N1、7E1、7O1、8E1、8O1），\n"
             "每种参数听 --listen 毫秒（默认 400），用每一种输出格式（%1）去读，\n"
             "打印能连续读出整帧的参数，以及其余参数被拒绝的原因。--write 把找到的参数写入本站\n"
             "Scan/ScanConfig.ini 的 [SerialPort]（Device、BaudRate、DataBits、Parity、StopBits）和\n"
             "[ElectronicWeigh] Format。找不到时退出码为 1。\n")
      .arg(formats.join(QStringLiteral("、")));
}

int TScaleCommand::Run(const QStringList &arguments, TAdminContext &context) {
  // value(0) gives an empty string for an empty list, so a bare "scale" also ends in the help.
  if (arguments.value(0) != QLatin1StringView("detect")) {
    *context.Err << Help();
    return 2;
  }
  QString port;
  int listen = 400;
  bool write = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &option = arguments[i];
    if (option == QLatin1StringView("--write")) {
      write = true;
    } else if (option == QLatin1StringView("--port") && i + 1 < arguments.size()) {
      // Takes the next argument whatever it is and steps over it. An option that stands last
      // without its value fails the size test above and falls through to the help.
      port = arguments[++i];
    } else if (option == QLatin1StringView("--listen") && i + 1 < arguments.size()) {
      bool ok = false;
      listen = arguments[++i].toInt(&ok);
      // 50 and 10000 themselves are accepted. The index has already moved on, so the message shows
      // the value, not the option.
      if (!ok || listen < 50 || listen > 10000)
        throw Exception(QStringLiteral("--listen 应为 50 到 10000 之间的毫秒数：%1").arg(arguments[i]));
    } else {
      *context.Err << Help();
      return 2;
    }
  }
  if (port.isEmpty()) {
    *context.Err << Help();
    return 2;
  }

  QElapsedTimer clock;
  clock.start();
  // 9600 baud, 8 data bits, parity N and 1 stop bit read "9600 8N1".
  auto lineText = [](const TSerialSettings &line) {
    return QStringLiteral("%1 %2%3%4").arg(line.BaudRate).arg(line.DataBits).arg(QLatin1Char(line.Parity)).arg(line.StopBits);
  };
  const std::optional<TLineTrial> found =
      DetectIndicatorLine(port, std::chrono::milliseconds(listen), [&](const TLineTrial &t) {
        *context.Out << QStringLiteral("  %1：%2\n").arg(lineText(t.Line), t.Verdict);
        // Shows each trial while the search is still running, instead of all of them at its end.
        context.Out->flush();
      });
  const double seconds = double(clock.elapsed()) / 1000;
  if (!found) {
    *context.Err << QStringLiteral("在 %1 上没有找到能连续读出的仪表参数（用时 %2 秒）\n").arg(port).arg(seconds, 0, 'f', 1);
    return 1;
  }
  *context.Out << QStringLiteral("找到：%1 %2，格式 %3（用时 %4 秒）\n")
                      .arg(port, lineText(found->Line), found->Format)
                      .arg(seconds, 0, 'f', 1);
  if (!write) return 0;

  const QString fileName = QDir(context.StationFolder).filePath(QStringLiteral("Scan/ScanConfig.ini"));
  // The folder may be missing if init has not laid out this station; mkpath does nothing when it
  // exists.
  QDir(context.StationFolder).mkpath(QStringLiteral("Scan"));
  TIniFile ini(fileName);
  ini.BeginUpdate();
  const QString serial = QStringLiteral("SerialPort"), reader = QStringLiteral("ElectronicWeigh");
  ini.WriteString(serial, QStringLiteral("Device"), port);
  ini.WriteInteger(serial, QStringLiteral("BaudRate"), found->Line.BaudRate);
  ini.WriteInteger(serial, QStringLiteral("DataBits"), found->Line.DataBits);
  // Stored as the letter itself, such as N, not as its character code.
  ini.WriteString(serial, QStringLiteral("Parity"), QString(QLatin1Char(found->Line.Parity)));
  ini.WriteInteger(serial, QStringLiteral("StopBits"), found->Line.StopBits);
  ini.WriteString(reader, QStringLiteral("Format"), found->Format);
  // The station's own two frames are also told by their older keys, which must agree.
  if (found->Format == QLatin1StringView("hex") || found->Format == QLatin1StringView("text")) {
    // 1 for "hex", 0 for "text", the same in both sections. For another format the two older keys
    // stay as they were.
    const int hex = found->Format == QLatin1StringView("hex") ? 1 : 0;
    ini.WriteInteger(reader, QStringLiteral("HEX"), hex);
    ini.WriteInteger(serial, QStringLiteral("Hex"), hex);
  }
  ini.EndUpdate();
  *context.Out << QStringLiteral("已写入 %1\n").arg(fileName);
  return 0;
}
