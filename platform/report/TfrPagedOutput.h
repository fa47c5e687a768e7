#pragma once

class QPagedPaintDevice;
class TfrPreparedReport;

// Draws prepared pages onto a paged device (a PDF writer or a printer), each on a sheet of
// its own size. `first` and `last` count from 0; -1 for `last` means the last page.
// Throws Exception when the device cannot be painted on.
void PaintPreparedPages(QPagedPaintDevice &device, const TfrPreparedReport &report, int first = 0, int last = -1);
