#pragma once

#include <QString>
#include <QStringList>

// The folders every station folder holds: grid layouts, scale settings, report templates,
// pictures waiting for upload and pictures uploaded. The windows rely on them and never
// make them; the station set-up (velmora-host, velmora-admin init) does.
const QStringList &StationFixedFolders();

// Creates those of them that are missing under `stationFolder` and returns the ones it
// created, as StationFixedFolders names them. Throws Exception naming a folder it cannot
// create.
QStringList CreateStationFolders(const QString &stationFolder);
