#pragma once

#include <QString>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QWidget;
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

// A label added to `layout`.
QLabel *AddLabel(QWidget *parent, QBoxLayout *layout, const QString &caption);
