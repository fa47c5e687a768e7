#pragma once

#include <QString>

// Why a settings file cannot be read as settings: it is a folder, cannot be opened, or its
// bytes are no text of ours (binary, UTF-16, neither UTF-8 nor GBK). Empty when it can be
// read, and when there is no such file (a missing file gives the defaults).
QString IniFileProblem(const QString &fileName);
