/*
 * Converts between lines of text and the framed bytes an LED board takes. LedFrame joins encoded
 * lines with the marks of a TLedFormat, and TakeLedFrames cuts a byte stream at the same marks and
 * decodes the parts. BytesOfHex turns a setting's text into such a mark.
 */
#include "devices/led/TLedFrame.h"

#include "platform/base/Exception.h"
#include "platform/text/GbkCodec.h"

QByteArray TLedFormat::BytesOfHex(const QString &hex, const QString &key) {
  QString digits = hex;
  // "0D 0A" becomes "0D0A", two bytes; "0D 0" has an odd count and throws. Empty text passes and
  // gives an empty mark.
  digits.remove(QLatin1Char(' '));
  bool ok = digits.size() % 2 == 0;
  for (QChar c : digits) ok = ok && QStringLiteral("0123456789abcdefABCDEF").contains(c);
  if (!ok) throw Exception(QStringLiteral("LED显示屏的%1不是十六进制字节（例如 02 或 0D0A）：%2").arg(key, hex));
  return QByteArray::fromHex(digits.toLatin1());
}

QByteArray LedFrame(const TLedFormat &format, const QStringList &lines) {
  QByteArray frame = format.Start;
  for (int i = 0; i < lines.size(); ++i) {
    if (i > 0) frame += format.Separator;
    frame += format.Gbk ? GbkCodec::FromUnicode(lines[i]) : lines[i].toUtf8();
  }
  return frame + format.End;
}

QList<QStringList> TakeLedFrames(const TLedFormat &format, QByteArray &stream) {
  QList<QStringList> frames;
  for (;;) {
    qsizetype begin = 0;
    if (!format.Start.isEmpty()) {
      begin = stream.indexOf(format.Start);
      if (begin < 0) {
        stream.clear();
        break;
      }
      begin += format.Start.size();
    }
    // indexOf finds an empty mark at once; with Start empty too, nothing would be removed and the
    // loop would not end.
    const qsizetype end = format.End.isEmpty() ? -1 : stream.indexOf(format.End, begin);
    if (end < 0) break;
    QStringList lines;
    const QByteArray body = stream.mid(begin, end - begin);
    QList<QByteArray> parts;
    if (format.Separator.isEmpty()) {
      parts << body;
    } else {
      qsizetype from = 0;
      for (qsizetype at; (at = body.indexOf(format.Separator, from)) >= 0; from = at + format.Separator.size())
        parts << body.mid(from, at - from);
      // The last line has no separator after it; "A\tB\t" split at tabs gives "A", "B" and an
      // empty line.
      parts << body.mid(from);
    }
    for (const QByteArray &line : parts) lines << (format.Gbk ? GbkCodec::ToUnicode(line) : QString::fromUtf8(line));
    frames << lines;
    stream.remove(0, end + format.End.size());
  }
  return frames;
}
