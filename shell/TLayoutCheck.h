#pragma once

#include <QStringList>

class QWidget;

// What of a window cannot be used at its present size: a visible control lying outside the
// window, or a label, button, check box or edit whose text is wider than the control, as
// measured with its own font. One line per fault; none when everything fits.
QStringList LayoutFaults(QWidget *window);
