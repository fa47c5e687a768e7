#pragma once

#include "framework/ufrm_BasicBoot.h"
#include "weighing/TAcceptanceRules.h"
#include "weighing/TScaleMark.h"
#include "weighing/TWeightStability.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRect;
class QSoundEffect;
class QTimer;
class TClientDataSet;
class TClientDataSetEx;
class TDataSource;
class TDataView;
class TDBGridEh;
class TDBLookupComboboxEh;
class TDBNumberEditEh;
class TIdFTP;
class TPendingWeighings;
struct TJournalRecord;
struct TPictureUploadWindow;
class TRadioGroup;
class TTimer;
class TYardStation;

// The weighbridge operator's window: the two camera pictures on the left; on the right the
// video bar, the video settings, the weighing being entered and the weighings entered since
// the window was opened. The scale's poll timer fills the gross weight, leaving the truck box
// fills the truck's data, and "保存" completes the record (key, time, direction, net weight,
// pictures, fee) and sends it after a question.
class Tfrm_calWeightInput : public Tfrm_BasicBoot {
  Q_OBJECT
  // The shell's toolbar "新增" is not offered here: a new record is always being entered,
  // and only "保存" completes one (with its question).
  Q_PROPERTY(bool ToolbarInsert READ ToolbarInsert)

public:
  explicit Tfrm_calWeightInput(QObject *owner);
  ~Tfrm_calWeightInput() override;

