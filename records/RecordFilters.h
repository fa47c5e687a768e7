#pragma once

#include <QString>

class QBoxLayout;
class QComboBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class TWorkPanel;
class TDBDateTimeEditEh;
class TDBLookupComboboxEh;

// The criteria the records windows share on their top panels.

// A period box: a group box titled `caption` holding the labelled edits "开始" and "结束",
// named DBDateTimeEditEh1 and DBDateTimeEditEh2.
QGroupBox *NewPeriodBox(QWidget *parent, const QString &name, const QString &caption, TDBDateTimeEditEh *&start,
                        TDBDateTimeEditEh *&end);
// Today from 00:00:00 to 23:59:59 by the local clock.
void SetTodayPeriod(TDBDateTimeEditEh *start, TDBDateTimeEditEh *end);
// The edit's date-time as the queries write it (yyyy-mm-dd hh:nn:ss); throws Exception
// when the edit holds no date-time.
QString PeriodBound(const TDBDateTimeEditEh *edit);

// A site filter: typing allowed, an ellipsis button, the site list's code, name and superior
// site in its drop-down; the key and the text are SITE_NAME, a typed SITE_CODE resolves.
// Its list is set once the module's site list is at hand (SetSiteList).
TDBLookupComboboxEh *NewSiteFilterBox(QWidget *parent, const QString &name);
void SetSiteList(TDBLookupComboboxEh *box);

// The window's top panel of criteria, laid out in a row (`layout`), with the fold button
// (the work panel) in its top left corner.
QFrame *NewCriteriaPanel(QWidget *window, const QString &name, QHBoxLayout *&layout, TWorkPanel *&workPanel);
// The direction filter "cbb1": empty (chosen), "进港", "出港"; pick only.
QComboBox *NewDirectionBox(QWidget *parent);
// A button that is never shown: the host's toolbar clicks it.
QPushButton *NewHiddenButton(QWidget *parent, const QString &name, const QString &caption);

// A label added to `layout`, then `control`.
QLabel *AddLabel(QWidget *parent, QBoxLayout *layout, const QString &caption);
void AddLabelled(QWidget *parent, QBoxLayout *layout, const QString &caption, QWidget *control);
