#pragma once

#include <QDateTime>
#include <QString>

class TClientDataSet;
class QWidget;

// Reading what the host shell publishes on its main form (the current application's
// MainForm). Each lookup remembers the list index of its last hit and tries it first.

// The host's dataset whose component name equals `name` ignoring letter case. Throws
// Exception "全局数据集"NAME"不存在！" when there is none (also without a main form).
TClientDataSet *GetGlobalCds(const QString &name);

// The text of the host's control named `name` ignoring letter case; empty when the host
// publishes no such control.
QString GetGlobalValue(const QString &name);

// The server's clock cut to the minute, plus the whole seconds of the local clock.
QDateTime GetServerDateTime();

// The current application's main form, or nullptr.
QWidget *HostMainForm();
