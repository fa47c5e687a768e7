#pragma once

#include "framework/ufrm_BasicBoot.h"

#include <QString>

class QLabel;

class QComboBox;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class TClientDataSetEx;
class TDBDateTimeEditEh;
class TDBLookupComboboxEh;
class TDataView;
class TImageView;
class TWorkPanel;

// The weighing query window: the weighings of a period that belong to the user's site or
// were entered there, narrowed by owning site, direction and entry site, read-only with
// their totals; a double click shows the record's two camera pictures from the picture
// server, side by side. Nothing here changes a record.
class Tfrm_velmoraQuery : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_velmoraQuery(QObject *owner);

  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);
  void btn1Click(QObject *Sender);
  // "打印": the list through the station's "VelmoraQuery.frf", grouped by day with totals.
  void btnPrintClick(QObject *Sender);
  void DBLookupComboboxEh1KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void DBLookupComboboxEh2KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void DataView1DataViewGridDblClick(QObject *Sender);
  void ts2Resize(QObject *Sender);
  void ts2Show(QObject *Sender);
  // The history page (a station writing evidence): the current weighing's records, oldest first.
  void ts3Show(QObject *Sender);

  // The SELECT of btn1Click for the controls as they stand; `site` is the user's site.
  QString QueryText(const QString &site) const;
  // The web address of a stored picture path (computer id, "\", relative path) under the
  // share settings in cdsSet.
  QString PictureUrl(const QString &PicPath) const;
  // The field of the list that marks a weighing whose gross was typed by hand, on a station
  // that writes evidence.
  static const QString kManualMarkField;

  QWidget *Panel1 = nullptr;
  QGroupBox *GroupBox1 = nullptr;
  TDBDateTimeEditEh *DBDateTimeEditEh1 = nullptr;
  TDBDateTimeEditEh *DBDateTimeEditEh2 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh1 = nullptr;
  QComboBox *cbb1 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh2 = nullptr;
  TWorkPanel *WorkPanel1 = nullptr;
  QPushButton *btn1 = nullptr;
  QPushButton *btnPrint = nullptr;
  QTabWidget *pgc1 = nullptr;
  QWidget *ts1 = nullptr;
  QWidget *ts2 = nullptr;
  TDataView *DataView1 = nullptr;
  QWidget *pnl1 = nullptr;
  QWidget *pnl2 = nullptr;
  TImageView *wb1 = nullptr;
  TImageView *wb2 = nullptr;
  QLabel *lblNoPicture = nullptr;  // the picture page of a weighing without pictures ([Console] Extended)
  // The history page and what it holds, made where the station writes evidence.
  QWidget *ts3 = nullptr;
  QLabel *lblHistory = nullptr;
  QTableWidget *grdHistory = nullptr;
  TClientDataSetEx *cds = nullptr;
  TClientDataSetEx *cdsSet = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void AddHistoryPage();

  QString FShownPictureKey;  // GUID of the record whose pictures the picture page holds
  // The station writes evidence ([Evidence] Enabled=1): the list marks hand-typed grosses.
  bool FEvidence = false;
};

extern Tfrm_velmoraQuery *frm_velmoraQuery;
