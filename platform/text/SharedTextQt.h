#pragma once

#include <QByteArray>
#include <QString>

// Conversions between the shared length-prefixed texts (SharedText.h) and Qt's types.
// Byte conversions copy the bytes as they are; string conversions go through GBK, the
// code page of the shared texts.
namespace SharedTextQt {

QByteArray ToBytes(const char *text);
QString ToString(const char *text);

// New texts with a reference count of 1 (NULL for empty); std::bad_alloc when the
// allocation fails or the bytes are too long for the format. FromString raises Exception
// for a character GBK cannot hold.
char *FromBytes(const QByteArray &bytes);
char *FromString(const QString &text);

}  // namespace SharedTextQt
