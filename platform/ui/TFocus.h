#pragma once

class QWidget;

// Moves the focus from `from` to the next (or previous) control in tab order that takes
// the focus by Tab, is enabled and visible, and lies inside `within` (default: the window
// of `from`), wrapping round to its first (or last) control. Returns whether it moved.
bool SelectNextControl(QWidget *from, bool forward = true, QWidget *within = nullptr);
