#pragma once

#include <QString>

// The station folder stands where the host executable's folder stood on the original
// stations: VELMORA_HOME when set (velmora-host sets it from --home), else the folder of
// the running executable. No trailing separator.
QString StationFolder();

// `relative` is a path written with "\" (e.g. "\WindowsIni\Velmora.ini" or
// "TruckPicture\UNPUT\"); it is laid out under the station folder with "/".
QString StationPath(const QString &relative);
