#pragma once

#include <QSize>

class QWidget;

// Gives a top-level window its wished size, no larger than its screen's free area, and
// keeps it on that screen.
void FitToScreen(QWidget *window, QSize wished);
