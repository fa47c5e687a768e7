#pragma once

#include <QString>

class TClientDataSet;

// The weighing ticket (磅单) printed from the entry window through "VelmoraTicket.frf".

// The row of the weighing saved last in `weighings`: the newest posted record with a key
// (the record being entered is none); -1 when there is none.
int LastSavedWeighing(const TClientDataSet &weighings);

// Makes `ticket` a dataset of the fields of `weighings` and PICTURE1, PICTURE2 holding the
// record at `row` (none when row < 0). The pictures are the weighing's two camera files,
// in the picture folder or, once uploaded, in its backup folder under `siteCode`; empty
// when the station holds no such file.
void FillWeighingTicket(TClientDataSet &ticket, const TClientDataSet &weighings, int row, const QString &siteCode);
