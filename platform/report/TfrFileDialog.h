#pragma once

#include <QString>

#include <functional>

class QWidget;

// A file dialog of the preview and the designer: opened without blocking; the chosen file
// goes to `chosen`, and an Exception that raises is shown as "详细：" and its message under
// `caption`. An empty `suffix` asks for an existing file to open; otherwise for a file to
// save, given that suffix when typed without one.
void AskFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter,
                 const QString &suffix, const QString &caption, std::function<void(const QString &)> chosen);
