#pragma once

#include "devices/scale/formats/TIndicatorFormat.h"

#include <QByteArray>

// Reads one frame of `format` (exactly its Length bytes). Invalid when a mark, the
// checksum, a digit or a code is wrong; an out-of-range or error frame carries no weight.
TIndicatorReading ParseIndicatorFrame(const TIndicatorFormat &format, const QByteArray &frame);

// Whether the bytes of `data` at `at` are one of `format`'s start marks.
bool StartsFrame(const TIndicatorFormat &format, const QByteArray &data, qsizetype at);

// Whether `frame` has every fixed mark of `format` in place (start and end), checksum aside.
bool MarksInPlace(const TIndicatorFormat &format, const QByteArray &frame);

// Whether the frame's checksum is right (always, for a format without one).
bool ChecksumMatches(const TIndicatorFormat &format, const QByteArray &frame);

// The checksum bytes `format` writes over `frame`'s covered bytes.
QByteArray ComputeChecksum(const TIndicatorFormat &format, const QByteArray &frame);
