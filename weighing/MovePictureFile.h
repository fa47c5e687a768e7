#pragma once

#include <QString>

// Moves a picture to its backup place: at once when both lie on one file system, else as
// a copy that must be whole on the disk before the picture is removed. On any failure the
// picture stays where it was and nothing is left under the backup name. True when moved.
bool MovePictureFile(const QString &from, const QString &to);