  // Handlers, named as the form binds them.
  void FormCreate(QObject *Sender);
  void FormShow(QObject *Sender);
  void FormClose(QObject *Sender, TCloseAction &Action);
  void FormResize(QObject *Sender);
  void tmr1Timer(QObject *Sender);
  void cdsInputAfterInsert(TClientDataSet *DataSet);
  void cdsInputBeforePost(TClientDataSet *DataSet);
  void btnSaveClick(QObject *Sender);
  void DataView1DSStateChange(TDataSource *Sender);
  void DBLookupComboboxEh3Exit(QObject *Sender);
  void DataView2DataViewGridDblClick(TDBGridEh *Sender);
  void DataView2DataViewGridKeyDown(TDBGridEh *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void btn2Click(QObject *Sender);
  void btn1Click(QObject *Sender);
  void rg2Click(QObject *Sender);
  void btn4Click(QObject *Sender);
  void btn3Click(QObject *Sender);
  void btn5Click(QObject *Sender);
  // "打印磅单": the ticket of the weighing saved last, through the station's "VelmoraTicket.frf".
  void btnTicketClick(QObject *Sender);

  // Sends every posted, unsent weighing of cdsInput to the server in one apply. The one
  // place weighings leave the window, so whatever must follow a send hooks in here.
  void SendPendingWeighings();

  // Appends a journalled weighing as the pending record it was when posted: the window's
  // defaults, key, time, checks, pictures and fee are not applied to it again.
  void RestoreWeighing(const TJournalRecord &record);

  bool ToolbarInsert() const { return false; }

  // The largest gross weight in kg that may be posted: [ElectronicWeigh] Capacity of
  // Scan\ScanConfig.ini, 150000 when missing or not a positive number.
  static constexpr double kDefaultCapacity = 150000;

  // Video settings file "TRUCK.ini" in the station folder.
  static QString TruckIniFileName();
  // The camera password used when TRUCK.ini holds none: VELMORA_CAMERA_PASSWORD, else
  // [Camera] Password of velmora.ini in the station folder; empty when neither is set.
  static QString DefaultCameraPassword();
  // Address of the camera device when TRUCK.ini names none.
  static QString DefaultCameraAddress() { return QStringLiteral("192.168.1.64"); }

  // Window fields.
  QString FSite;
  std::intptr_t FCalcPriceAddress = 0;
  bool FVideoOn = false;
  bool FFirstShow = false;
  QString FPictureServerName;
  QString FPendingKeys;  // filled by the picture folder scan of the upload
  bool FFeeMissingTold = false;
  QDateTime FLastSent;
  int FLastSentCount = 0;
  double FCapacity = kDefaultCapacity;
  TAcceptanceRules FRules;      // [Weighing] of Scan/ScanConfig.ini
  bool FReturnedToZero = true;  // the scale read at or below ReturnToZero since the last weighing
  QTimeZone FServerZone;  // [Database] TimeZone; invalid: the station's own zone
  bool FStationClock = false;  // the last post could not read the server time
  bool FRestoring = false;
  // Every pending weighing was confirmed with "Yes" (none posted since): they may go by
  // themselves once the server answers.
  bool FConfirmed = false;
  bool FSending = false;
  // [Console] Extended of velmora.ini: the result before saving, the waiting records, the
  // missing pictures and the health line. Off: the window as it always was.
  bool FConsole = false;
  QSet<QString> FWaiting;          // keys of the posted records not yet on the server
  QSet<QString> FMissingPictures;  // keys saved with the video on but without both pictures
  QString FMissingText;            // the last of them, for the status line
  QDateTime FLastContact;          // the server's last answer
  bool FServerAway = false;
  QDateTime FLastUpload;
  QString FUploadFailure;
  QList<QDateTime> FPictureTimes;  // of the last minute's pictures
  QString FPostPlate;              // the plate the weighing posted last keeps in its evidence
  QString FResultInputs;           // what the shown result was worked out from

  // Datasets and other parts.
  TClientDataSetEx *cdsInput = nullptr;
  TClientDataSetEx *cdsTruck = nullptr;
  TDataSource *dsTruck = nullptr;
  TClientDataSet *cdsTruckEx = nullptr;
  TClientDataSetEx *cdsFTP = nullptr;
  TClientDataSetEx *cdstemp = nullptr;
  std::unique_ptr<TIdFTP> IdFTP1;  // the picture upload's FTP client
  std::unique_ptr<TPendingWeighings> FPending;  // the journal of cdsInput's unsent weighings
  TTimer *tmr1 = nullptr;
  QTimer *tmrStatus = nullptr;
  QTimer *tmrSend = nullptr;  // [Offline] SendInterval: sends the confirmed weighings that wait
  QSoundEffect *FSound = nullptr;
  TWeightStability FStability;
  TScaleMark FScaleMark;  // of the last poll
  std::unique_ptr<TYardStation> FYard;  // the yard of Scan/Yard.ini; none without the file
  bool FUnattended = false;  // the yard's AutoSave is saving: no save question

  // Controls.
  QFrame *Panel4 = nullptr;
  QFrame *pnl4 = nullptr;
  QLabel *lbl17 = nullptr;
  TRadioGroup *rg2 = nullptr;
  QPushButton *btn4 = nullptr;
  QFrame *pnl1 = nullptr;
  QLineEdit *edt1 = nullptr;
  QLineEdit *edt4 = nullptr;
  QLineEdit *edt2 = nullptr;
  QLineEdit *edt3 = nullptr;
  QComboBox *cbb1 = nullptr;
  QPushButton *btn3 = nullptr;
  QFrame *pnl3 = nullptr;
  QLabel *lbl6 = nullptr;
  TDBNumberEditEh *DBNumberEditEh1 = nullptr;
  QLabel *lblStable = nullptr;
  QCheckBox *chk1 = nullptr;
  QLabel *lbl12 = nullptr;
  TRadioGroup *rg1 = nullptr;
  QPushButton *btn1 = nullptr;
  QLabel *lbl2 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh3 = nullptr;
  QPushButton *btnSave = nullptr;
  QLabel *lbl3 = nullptr;
  TDBNumberEditEh *DBEditEh6 = nullptr;
  QLabel *lbl4 = nullptr;
  QLabel *lbl1 = nullptr;
  TDBLookupComboboxEh *DBLookupComboboxEh1 = nullptr;
  QLabel *lbl9 = nullptr;
  TDBNumberEditEh *DBNumberEditEh2 = nullptr;
  QLabel *lbl7 = nullptr;
  QPushButton *btn5 = nullptr;
  QPushButton *btnTicket = nullptr;
  QLabel *lblStatus = nullptr;
  QLabel *lblResult = nullptr;  // net weight and fee before saving (console)
  QLabel *lblHealth = nullptr;  // the station's parts and their state (console)
  TDataView *DataView1 = nullptr;
  QFrame *pnl5 = nullptr;
  TDataView *DataView2 = nullptr;
  QPushButton *btn2 = nullptr;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildControls();
  // The window's fields and datasets the picture upload works on.
  TPictureUploadWindow UploadWindow();
  void BuildGrids();
  void ReadTruckIni();
  bool Entering() const;  // cdsInput is inserting or editing a row
  // A new row whose truck number box is empty: no weighing, never posted.
  bool BlankNewRecord() const;
  // With ReweighMinutes: the same truck weighed within them asks first; false when the
  // operator says no.
  bool ConfirmReweigh();
  void SaveUnattended();
  void TakePlate(const QString &plate);  // read by the yard's camera
  // The time a record is stamped with: the server's, else the station's clock in the
  // zone the server's times come in.
  QDateTime RecordTime();
  void ReadScanSettings();
  // The truck list's row whose TRUCK_NUMBER is `number` exactly, -1 when none.
  int TruckRow(const QString &number) const;
  QString DrawWeighingKey(const QDateTime &now);
  void PriceWeighing();
  // The net weight the record rules give these, and the fee the host's routine charges.
  double NetWeightOf(const QString &truck, double tare, double gross) const;
  double FeeOf(const QString &direction, const QString &owner, double weight) const;
  void ApplyConsole();
  void UpdateResult();
  void UpdateHealth();
  void MarkWaitingRows(TDBGridEh *grid, QPainter *painter, const QRect &rect, int row);
  void UpdateStatusLine();
  // tmrSend: the confirmed weighings that wait go without a question, never one being
  // entered and never while a question is open.
  void SendByItself();
  QString ScaleStatus() const;
  static QString CameraStatusText(int channel);
};

extern Tfrm_calWeightInput *frm_calWeightInput;
