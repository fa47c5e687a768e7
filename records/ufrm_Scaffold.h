#pragma once

#include "framework/ufrm_BasicBoot.h"

#include <QDateTime>
#include <QString>

class TClientDataSetEx;
class TDataView;

// What the five windows show until each gets its own behaviour: a read-only data view over
// the rows of its table, opened when the window is created. Their own controls, queries and
// editing replace this with their own work.
class Tfrm_Scaffold : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  enum class TRows {
    Trucks,           // the truck register, every truck
    RecentWeighings,  // weighings of the last 31 days by the server's clock
  };

  Tfrm_Scaffold(QObject *owner, const QString &name, const QString &caption, TRows rows);

  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);

  // The SELECT the window opens, for a server clock reading `now`.
  static QString CommandTextFor(TRows rows, const QDateTime &now);

  TClientDataSetEx *cdsMain = nullptr;
  TDataView *DataView1 = nullptr;

private:
  TRows FRows;
};
