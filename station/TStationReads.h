#pragma once

#include <QString>
#include <QStringList>

// The reads a station needs to weigh, as the windows and the host make them, character for
// character: offline a read is answered from the station cache only when its text is one
// the station made online. The site list, the trucks the site may weigh, the picture
// computers, the shape of a weighing and the shared settings.
QStringList StationReads(const QString &site);
