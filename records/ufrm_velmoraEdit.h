#pragma once

#include "framework/ufrm_BasicBoot.h"

#include <QString>

#include <cstdint>
#include <optional>

class QComboBox;
class QGroupBox;
class QPushButton;
class TClientDataSetEx;
class TDBDateTimeEditEh;
class TDBGridEh;
class TDBLookupComboboxEh;
class TDataSource;
class TDataView;
class TWorkPanel;

// The weighing correction window: the weighings entered at the user's site over a period
// of up to 31 days, with weights, fee, direction, owning site and time corrected in the
// grid (net weight and fee recomputed on leaving a weight column), rows deleted, and the
// changes saved after a question. The query and save buttons are hidden: the host's
// toolbar clicks them.
class Tfrm_velmoraEdit : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_velmoraEdit(QObject *owner);

  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);
  void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void Button1Click(QObject *Sender);
  void DBLookupComboboxEh1Exit(QObject *Sender);
  void DataView1DataViewGridColExit(TDBGridEh *Sender, bool &Allow);
  void DataView1DSStateChange(TDataSource *Sender);
  void btSaveClick(QObject *Sender);

  // The longest reason a correction takes (characters).
  static constexpr int kReasonLength = 100;

  // The query of the list: weighings between `start` and `end` (yyyy-mm-dd hh:nn:ss)
  // entered at `site`, narrowed to an owning site and a direction when they are not empty.
  static QString QueryText(const QString &start, const QString &end, const QString &ownerSite,
                           const QString &direction, const QString &site);

  QWidget *Panel1 = nullptr;
  QGroupBox *GroupBox1 = nullptr;
  TDBDateTimeEditEh *DBDateTimeEditEh1 = nullptr;
  TDBDateTimeEditEh *DBDateTimeEditEh2 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh1 = nullptr;
  QComboBox *cbb1 = nullptr;
  TWorkPanel *WorkPanel1 = nullptr;
  QPushButton *Button1 = nullptr;
  QPushButton *btSave = nullptr;
  TDataView *DataView1 = nullptr;
  TClientDataSetEx *cds = nullptr;

private:
  void RecomputeWeights(const QString &columnLeft);
  bool ResolveOwnerSite();
  double CallCalcPrice() const;
  // The reason the operator gives for the changes being saved, asked until it is not blank;
  // none when the box is cancelled.
  std::optional<QString> AskReason() const;

  // The host's fee routine; 0 when the host published no usable one.
  std::intptr_t FCalcPrice = 0;
  // Said once per window: without a routine a corrected weight keeps its old fee.
  bool FFeeMissingTold = false;
  // The station writes evidence ([Evidence] Enabled=1): a save then asks for a reason,
  // which the evidence of the save holds.
  bool FEvidence = false;
  QString FReason;
};

extern Tfrm_velmoraEdit *frm_velmoraEdit;
