#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Free routines shared by the windows, the frames, the scale reader and the picture upload.

// Rounds half away from zero at decimal `Digits` (0 to 16; 0 outside), after cutting the
// value to Digits + 1 decimals, in 80-bit extended precision so that stored doubles just
// below a half (1.005, 0.015) round down. Throws Exception when Value × 10^(Digits+1) does
// not fit a signed 64-bit integer (or is not a number).
double RoundDecimals(int Digits, double Value);

// True when the period is unusable: a text that is not a date-time, an end before the
// start, or more than MaxDays days between them. With ShowMessages, tells the user why
// through a warning box. Raises nothing.
bool CheckDateRange(const QString &StartText, const QString &EndText, int MaxDays,
                    bool ShowMessages);

// Fills List with the pieces of Text that are each terminated by Separator (exact match);
// text after the last separator is not a piece.
void SplitText(QStringList &List, const QString &Text, const QString &Separator);

// Size in bytes of the first directory entry matching FileName (its name part may hold the
// wildcards * and ?); 0 when there is none or it is a folder.
std::int32_t FileSizeOf(const QString &FileName);
