#pragma once

#include <QByteArray>
#include <QString>

// The five window kinds exec opens. Opens (or brings to the front) the window of `kind`
// (compared exactly, letter case included) with the rights its kind takes from `suffix`;
// false when no kind matches. Errors raised while a window is made or shown go on.
bool OpenRegisteredWindow(const QByteArray &kind, const QString &suffix);
