#pragma once

#include "framework/ufrm_BasicBoot.h"

#include <QString>

class TClientDataSetEx;
class TDataView;

// What a window shows until it gets its own behaviour: a read-only data view over the rows of
// its table, opened when the window is created.
class Tfrm_Scaffold : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  enum class TRows {
    Trucks,  // the truck register, every truck
  };

  Tfrm_Scaffold(QObject *owner, const QString &name, const QString &caption, TRows rows);

  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);

  // The SELECT the window opens.
  static QString CommandTextFor(TRows rows);

  TClientDataSetEx *cdsMain = nullptr;
  TDataView *DataView1 = nullptr;

private:
  TRows FRows;
};
