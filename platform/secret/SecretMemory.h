#pragma once

#include <QByteArray>
#include <QString>

// Overwrites a clear secret with zeros (sodium_memzero) and empties it, so that neither the
// text nor freed memory keeps it. Characters shared with another copy are left to that copy
// (zeroing them would change its value) and only this reference is dropped; the last
// holder's wipe clears them. Static texts are never written.
void WipeSecret(QString &secret);
void WipeSecret(QByteArray &secret);
