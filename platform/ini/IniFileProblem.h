#pragma once

#include <QByteArray>
#include <QString>

// Why a settings file cannot be read as settings: it is a folder or no plain file, cannot be
// opened, is larger than any settings file of ours, or its bytes are no text of ours
// (binary, UTF-16, neither UTF-8 nor GBK). Empty when it can be read, and when there is no
// such file (a missing file gives the defaults). The messages never quote the file's bytes.

// The largest settings file read (2 MiB; the station's own are a few kilobytes). A larger
// one is refused before it is read, so a damaged file cannot take the memory.
inline constexpr qint64 kIniFileSizeLimit = 2 * 1024 * 1024;

QString IniFileProblem(const QString &fileName);

// The steps of IniFileProblem, for the reader that goes on to use the text.
// Reads the file's bytes, without blocking on a FIFO or a device. `exists` is false for a
// missing file (no problem then).
QString ReadIniFileBytes(const QString &fileName, QByteArray &bytes, bool &exists);
// The file's bytes as text, as the reader takes them: after a UTF-8 byte-order mark (`bom`)
// UTF-8; else GBK when the first line is the GBK mark (IsIniGbkMark) or the bytes are not
// valid UTF-8 (`gbk` says which). Bytes that are not the text they say or seem to be are a
// problem, whichever way they were chosen, so the check and the reader always agree.
QString DecodeIniText(const QByteArray &bytes, QString &text, bool &gbk, bool &bom);
// True for the line "; charset=GBK" (any letter case and spacing) a file kept in GBK starts with.
bool IsIniGbkMark(QByteArrayView line);
