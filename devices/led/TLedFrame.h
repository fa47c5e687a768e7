#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a board wants its text: bytes before, between and after the lines, and the lines'
// encoding, so a common board's protocol is written in the settings rather than in code.
struct TLedFormat {
  QByteArray Start;               // e.g. 02
  QByteArray Separator = "\t";    // between two lines
  QByteArray End = "\r\n";
  bool Gbk = true;                // else UTF-8

  // Settings give the bytes as hexadecimal text ("02", "0D 0A"); throws Exception on
  // anything else.
  static QByteArray BytesOfHex(const QString &hex, const QString &key);
};

// One frame of lines; a character the encoding has no code for becomes "?".
QByteArray LedFrame(const TLedFormat &format, const QStringList &lines);
// The lines of the frames in `stream` (a board's, or its simulator's, side), removing what
// it read; a cut frame waits for its end.
QList<QStringList> TakeLedFrames(const TLedFormat &format, QByteArray &stream);
