#pragma once

class QWidget;

// Moves the focus from `from` to the next (or previous) control of its window in tab
// order that takes the focus by Tab, is enabled and visible. Returns whether it moved.
bool SelectNextControl(QWidget *from, bool forward = true);
