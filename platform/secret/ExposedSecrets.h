#pragma once

#include <QString>
#include <QStringList>

// Settings files of a station that hold a secret in the clear where other users can read
// them. The one place that knows which keys are secrets: the database password, the camera
// password of velmora.ini and the settings key phrase; in TRUCK.ini a camera password that
// is not protected (as older files hold it). The host and velmora-admin both warn with it.
namespace ExposedSecrets {

// The secret keys `fileName` holds with a value, as "[Section] Key" (database password, camera
// password, settings key); checks
// the keys of velmora.ini and TRUCK.ini by the file's name. Empty for a missing file.
QStringList SecretsIn(const QString &fileName);

// A warning naming the file, its secrets and the chmod that fixes it, when the file holds a
// secret and its group or others may read it; empty otherwise.
QString Warning(const QString &fileName);

// The warnings for the station's settings files (velmora.ini, TRUCK.ini).
QStringList StationWarnings(const QString &stationFolder);

}  // namespace ExposedSecrets
