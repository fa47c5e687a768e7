#pragma once

#include "framework/ufrm_BasicBoot.h"

#include <QList>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class TClientDataSet;
class TClientDataSetEx;
class TDBDateTimeEditEh;
class TDBEditEh;
class TDBGridEh;
class TDBLookupComboboxEh;
class TDBNumberEditEh;
class TDataSource;
class TDataView;
class TWorkPanel;

// The truck register: a site's shuttle trucks with their tare weights, bar codes and
// validity, corrected in the grid or in the top panel's edits (writable while a record is
// edited), saved through the save button the host's toolbar clicks; trucks are inserted and
// deleted on `cds` from outside (the toolbar). Prints truck passes and opens their template
// in the report designer.
class Tfrm_Velmora : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_Velmora(QObject *owner);

  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);
  void cdsAfterInsert(TClientDataSet *DataSet);
  void DataView1DSStateChange(TDataSource *Sender);
  void DBEditEh1Exit(QObject *Sender);
  void DataView1DataViewGridColExit(TDBGridEh *Sender, bool &Allow);
  void DataView1DataViewGridKeyDown(TDBGridEh *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void DBLookupComboboxEh1Exit(QObject *Sender);
  void Button1Click(QObject *Sender);
  void Button2Click(QObject *Sender);
  void Button3Click(QObject *Sender);

  // The opening query for the host's "userType" and "site".
  static QString OpeningQuery(const QString &userType, const QString &site);

  QFrame *Panel1 = nullptr;
  TDBEditEh *DBEditEh1 = nullptr;
  TDBEditEh *DBEditEh2 = nullptr;
  TDBEditEh *DBEditEh3 = nullptr;
  TDBEditEh *DBEditEh4 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh1 = nullptr;
  TDBEditEh *DBEditEh5 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh2 = nullptr;
  TDBDateTimeEditEh *DBDateTimeEditEh1 = nullptr;
  TDBDateTimeEditEh *DBDateTimeEditEh2 = nullptr;
  TDBNumberEditEh *DBEditEh6 = nullptr;
  TDBNumberEditEh *edtUNITPRICE = nullptr;
  TWorkPanel *WorkPanel1 = nullptr;
  QPushButton *Button1 = nullptr;
  QPushButton *Button2 = nullptr;
  QPushButton *Button3 = nullptr;
  TDataView *DataView1 = nullptr;
  TClientDataSetEx *cds = nullptr;

private:
  // The eleven data controls, in the order the edit-state switch sets them.
  QList<QWidget *> DataControls() const;
  // Lines naming each truck saved now whose bar code another truck of the register has.
  QStringList BarcodeClashes() const;
  static void SetReadOnly(QWidget *control, bool readOnly);
};

extern Tfrm_Velmora *frm_Velmora;
