#pragma once

#include <QByteArray>
#include <QString>

// The legacy 8-bit Chinese code page (GBK), used exactly where bytes matter: digests and
// ciphers over a text, the exported C functions, and INI files of older installations.
namespace GbkCodec {

// Characters GBK cannot hold become '?', as the legacy conversion did.
QByteArray FromUnicode(const QString &text);
// The GBK bytes where bytes matter (digests, ciphers, texts handed to other programs): a
// character GBK cannot hold would silently become '?' and change the result, so it is
// refused with Exception naming it.
QByteArray FromUnicodeExact(const QString &text);
QString ToUnicode(const QByteArray &bytes);

// True when the bytes are well-formed UTF-8 (an INI file is read as UTF-8 when it is).
bool IsValidUtf8(const QByteArray &bytes);

// UTF-8 when the bytes are valid UTF-8, GBK otherwise.
QString DecodeUtf8OrGbk(const QByteArray &bytes);

}  // namespace GbkCodec
