#pragma once

#include "framework/ufrm_BasicBoot.h"

#include <QString>

class QComboBox;
class QGroupBox;
class QPushButton;
class QTabWidget;
class TClientDataSetEx;
class TDBDateTimeEditEh;
class TDBLookupComboboxEh;
class TDataView;
class TWorkPanel;

// The weighing statistics report: the weighings of a period summed by owning site on the
// server (page "汇总数据"), and the weighings of one site drilled into from its row (page
// "明细数据"), loaded once per site and query. The query button is hidden: the host's
// toolbar clicks it.
class Tfrm_WeigthRPT : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_WeigthRPT(QObject *owner);

  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);
  void btn1Click(QObject *Sender);
  // "打印": the page shown, the summary through "VelmoraStat.frf" (by owning site with
  // totals), the detail through "VelmoraStatDetail.frf" (grouped by site).
  void btnPrintClick(QObject *Sender);
  void DBLookupComboboxEh1Exit(QObject *Sender);
  void DBLookupComboboxEh2Exit(QObject *Sender);
  void dtvw1DataViewGridDblClick(QObject *Sender);
  void ts2Show(QObject *Sender);

  // The WHERE clause of a summary query (start and end as yyyy-mm-dd hh:nn:ss); empty
  // filters add nothing.
  static QString ConditionText(const QString &start, const QString &end, const QString &site,
                               const QString &ownerSite, const QString &direction, const QString &center);
  static QString SummaryText(const QString &condition);
  // `ownerSite` is the summary row's; a NULL one (an invalid QVariant) drills into the
  // weighings without an owning site.
  static QString DetailText(const QString &condition, const QVariant &ownerSite);

  QWidget *pnl1 = nullptr;
  QGroupBox *grp1 = nullptr;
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
  TDataView *dtvw1 = nullptr;
  TDataView *dtvw2 = nullptr;
  TClientDataSetEx *cdsData = nullptr;
  TClientDataSetEx *cdsDetail = nullptr;

private:
  QString FCondition;  // of the last summary query
  QString FDetailKey;  // owning site and condition the detail was last loaded for
};

extern Tfrm_WeigthRPT *frm_WeigthRPT;
