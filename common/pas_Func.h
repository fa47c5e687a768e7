#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QObject;
class QWidget;
class TDBLookupComboboxEh;

// Free routines shared by the windows, the frames, the scale reader and the picture upload.

// Rounds half away from zero at decimal `Digits` (0 to 16; 0 outside), after cutting the
// value to Digits + 1 decimals, in 80-bit extended precision so that stored doubles just
// below a half (1.005, 0.015) round down. Throws Exception when Value × 10^(Digits+1) does
// not fit a signed 64-bit integer (or is not a number).
double RoundDecimals(int Digits, double Value);

// True when the period is unusable: a text that is not a date-time, an end before the
// start, or more than MaxDays days between them, counted in calendar days and wall-clock
// time (a daylight-saving change makes no day longer or shorter). With ShowMessages, tells
// the user why through a warning box. Raises nothing.
bool CheckDateRange(const QString &StartText, const QString &EndText, int MaxDays,
                    bool ShowMessages);

// Fills List with the pieces of Text that are each terminated by Separator (exact match);
// text after the last separator is not a piece.
void SplitText(QStringList &List, const QString &Text, const QString &Separator);

// Size in bytes of the first directory entry matching FileName (its name part may hold the
// wildcards * and ?); 0 when there is none or it is a folder.
std::int32_t FileSizeOf(const QString &FileName);

// Shows the one progress window (frm_Progress) over Owner, which takes no input until the
// task ends; only when Maximum is above 0 and none is shown yet. Never raises.
void StartProgress(QWidget *Owner, const QString &WindowCaption, const QString &LabelCaption,
                   int Maximum);
// Advances the progress window if there is one: Position -1 by one step, -2 finishes, any
// other value is the new position (the maximum finishes). Never raises.
void StepProgress(const QString &LabelCaption, int Position);

// The names of Component and of its owners up to the first one without a name, outermost
// first, each followed by ".": "frm_Velmora.DataView1.DataViewGrid.".
QString GetComponentPath(const QObject *Component);

// Turns what was typed into a lookup combo box into the key text of a list row, trying the
// list field, the key field and then the index field; anything else empties the box and
// gives it the focus back. Acts only while the box's record is being edited (or when it
// has no data source), and only on a non-empty text.
void ResolveLookupText(TDBLookupComboboxEh *Combo);
