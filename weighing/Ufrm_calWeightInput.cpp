/*
 * Runs the truck weighing window: it takes the gross weight from the scale, looks up the truck's
 * own weight, prices the net and posts the row locally before sending it to the server. The scale
 * timer feeds the gross box, leaving the truck box fills in the registered data, and posting draws
 * the key and time, takes the pictures and asks for the fee. Posted rows wait in cdsInput's change
 * log until the save button, the send timer or closing the window sends them. FRestoring, FSending
 * and FConfirmed keep restored rows, running sends and unconfirmed rows apart.
 */
#include "weighing/Ufrm_calWeightInput.h"

#include "common/SqlText.h"
#include "common/pas_Func.h"
#include "data/udm_GlobalData.h"
#include "data/udm_Print.h"
#include "evidence/TEvidenceSettings.h"
#include "framework/frame_DataView.h"
#include "host/FeeRoutine.h"
#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TRemoteServer.h"
#include "platform/ftp/TIdFTP.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ini/TIniFile.h"
#include "platform/secret/UserSecret.h"
#include "platform/server/SqlDateTime.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/text/GbkCodec.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TRadioGroup.h"
#include "platform/ui/TScreen.h"
#include "platform/ui/TTimer.h"
#include "station/TOfflineSettings.h"
#include "station/TStationLog.h"
#include "weighing/PictureUpload.h"
#include "weighing/TPendingWeighings.h"
#include "weighing/TTimerRestart.h"
#include "weighing/TScaleMark.h"
#include "yard/TYardStation.h"
#include "weighing/TStationHealth.h"
#include "weighing/TWeighingJournal.h"
#include "weighing/TWeighingOnServer.h"
#include "weighing/UDVRClass.h"
#include "weighing/WeighingTicket.h"
#include "weighing/pas_ElectronicWeigh.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

Tfrm_calWeightInput *frm_calWeightInput = nullptr;

namespace {

// Section names in TRUCK.ini: the camera's settings stand under the first, the picture server's
// name under the second. ReadTruckIni and btn3Click must use the same names, or saved settings are
// not found again.
const QString kVelmora = QStringLiteral("VELMORA");
const QString kComputName = QStringLiteral("COMPUTNAME");
// These two texts are data as well as captions: they fill rg1, are stored in CENTER_SITE and go to
// the fee routine, so rewording them would change what is recorded and priced.
const QString kInbound = QStringLiteral("进港");
const QString kOutbound = QStringLiteral("出港");
constexpr double kMaxWeight = 9999999999.0;

// Takes the whole text or nothing: "8000" gives 8000, while "80a" and an empty text throw, because
// toInt reports both through ok. btn3Click shows the message to the operator.
int StrToInt(const QString &text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok) throw Exception(QStringLiteral("\"%1\"不是有效的整数值").arg(text));
  return value;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption) {
  auto *label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// A button that is no tab stop still takes the focus on a click, but the Tab key passes it by.
// Auto-default is off so that Enter in a dialog does not press it.
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, bool tabStop) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  if (!tabStop) button->setFocusPolicy(Qt::ClickFocus);
  return button;
}

QFrame *MakePanel(QWidget *parent, const char *name) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameShape(QFrame::StyledPanel);
  return panel;
}

// The edit starts read-only because no row is being entered yet; DataView1DSStateChange opens it
// with the entry. BuildControls binds the edits to the grid's data source in a later step, once
// DataView1 has been created.
TDBNumberEditEh *MakeNumberEdit(QWidget *parent, const char *name, TDataSource *source, const char *field) {
  auto *edit = new TDBNumberEditEh(parent);
  edit->setObjectName(QLatin1String(name));
  edit->SetDataSource(source);
  edit->SetDataField(QLatin1String(field));
  // A scale may send a small negative reading when the deck is empty; only the size is bounded.
  edit->SetMinValue(-kMaxWeight);
  edit->SetMaxValue(kMaxWeight);
  edit->SetReadOnly(true);
  return edit;
}

// Disabled as well as unfocusable: these boxes show what comes from the truck register or is
// calculated at the post. DataView1DSStateChange also switches their read-only flag, but that
// alone does not open a disabled box for typing.
void SetEnabledDisplay(QWidget *control) {
  control->setEnabled(false);
  control->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

// The datasets are made before BuildGrids, which connects cdsInput and cdsTruckEx to the two
// views. No query runs here; that begins in FormCreate.
Tfrm_calWeightInput::Tfrm_calWeightInput(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_calWeightInput"));
  SetCaption(QStringLiteral("计重收费录单"));

  cdsInput = new TClientDataSetEx(this);
  cdsInput->setObjectName(QStringLiteral("cdsInput"));
  // With upWhereKeyOnly a row is found by its GUID alone, so two rows sharing a key would be taken
  // for each other. DrawWeighingKey therefore looks for a free one at each post.
  cdsInput->SetKeyFieldItems({QStringLiteral("GUID")});
  cdsInput->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  cdsInput->SetAllowedOperations(opAppendEh | opDeleteEh);
  cdsInput->AfterInsert = [this](TClientDataSet *ds) { cdsInputAfterInsert(ds); };
  cdsInput->BeforePost = [this](TClientDataSet *ds) { cdsInputBeforePost(ds); };

  cdsTruck = new TClientDataSetEx(this);
  cdsTruck->setObjectName(QStringLiteral("cdsTruck"));
  dsTruck = new TDataSource(this);
  dsTruck->setObjectName(QStringLiteral("dsTruck"));
  dsTruck->SetDataSet(cdsTruck);
  // A second dataset for the truck pick list, so that its filter does not hide rows from TruckRow,
  // which searches cdsTruck.
  cdsTruckEx = new TClientDataSet(this);
  cdsTruckEx->setObjectName(QStringLiteral("cdsTruckEx"));
  cdsFTP = new TClientDataSetEx(this);
  cdsFTP->setObjectName(QStringLiteral("cdsFTP"));
  cdstemp = new TClientDataSetEx(this);
  cdstemp->setObjectName(QStringLiteral("cdstemp"));
  cdstemp->SetKeyFieldItems({QStringLiteral("GUID")});
  cdstemp->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  IdFTP1 = std::make_unique<TIdFTP>();

  tmr1 = new TTimer(this);
  tmr1->setObjectName(QStringLiteral("tmr1"));
  // Created stopped; FormCreate hands it to OpenScale, by which time its handler is set.
  tmr1->SetEnabled(false);
  tmr1->OnTimer = [this](TTimer *sender) { tmr1Timer(sender); };
  tmrStatus = new QTimer(this);
  tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
  tmrStatus->setInterval(1000);
  connect(tmrStatus, &QTimer::timeout, this, [this] { UpdateStatusLine(); });
  tmrSend = new QTimer(this);
  tmrSend->setObjectName(QStringLiteral("tmrSend"));
  connect(tmrSend, &QTimer::timeout, this, [this] { SendByItself(); });

  BuildControls();
  BuildGrids();

  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnShow = [this](QObject *sender) { FormShow(sender); };
  OnClose = [this](QObject *sender, TCloseAction &action) { FormClose(sender, action); };
}

// Detaches the handlers and stops the timers before the child objects go. After a normal
// FormClose, StopCameraPreview runs here a second time if FVideoOn is still set; the handles are
// then -1 and the panels null, so it makes no library calls.
Tfrm_calWeightInput::~Tfrm_calWeightInput() {
  // Freed without being closed (with the host, say): the streams must not outlive the panels.
  if (FVideoOn) StopCameraPreview();
  // The parts are freed after this window's own part is gone: their events (a dataset
  // closed, a box losing the focus) must not reach its handlers any more.
  tmrStatus->stop();
  tmrSend->stop();
  // Released while cdsInput still exists, because it was constructed with a pointer to it.
  FPending.reset();
  tmr1->OnTimer = nullptr;
  cdsInput->AfterInsert = nullptr;
  cdsInput->BeforePost = nullptr;
  // The view gets its own handling back. The lambda captures the view and not this window, so a
  // late state change does not pass through members that are already gone.
  DataView1->OnDSStateChange = [view = DataView1](TDataSource *sender) { view->DSStateChange(sender); };
  DBLookupComboboxEh3->OnExit = nullptr;
  rg2->OnClick = nullptr;
}

// Builds the camera column on the left and, on the right from top to bottom, the video bar, the
// video settings, the entry area and the grid. The entry boxes are created before DataView1, so
// they are connected to its data source near the end.
void Tfrm_calWeightInput::BuildControls() {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel4 = MakePanel(this, "Panel4");
  Panel4->setStyleSheet(QStringLiteral("QFrame#Panel4 { background: #282828; }"));
  Panel4->setFixedWidth(300);
  layout->addWidget(Panel4);

  auto *right = new QWidget(this);
  right->setObjectName(QStringLiteral("pnlRight"));
  auto *column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  layout->addWidget(right, 1);

  // The video bar.
  pnl4 = MakePanel(right, "pnl4");
  auto *bar = new QHBoxLayout(pnl4);
  bar->setContentsMargins(6, 2, 6, 2);
  lbl17 = MakeLabel(pnl4, "lbl17", QStringLiteral("视频控制"));
  rg2 = new TRadioGroup(pnl4);
  rg2->setObjectName(QStringLiteral("rg2"));
  rg2->SetColumns(2);
  rg2->SetItems({QStringLiteral("开启"), QStringLiteral("关闭")});
  // Set to off before OnClick is attached, so building the window cannot reach rg2Click and its
  // calls into the camera module.
  rg2->SetItemIndex(1);
  rg2->OnClick = [this](QObject *sender) { rg2Click(sender); };
  btn4 = MakeButton(pnl4, "btn4", QStringLiteral("配置视频"), false);
  connect(btn4, &QPushButton::clicked, this, [this] { btn4Click(btn4); });
  bar->addWidget(lbl17);
  bar->addWidget(rg2);
  bar->addWidget(btn4);
  bar->addStretch(1);
  column->addWidget(pnl4);

  // The video settings.
  pnl1 = MakePanel(right, "pnl1");
  auto *settings = new QGridLayout(pnl1);
  settings->setContentsMargins(6, 4, 6, 4);
  edt1 = new QLineEdit(pnl1);
  edt1->setObjectName(QStringLiteral("edt1"));
  edt4 = new QLineEdit(pnl1);
  edt4->setObjectName(QStringLiteral("edt4"));
  edt2 = new QLineEdit(pnl1);
  edt2->setObjectName(QStringLiteral("edt2"));
  edt3 = new QLineEdit(pnl1);
  edt3->setObjectName(QStringLiteral("edt3"));
  edt3->setEchoMode(QLineEdit::Password);
  cbb1 = new QComboBox(pnl1);
  cbb1->setObjectName(QStringLiteral("cbb1"));
  cbb1->setEditable(false);
  cbb1->setMinimumWidth(120);
  btn3 = MakeButton(pnl1, "btn3", QStringLiteral("保存"), false);
  connect(btn3, &QPushButton::clicked, this, [this] { btn3Click(btn3); });
  settings->addWidget(MakeLabel(pnl1, "lblAddress", QStringLiteral("地址")), 0, 0);
  settings->addWidget(edt1, 0, 1);
  settings->addWidget(MakeLabel(pnl1, "lblPort", QStringLiteral("端口")), 0, 2);
  settings->addWidget(edt4, 0, 3);
  settings->addWidget(MakeLabel(pnl1, "lblUser", QStringLiteral("用户")), 1, 0);
  settings->addWidget(edt2, 1, 1);
  settings->addWidget(MakeLabel(pnl1, "lblPassword", QStringLiteral("密码")), 1, 2);
  settings->addWidget(edt3, 1, 3);
  settings->addWidget(MakeLabel(pnl1, "lblPictureServer", QStringLiteral("图片服务器")), 2, 0);
  settings->addWidget(cbb1, 2, 1);
  settings->addWidget(btn3, 2, 3);
  settings->setColumnStretch(4, 1);
  column->addWidget(pnl1);

  // The weighing being entered.
  pnl3 = MakePanel(right, "pnl3");
  auto *entry = new QVBoxLayout(pnl3);
  entry->setContentsMargins(6, 4, 6, 4);
  entry->setSpacing(4);
  QFont large = font();
  large.setPixelSize(28);
  large.setBold(true);

  lbl6 = MakeLabel(pnl3, "lbl6", QStringLiteral("毛重"));
  DBNumberEditEh1 = MakeNumberEdit(pnl3, "DBNumberEditEh1", DataView1 ? DataView1->DS : nullptr, "REAL_WEIGHT");
  DBNumberEditEh1->setFont(large);
  DBNumberEditEh1->setFixedWidth(180);
  lblStable = MakeLabel(pnl3, "lblStable", QString());
  lblStable->setMinimumWidth(60);
  chk1 = new QCheckBox(QStringLiteral("手工输入"), pnl3);
  chk1->setObjectName(QStringLiteral("chk1"));
  lbl12 = MakeLabel(pnl3, "lbl12", QStringLiteral("登记类型"));
  rg1 = new TRadioGroup(pnl3);
  rg1->setObjectName(QStringLiteral("rg1"));
  rg1->SetColumns(2);
  rg1->SetItems({kInbound, kOutbound});
  rg1->SetItemIndex(0);
  btn1 = MakeButton(pnl3, "btn1", QStringLiteral("发音"), true);
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(btn1); });

  lbl2 = MakeLabel(pnl3, "lbl2", QStringLiteral("班车牌号"));
  DBLookupComboboxEh3 = new TDBLookupComboboxEh(pnl3);
  DBLookupComboboxEh3->setObjectName(QStringLiteral("DBLookupComboboxEh3"));
  DBLookupComboboxEh3->SetStyle(TLookupStyle::csDropDownEh);
  DBLookupComboboxEh3->SetKeyField(QStringLiteral("TRUCK_NUMBER"));
  DBLookupComboboxEh3->SetListField(QStringLiteral("TRUCK_NUMBER"));
  DBLookupComboboxEh3->SetDropDownColumns({{QStringLiteral("TRUCK_NUMBER"), QStringLiteral("班车牌号"), 80},
                                           {QStringLiteral("OWNER_SITE"), QStringLiteral("所属站点"), 90}});
  DBLookupComboboxEh3->setFont(large);
  DBLookupComboboxEh3->setFixedWidth(180);
  DBLookupComboboxEh3->SetReadOnly(true);
  DBLookupComboboxEh3->OnExit = [this](QObject *sender) { DBLookupComboboxEh3Exit(sender); };
  btnSave = MakeButton(pnl3, "btnSave", QStringLiteral("保存"), true);
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(btnSave); });

  lbl3 = MakeLabel(pnl3, "lbl3", QStringLiteral("车重"));
  DBEditEh6 = MakeNumberEdit(pnl3, "DBEditEh6", nullptr, "ORIG_WEIGHT");
  SetEnabledDisplay(DBEditEh6);
  DBEditEh6->setFixedWidth(70);
  lbl4 = MakeLabel(pnl3, "lbl4", QStringLiteral("Kg"));
  lbl1 = MakeLabel(pnl3, "lbl1", QStringLiteral("所属站点"));
  DBLookupComboboxEh1 = new TDBLookupComboboxEh(pnl3);
  DBLookupComboboxEh1->setObjectName(QStringLiteral("DBLookupComboboxEh1"));
  DBLookupComboboxEh1->SetKeyField(QStringLiteral("SITE_NAME"));
  DBLookupComboboxEh1->SetListField(QStringLiteral("SITE_NAME"));
  DBLookupComboboxEh1->SetDropDownColumns({{QStringLiteral("SITE_CODE"), QStringLiteral("网点编号"), 80},
                                           {QStringLiteral("SITE_NAME"), QStringLiteral("网点名称"), 120},
                                           {QStringLiteral("SUPERIOR_SITE"), QStringLiteral("所属网点"), 120}});
  // The starting state matters for this box in particular: DataView1DSStateChange reads its flag
  // to tell which mode the five entry controls are in, so all five have to start read-only
  // together.
  DBLookupComboboxEh1->SetReadOnly(true);
  SetEnabledDisplay(DBLookupComboboxEh1);
  DBLookupComboboxEh1->setFixedWidth(160);
  lbl9 = MakeLabel(pnl3, "lbl9", QStringLiteral("实重"));
  DBNumberEditEh2 = MakeNumberEdit(pnl3, "DBNumberEditEh2", nullptr, "WEIGHT");
  SetEnabledDisplay(DBNumberEditEh2);
  DBNumberEditEh2->setFixedWidth(70);
  lbl7 = MakeLabel(pnl3, "lbl7", QStringLiteral("Kg"));
  btn5 = MakeButton(pnl3, "btn5", QStringLiteral("上传图片"), false);
  connect(btn5, &QPushButton::clicked, this, [this] { btn5Click(btn5); });
  btnTicket = MakeButton(pnl3, "btnTicket", QStringLiteral("打印磅单"), false);
  connect(btnTicket, &QPushButton::clicked, this, [this] { btnTicketClick(btnTicket); });

  lblStatus = MakeLabel(pnl3, "lblStatus", QString());
  lblResult = MakeLabel(pnl3, "lblResult", QString());
  lblResult->setFont(large);
  // ApplyConsole shows this line and the health line; without the extended console both stay
  // hidden.
  lblResult->hide();
  lblHealth = MakeLabel(pnl3, "lblHealth", QString());
  // UpdateHealth writes the HTML that TStationHealth produces, so the label has to interpret it.
  lblHealth->setTextFormat(Qt::RichText);
  lblHealth->setWordWrap(true);
  lblHealth->hide();
  // Keys for the two buttons an operator presses most, so a truck is weighed without the mouse.
  btnSave->setShortcut(QKeySequence(Qt::Key_F2));
  btnSave->setToolTip(QStringLiteral("保存（F2）"));
  btn5->setShortcut(QKeySequence(Qt::Key_F4));
  btn5->setToolTip(QStringLiteral("上传图片（F4）"));

  // The trailing stretch takes up the spare width, which keeps a row's controls together on the
  // left instead of spreading them over the panel.
  auto row = [entry](std::initializer_list<QWidget *> widgets) {
    auto *line = new QHBoxLayout();
    for (QWidget *w : widgets) line->addWidget(w);
    line->addStretch(1);
    entry->addLayout(line);
  };
  row({lbl6, DBNumberEditEh1, lblStable, chk1});
  row({lbl2, DBLookupComboboxEh3, btnSave});
  row({lbl12, rg1, btn1, btn5, btnTicket});
  row({lbl3, DBEditEh6, lbl4, lbl9, DBNumberEditEh2, lbl7});
  row({lbl1, DBLookupComboboxEh1});
  row({lblResult});
  row({lblStatus});
  row({lblHealth});
  column->addWidget(pnl3);

  DataView1 = new TDataView(right);
  DataView1->setObjectName(QStringLiteral("DataView1"));
  column->addWidget(DataView1, 1);

  // The edits show the record of the grid's data source.
  for (TDBNumberEditEh *edit : {DBNumberEditEh1, DBEditEh6, DBNumberEditEh2}) edit->SetDataSource(DataView1->DS);
  // Both lookup boxes write into cdsInput's row through the grid's source. Their lists come from
  // elsewhere: FormCreate connects the truck register to this one and the site list to the other.
  DBLookupComboboxEh3->SetDataSource(DataView1->DS);
  DBLookupComboboxEh3->SetDataField(QStringLiteral("TRUCK_NUMBER"));
  DBLookupComboboxEh1->SetDataSource(DataView1->DS);
  DBLookupComboboxEh1->SetDataField(QStringLiteral("OWNER_SITE"));

  // The truck pick list, over the window.
  pnl5 = MakePanel(this, "pnl5");
  pnl5->setFrameShape(QFrame::Panel);
  pnl5->setFrameShadow(QFrame::Raised);
  pnl5->setAutoFillBackground(true);
  // The panel is in no layout and has a fixed size; DBLookupComboboxEh3Exit centres it over the
  // window each time it shows it.
  pnl5->resize(313, 161);
  DataView2 = new TDataView(pnl5);
  DataView2->setObjectName(QStringLiteral("DataView2"));
  DataView2->setGeometry(2, 2, 309, 157);
  btn2 = MakeButton(pnl5, "btn2", QStringLiteral("X"), true);
  // The button starts at 291 and is 20 wide, which leaves 2 pixels to the panel's right edge at
  // 313.
  btn2->setGeometry(313 - 22, 1, 20, 16);
  connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(btn2); });
  pnl5->hide();
}

// Fills the columns from a table before connecting the datasets. A column with a Footer text gets
// two footers, that caption and then the column's sum; a column with a null Footer gets none.
void Tfrm_calWeightInput::BuildGrids() {
  struct TColumnDef {
    const char *Field;
    const char *Title;
    int Width;
    bool Visible;
    const char *Footer;  // total's caption; none: no footer
  };
  static const TColumnDef kColumns[] = {
      {"TRUCK_NUMBER", "班车牌号", 100, true, nullptr},
      {"CENTER_SITE", "登记类型", 100, true, nullptr},
      {"OWNER_SITE", "所属站点", 100, true, nullptr},
      {"REAL_WEIGHT", "毛重(Kg)", 90, true, "总毛重"},
      {"ORIG_WEIGHT", "车重(Kg)", 90, true, "总车重"},
      {"WEIGHT", "实重(Kg)", 65, true, "总实重"},
      {"WEIGHT_FEE", "计重费", 65, false, "总金额"},
      {"TRUCK_MAN", "车主/押车员", 80, false, nullptr},
      {"TRUCK_PHONE", "联系电话", 80, false, nullptr},
      {"OPTTIME", "录入日期", 100, true, nullptr},
      {"GUID", "", 64, false, nullptr},
  };
  TDBGridEh *grid = DataView1->DataViewGrid;
  for (const TColumnDef &c : kColumns) {
    TColumnEh *column = grid->AddColumn(QLatin1String(c.Field), QString::fromUtf8(c.Title), c.Width, c.Visible);
    if (!c.Footer) continue;
    column->AddFooter(TFooterValueType::fvtStaticText, QString::fromUtf8(c.Footer), Qt::AlignCenter);
    column->AddFooter(TFooterValueType::fvtSum, QString(), Qt::AlignRight);
  }
  DataView1->DS->SetDataSet(cdsInput);
  // This takes the place of the view's own handler, so DataView1DSStateChange has to call
  // DataView1->DSStateChange itself.
  DataView1->OnDSStateChange = [this](TDataSource *sender) { DataView1DSStateChange(sender); };

  TDBGridEh *picks = DataView2->DataViewGrid;
  picks->AddColumn(QStringLiteral("TRUCK_NUMBER"), QStringLiteral("班车牌号"), 130);
  picks->AddColumn(QStringLiteral("OWNER_SITE"), QStringLiteral("所属网点"), 130);
  picks->SetReadOnly(true);
  // The pick list is shown with the focus on this grid so that Enter can choose a row, and for
  // that it must accept the focus.
  picks->setFocusPolicy(Qt::StrongFocus);
  picks->OnDblClick = [this](TDBGridEh *sender) { DataView2DataViewGridDblClick(sender); };
  picks->OnKeyDown = [this](TDBGridEh *sender, int &key, Qt::KeyboardModifiers shift) {
    DataView2DataViewGridKeyDown(sender, key, shift);
  };
  DataView2->Panel1->setText(QString());
  DataView2->Panel1->setVisible(true);
  DataView2->DS->SetDataSet(cdsTruckEx);
}

QString Tfrm_calWeightInput::TruckIniFileName() { return StationPath(QStringLiteral("TRUCK.ini")); }

// The environment variable wins over velmora.ini, and with neither set the result is an empty
// password. ReadTruckIni asks for it when TRUCK.ini holds no password of its own.
QString Tfrm_calWeightInput::DefaultCameraPassword() {
  const QString fromEnvironment = qEnvironmentVariable("VELMORA_CAMERA_PASSWORD");
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  const TIniFile ini(StationPath(QStringLiteral("velmora.ini")));
  return ini.ReadString(QStringLiteral("Camera"), QStringLiteral("Password"), QString());
}

// Prepares the window before it is shown, in an order the steps rely on: the scan settings before
// the yard station, which takes MinGross from them, the list of picture servers before TRUCK.ini,
// which selects one of them, and the console setting before the first status line. cdsInput is
// opened later, in FormShow.
void Tfrm_calWeightInput::FormCreate(QObject *Sender) {
  Tfrm_BasicBoot::FormCreate(Sender);
  // An address of 0 stands for no routine; PriceWeighing and FeeOf test for it before they call.
  FCalcPriceAddress = FeeRoutineAddress(GetGlobalValue(QStringLiteral("CalcPrice")));
  FSite = GetGlobalValue(QStringLiteral("site"));
  DBLookupComboboxEh1->SetListSource(dm_GlobalData ? dm_GlobalData->ds_allSite : nullptr);
  FPending = std::make_unique<TPendingWeighings>(cdsInput,
                                                 std::make_unique<TWeighingJournal>(TWeighingJournal::DefaultFileName()));
  // A station writing evidence signs each weighing it sends, with what the scale said at the post.
  if (const TEvidenceSettings evidence = TEvidenceSettings::Load(StationFolder()); evidence.Enabled)
    FPending->WriteEvidence(std::make_unique<TEvidenceWriter>(evidence.StationId, GetGlobalValue(QStringLiteral("SiteCode")),
                                                              GetGlobalValue(QStringLiteral("employeeName"))),
                            [this] {
                              // These facts are collected when the callback runs, not when it is
                              // set, so they describe the scale at that moment. RawFrame is the
                              // last raw scale data written as hex with spaces: the bytes 0x02 and
                              // 0x2B become "02 2b".
                              TEvidenceFacts facts;
                              facts.Known = true;
                              facts.Manual = chk1->isChecked();
                              facts.Stable = FStability.Stable() ? QStringLiteral("1") : QStringLiteral("0");
                              facts.StableMs = QString::number(FStability.StableForMs());
                              facts.RawFrame = QString::fromLatin1(ScaleLastRaw().toHex(' '));
                              facts.Plate = FPostPlate;
                              return facts;
                            });
  OpenScale(tmr1, Caption());
  ReadScanSettings();
  // Opened after ReadScanSettings, since it needs the rules' MinGross. FYard may be null from here
  // on, so each use in this window tests it first.
  FYard = TYardStation::Open(StationFolder(), FRules.MinGross);
  if (FYard) {
    FYard->OnAutoSave = [this] { SaveUnattended(); };
    // Reads the camera globals when it is called and not now, since ReadTruckIni fills them
    // further down and btn3Click may change them later.
    FYard->Camera = [] { return TYardCamera{CameraAddress, CameraPort, CameraUser, CameraPassword}; };
    FYard->OnPlate = [this](const QString &plate) { TakePlate(plate); };
  }
  try {
    // The zone the server's times come in, as the connection was made with it.
    const QString zone = TConnectionSettings::Load(StationFolder()).TimeZone;
    // An empty zone name gives an invalid QTimeZone, which RecordTime takes as the sign to use the
    // station's own local time.
    FServerZone = zone.isEmpty() ? QTimeZone() : QTimeZone(zone.toUtf8());
  } catch (const Exception &) {
    FServerZone = QTimeZone();  // a host that keeps its settings elsewhere: the station's zone
  }

  // The register holds just the trucks whose OWNER_CENTER is this site. A truck outside it counts
  // as unknown to TruckRow and therefore gets no net weight.
  cdsTruck->Close();
  cdsTruck->SetCommandText(QStringLiteral("select /*+index (t, TAB_TRUCK_WEIGHT_I1)*/ t.* from TAB_TRUCK_WEIGHT t "
                                          "where t.OWNER_CENTER=") +
                           QuotedStr(FSite));
  cdsTruck->Open();
  cdsTruckEx->SetData(cdsTruck->Data());
  DBLookupComboboxEh3->SetListSource(dsTruck);
  FFirstShow = true;

  cdsFTP->Close();
  cdsFTP->SetCommandText(QStringLiteral("Select * from TAB_Pic_Computer a where BL_USER=1"));
  cdsFTP->Open();
  TField *name = cdsFTP->FieldByName(QStringLiteral("COMPUTER_NAME"));
  for (cdsFTP->First(); !cdsFTP->Eof(); cdsFTP->Next()) cbb1->addItem(name->AsString());
  cdsFTP->First();

  // Runs after the picture servers have been added to cbb1, because it selects the saved name
  // there and an empty list would leave nothing selected.
  ReadTruckIni();
  FConsole = TIniFile(StationPath(QStringLiteral("velmora.ini"))).ReadInteger(QStringLiteral("Console"),
                                                                              QStringLiteral("Extended"), 0) == 1;
  if (FConsole) ApplyConsole();
  // A failure is reported and the window goes on, since a weighing can be entered, posted and sent
  // with the video off.
  if (!InitCameraSdk())
    TMessageBoxService::Show(QStringLiteral("初始化视频设备失败。"), QStringLiteral("提示"), TMsgIcon::Information,
                             TMsgButtons::OK);
  if (!QFileInfo::exists(PictureFolder())) QDir().mkpath(PictureFolder());
  pnl1->hide();
  UpdateStatusLine();
  tmrStatus->start();
  // Seconds become milliseconds, so 30 gives 30000. The timer is started in FormShow, after the
  // saved weighings have been restored.
  tmrSend->setInterval(TOfflineSettings::Read(StationFolder()).SendSeconds * 1000);
}

// Reads the scale and acceptance settings from ScanConfig.ini. The decimal numbers are read as
// text and converted here, so a missing or unreadable value falls back to the given default
// instead of stopping the window.
void Tfrm_calWeightInput::ReadScanSettings() {
  const TIniFile scan(StationPath(QStringLiteral("Scan\\ScanConfig.ini")));
  const QString section = QStringLiteral("ElectronicWeigh");
  const auto number = [&](const QString &key, double otherwise) {
    bool ok = false;
    const double value = scan.ReadString(section, key, QString()).trimmed().toDouble(&ok);
    return ok ? value : otherwise;
  };
  // Without settings, three equal readings in a row count as settled, because the default
  // tolerance is 0.
  FStability.Configure(scan.ReadInteger(section, QStringLiteral("StableReadings"), 3),
                       number(QStringLiteral("StableTolerance"), 0));
  FCapacity = number(QStringLiteral("Capacity"), kDefaultCapacity);
  if (!(FCapacity > 0)) FCapacity = kDefaultCapacity;
  FRules = TAcceptanceRules::Load(scan);
}

// Loads the camera settings into the camera module's globals and then into the edits, so that the
// settings panel shows what StartCameraPreview will use. Missing entries fall back to defaults,
// such as port 8000 and the user admin.
void Tfrm_calWeightInput::ReadTruckIni() {
  const TTimerRestart restart(tmr1);

  const TIniFile ini(TruckIniFileName());
  CameraAddress = ini.ReadString(kVelmora, QStringLiteral("IP"), DefaultCameraAddress());
  CameraPort = static_cast<uint16_t>(ini.ReadInteger(kVelmora, QStringLiteral("PORT"), 8000));
  CameraUser = ini.ReadString(kVelmora, QStringLiteral("NAME"), QStringLiteral("admin"));
  const QString stored = ini.ReadString(kVelmora, QStringLiteral("PASSWORD"), QString());
  // An empty entry means that none was saved, and the station's default applies. A stored one that
  // cannot be decrypted is cleared rather than replaced by that default, and the operator is asked
  // to enter it again.
  if (stored.isEmpty()) {
    CameraPassword = DefaultCameraPassword();
  } else {
    try {
      CameraPassword = UserSecret::Unprotect(stored);
    } catch (const Exception &e) {
      CameraPassword.clear();
      TMessageBoxService::Show(QStringLiteral("详细：TRUCK.ini 中保存的摄像机密码无法解密，请在视频配置中重新输入并保存。\n") +
                                   e.Message(),
                               Caption(), TMsgIcon::Warning, TMsgButtons::OK);
    }
  }
  FPictureServerName = ini.ReadString(kComputName, QStringLiteral("NAME"), QString());

  edt1->setText(CameraAddress);
  edt2->setText(CameraUser);
  edt3->setText(CameraPassword);
  edt4->setText(QString::number(CameraPort));
  // These steps settle on one choice: the saved server if the list has it, otherwise the first
  // one, and no selection when the list is empty. With A and B in the list and C saved, the box
  // ends on A.
  cbb1->setCurrentIndex(cbb1->findText(FPictureServerName));
  if (cbb1->count() > 0) cbb1->setCurrentIndex(0);
  const int saved = cbb1->findText(FPictureServerName);
  if (saved >= 0) cbb1->setCurrentIndex(saved);
}

// Sets the work objects at each show but opens cdsInput at the first one alone, because opening it
// again would discard the rows held in its change log. The saved weighings come back before the
// blank row is appended and before tmrSend starts, so the timer does not meet a half-filled
// window.
void Tfrm_calWeightInput::FormShow(QObject *) {
  SetWorkObjects(DataView1, cdsInput, nullptr, btnSave);
  if (!FFirstShow) return;
  FFirstShow = false;
  cdsInput->Close();
  // The condition 1=2 matches no row: the query brings the columns, and the grid starts empty.
  cdsInput->SetCommandText(QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "));
  cdsInput->Open();
  const int restored =
      FPending ? FPending->Restore([this](const TJournalRecord &record) { RestoreWeighing(record); }) : 0;
  cdsInput->Append();
  tmrSend->start();
  // A journal found damaged was set aside as the window was made: where it lies, what came back.
  if (const QString notice = FPending ? FPending->Journal().RecoveryNotice() : QString(); !notice.isEmpty())
    TMessageBoxService::Show(notice, Caption(), TMsgIcon::Warning, TMsgButtons::OK);
  if (restored > 0)
    TMessageBoxService::Show(
        QStringLiteral("本机保存有%1条上次未发送到服务器的称重记录，已恢复为待保存，请点击\"保存\"发送。").arg(restored),
        QStringLiteral("提示"), TMsgIcon::Information, TMsgButtons::OK);
}

void Tfrm_calWeightInput::resizeEvent(QResizeEvent *event) {
  Tfrm_BasicBoot::resizeEvent(event);
  FormResize(this);
}

// With a panel height of 720 each half is 360 high, and 360 * 11 / 9 gives a width of 440. The
// multiplication has to come first, since 11 / 9 alone is 1 in integers.
void Tfrm_calWeightInput::FormResize(QObject *) {
  // Each of the two pictures stacked in the panel keeps the proportions 11 : 9.
  Panel4->setFixedWidth((Panel4->height() / 2) * 11 / 9);
}

bool Tfrm_calWeightInput::Entering() const {
  const TDataSetState state = cdsInput->State();
  return state == dsInsert || state == dsEdit;
}

// The truck box alone decides whether a new row is blank, whatever weight the scale has already
// put into it. The post, the save and the send timer use this to tell the waiting empty row from a
// weighing begun.
bool Tfrm_calWeightInput::BlankNewRecord() const {
  return cdsInput->State() == dsInsert && DBLookupComboboxEh3->Text().trimmed().isEmpty();
}

// Puts a saved weighing back as a posted row with its own key, time and fee. FRestoring keeps
// cdsInputAfterInsert from filling in defaults and cdsInputBeforePost from drawing a new key,
// photographing and pricing again. The flag returns to its old value on every way out, also when a
// field or the post throws.
void Tfrm_calWeightInput::RestoreWeighing(const TJournalRecord &record) {
  const QScopedValueRollback restoring(FRestoring, true);
  cdsInput->Append();
  try {
    // A saved value whose column the dataset does not have is skipped, so it does not prevent the
    // rest of the record from coming back.
    for (const auto &[name, value] : record.Values)
      if (TField *field = cdsInput->FindField(name)) field->SetValue(value);
    cdsInput->Post();
  } catch (...) {
    // Without the cancel, the half-filled row would stay open in insert state after the exception.
    cdsInput->Cancel();
    throw;
  }
}

// Gives -1 for an empty number or a closed register, and callers take any negative row to mean
// that the truck is not registered.
int Tfrm_calWeightInput::TruckRow(const QString &number) const {
  if (number.isEmpty() || !cdsTruck->Active()) return -1;
  return cdsTruck->LocateRow(QStringLiteral("TRUCK_NUMBER"), number);
}

// Unlocks the five entry controls while a row is inserted or edited and locks them afterwards.
// When read-only equals entering, they are in the wrong mode: both true means that an entry has
// begun with locked boxes, both false that it has ended with open ones. Otherwise nothing is
// touched.
void Tfrm_calWeightInput::DataView1DSStateChange(TDataSource *Sender) {
  DataView1->DSStateChange(Sender);
  const bool entering = Entering();
  // The owning site box's read-only setting marks the mode the five controls are in.
  const bool readOnly = DBLookupComboboxEh1->ReadOnly();
  if (readOnly == entering) {
    const bool makeReadOnly = !entering;
    DBNumberEditEh1->SetReadOnly(makeReadOnly);
    DBNumberEditEh2->SetReadOnly(makeReadOnly);
    DBLookupComboboxEh3->SetReadOnly(makeReadOnly);
    DBLookupComboboxEh1->SetReadOnly(makeReadOnly);
    DBEditEh6->SetReadOnly(makeReadOnly);
  }
}

// Polls the scale at each tick and passes the reading to the stability check, the display mark,
// the yard station and last the gross box. With manual input ticked it returns before all that, so
// a typed weight is not overwritten, and it clears the old readings so that they cannot count as
// stable later.
void Tfrm_calWeightInput::tmr1Timer(QObject *) {
  if (chk1->isChecked()) {
    lblStable->clear();
    FStability.Clear();
    FScaleMark = {};
    UpdateStatusLine();
    return;
  }
  // The indicator counts in units of 100 kg; rounding drops the binary residue of the product.
  // A product too large to round is no reading, as the reader treats its own numbers.
  double weight = 0;
  try {
    // For example, a reading of 123.45 becomes 12345 kg.
    weight = RoundDecimals(2, ReadScaleWeight() * 100);
  } catch (const Exception &) {
    weight = 0;
  }
  FStability.Add(weight);
  // Remembers that the deck was empty since the last post; cdsInputBeforePost passes this to the
  // rules and btnSaveClick resets it. A negative ReturnToZero switches it off, and a weight of 0
  // without scale data proves nothing. With a limit of 20, a weight of exactly 20 still counts as
  // empty.
  if (ScaleHasData() && FRules.ReturnToZero >= 0 && weight <= FRules.ReturnToZero) FReturnedToZero = true;
  // Taken after FStability.Add, so that the mark includes the reading of this tick.
  // cdsInputBeforePost later tells the rules from it whether the scale was still moving.
  FScaleMark = TScaleMark::Of(ScaleReading(), ScaleHasData(), FStability.Stable());
  lblStable->setText(FScaleMark.Text());
  lblStable->setStyleSheet(FScaleMark.Style());
  const QString truck = DBLookupComboboxEh3->Text();
  if (FYard)
    FYard->Tick(FScaleMark.HasWeight() ? weight : 0, FScaleMark.Kind == TScaleMark::Stable, truck, TruckRow(truck) >= 0);
  if (!FScaleMark.HasWeight()) {
    // No digits of an overloaded or failing indicator pass for a gross weight.
    if (Entering() && !DBNumberEditEh1->Value().isNull()) DBNumberEditEh1->SetText(QString());
    UpdateStatusLine();
    return;
  }
  if (Entering()) {
    const QVariant shown = DBNumberEditEh1->Value();
    // Written when the number differs, so a resting scale does not change the row again at each
    // tick.
    if (shown.isNull() || shown.toDouble() != weight) DBNumberEditEh1->SetValue(weight);
  }
  UpdateStatusLine();
}

// Gives a new row its site, its operator and zero weights, then puts the focus where the next
// entry is due: the gross box for manual input, otherwise the truck box. The zeros matter later,
// since PriceWeighing leaves the fee as it is when there is no routine.
void Tfrm_calWeightInput::cdsInputAfterInsert(TClientDataSet *DataSet) {
  if (FRestoring) return;
  DataSet->FieldByName(QStringLiteral("OPTSITE"))->SetAsString(GetGlobalValue(QStringLiteral("site")));
  DataSet->FieldByName(QStringLiteral("OPTMAN"))->SetAsString(GetGlobalValue(QStringLiteral("employeeName")));
  for (const char *field : {"WEIGHT_FEE", "REAL_WEIGHT", "ORIG_WEIGHT", "WEIGHT"})
    DataSet->FieldByName(QLatin1String(field))->SetAsFloat(0);
  if (chk1->isChecked())
    DBNumberEditEh1->setFocus();
  else
    DBLookupComboboxEh3->setFocus();
}

// At 08:15:30 the fourteen digits of the time end in 081530, and FreeKey puts a number behind
// them. The current row is passed as the caller's own, so a key it already holds does not count as
// taken.
QString Tfrm_calWeightInput::DrawWeighingKey(const QDateTime &now) {
  // Rows are found by their key alone: a key held by another row here or on the server
  // (another station, the same second) is not drawn again.
  return TWeighingOnServer(cdsInput).FreeKey(now.toString(QStringLiteral("yyyyMMddHHmmss")), cdsInput->CurrentRow());
}

// Asks the server first, so that stations stamp their records by one clock, and falls back to the
// station's clock when that throws. FStationClock records which of them was used, for the status
// and health lines; the next answer from the server clears it.
QDateTime Tfrm_calWeightInput::RecordTime() {
  try {
    const QDateTime server = GetServerDateTime();
    FStationClock = false;
    return server;
  } catch (const Exception &) {
    // The server is away: the station's own clock, so weighing goes on into the journal,
    // read in the server's zone so that its records sort among the others.
    FStationClock = true;
  }
  // Converted from UTC, so a station set to another zone still writes the server's wall-clock
  // time: with a server zone of UTC+8, 02:00 UTC becomes 10:00.
  const QDateTime clock = FServerZone.isValid() ? QDateTime::currentDateTimeUtc().toTimeZone(FServerZone)
                                                : QDateTime::currentDateTime();
  // That zone's wall-clock time, held as the server's times are.
  return SqlDateTime::Local(clock.date(), QTime(clock.time().hour(), clock.time().minute(), clock.time().second()));
}

// Completes the row just before it is posted: checks, time and key, direction, net weight,
// pictures and finally the fee. The order matters, because the pictures are named after the key
// and the fee is calculated from the direction and net weight written here. An exception stops the
// post and leaves the row open for correction.
void Tfrm_calWeightInput::cdsInputBeforePost(TClientDataSet *DataSet) {
  if (FRestoring) return;
  // Whatever moves away from a new row without a truck (a click on a pending record in the
  // grid) drops it: it is no weighing, and a post cancelled here posts nothing.
  if (BlankNewRecord()) {
    DataSet->Cancel();
    return;
  }
  // Refused before anything is drawn, photographed or priced: the operator corrects it.
  const double gross = DBNumberEditEh1->Value().toDouble();
  // Both ends of the range are allowed: with a capacity of 100000, the weights 0 and 100000 pass
  // and 100001 is refused. The edit itself accepts negative readings, so the lower end has to be
  // tested here.
  if (gross < 0 || gross > FCapacity)
    throw Exception(QStringLiteral("毛重%1kg超出磅秤的称量范围（0至%2kg），不能保存，请检查毛重。")
                        .arg(QString::number(gross, 'g', 15), QString::number(FCapacity, 'g', 15)));
  if (const QString refusal = FRules.Refusal(gross, chk1->isChecked(), FScaleMark.Kind == TScaleMark::Moving,
                                              FReturnedToZero);
      !refusal.isEmpty())
    throw Exception(refusal);
  const QDateTime now = RecordTime();
  UpdateStatusLine();
  const QString key = DrawWeighingKey(now);
  DataSet->FieldByName(QStringLiteral("GUID"))->SetAsString(key);
  DataSet->FieldByName(QStringLiteral("OPTTIME"))->SetAsDateTime(now);
  if (rg1->ItemIndex() == 0)
    DataSet->FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(kInbound);
  else if (rg1->ItemIndex() == 1)
    DataSet->FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(kOutbound);

  const QString truck = DBLookupComboboxEh3->Text();
  const double tare = DBEditEh6->Value().toDouble();
  // A net of 0 does not stop the post: the operator is warned, and the row goes on with the WEIGHT
  // it already has, which is 0 for a fresh row.
  if (const double net = NetWeightOf(truck, tare, gross); net > 0)
    DataSet->FieldByName(QStringLiteral("WEIGHT"))->SetAsFloat(net);
  else
    TMessageBoxService::Show(QStringLiteral("详细：毛重或车重数据错误，请检查"), Caption(), TMsgIcon::Warning,
                             TMsgButtons::OK);

  // The plate kept with the weighing is the one the camera read in its picture; without
  // pictures, the one read when the truck stood in place.
  const TPlateSettings *plates = FYard ? FYard->Plates() : nullptr;
  // Kept for the evidence callback set in FormCreate. With the video on and plate settings
  // present, the answer that comes with the picture replaces this plate, whatever it yields.
  FPostPlate = FYard ? FYard->PlateRead() : QString();
  if (FVideoOn) {
    TPlateAsk ask;
    // Without plate settings the ask keeps channel 0, which neither camera has, so the pictures
    // are taken and no plate is requested.
    if (plates) ask = {plates->Channel, plates->RequestPath(), plates->TimeoutMs};
    // CaptureCameraPictures adds the channel number and ".jpg" to this prefix, which gives
    // key_1.jpg and key_2.jpg, the names looked for below.
    const QByteArray plateAnswer = CaptureCameraPictures(PictureFolder() + key + QLatin1Char('_'), ask);
    if (plates) FPostPlate = plates->PlateOf(plateAnswer);
    QStringList missing;
    for (int channel : {1, 2}) {
      // The file on disk is the test, because the capture returns the plate's answer and not
      // whether a picture was written.
      if (QFileInfo::exists(PictureFolder() + key + QStringLiteral("_%1.jpg").arg(channel)))
        FPictureTimes << QDateTime::currentDateTime();
      else
        missing << QStringLiteral("第%1路").arg(channel);
    }
    if (missing.isEmpty()) {
      FMissingPictures.remove(key);
    } else {
      // MarkWaitingRows draws its red bar for the keys in this set.
      FMissingPictures.insert(key);
      FMissingText = QStringLiteral("图片未拍到：%1 缺%2").arg(key, missing.join(QStringLiteral("、")));
    }
  }
  PriceWeighing();
  // The new row has not been approved yet, so the send timer must wait until btnSaveClick has
  // asked. Rows approved earlier and still pending wait with it, since one send takes them
  // together.
  FConfirmed = false;
}

// Reads the direction, site and net weight back from the row, so cdsInputBeforePost must have
// written them already. Without a routine the fee stays as it is, and the operator is told once
// per window instead of at each weighing.
void Tfrm_calWeightInput::PriceWeighing() {
  TField *fee = cdsInput->FieldByName(QStringLiteral("WEIGHT_FEE"));
  if (FCalcPriceAddress == 0) {
    // No routine was published: never call an absent one.
    if (!FFeeMissingTold) {
      FFeeMissingTold = true;
      TMessageBoxService::Show(QStringLiteral("详细：主程序没有提供计费函数，本窗体的称重记录计重费记为0。"), Caption(),
                               TMsgIcon::Warning, TMsgButtons::OK);
    }
    return;
  }
  fee->SetAsFloat(FeeOf(cdsInput->FieldByName(QStringLiteral("CENTER_SITE"))->AsString(),
                        cdsInput->FieldByName(QStringLiteral("OWNER_SITE"))->AsString(),
                        cdsInput->FieldByName(QStringLiteral("WEIGHT"))->AsFloat()));
}

// The routine receives its texts as pointers to GBK bytes, so the arrays behind them have to live
// until the call returns. The twelve arguments are matched by position and type and must not be
// reordered. Without a routine the result is 0.
double Tfrm_calWeightInput::FeeOf(const QString &direction, const QString &owner, double weight) const {
  if (FCalcPriceAddress == 0) return 0;
  const QByteArray directionText = GbkCodec::FromUnicode(direction);
  const QByteArray ownerText = GbkCodec::FromUnicode(owner);
  static const QByteArray kWholeTruck = GbkCodec::FromUnicode(QStringLiteral("整车称重"));
  return CallFeeRoutine(FCalcPriceAddress,
                        {FeeInt32(0), FeeInt32(0), FeeText(directionText.constData()), FeeFloat(weight), FeeInt32(0),
                         FeeText(kWholeTruck.constData()), FeeText(ownerText.constData()), FeeInt32(0), FeeInt32(0),
                         FeeInt32(0), FeeInt32(0), FeeInt32(0)});
}

// For a registered truck, a tare of 8000 and a gross of 20000 give 12000. An unregistered truck, a
// missing tare or a gross not above the tare gives 0, which callers read as no valid net weight.
double Tfrm_calWeightInput::NetWeightOf(const QString &truck, double tare, double gross) const {
  return !truck.isEmpty() && TruckRow(truck) >= 0 && tare > 0 && gross > tare ? gross - tare : 0;
}

// Works in two stages: it posts the row being entered, then sends what is posted and not yet on
// the server. Answering no to the question between them keeps the posted rows pending. After the
// send, successful or not, a new row is appended for the next truck.
void Tfrm_calWeightInput::btnSaveClick(QObject *) {
  // The new row a failed save or a restore leaves below the pending records has no truck:
  // it is no weighing, and "保存" is about the pending records alone.
  const bool blank = BlankNewRecord();
  if (Entering() && !blank) {
    if (FYard) FYard->CheckSave();
    // Brings text still held by the focused box into the row, because F2 presses the button
    // without moving the focus out of that box.
    cdsInput->UpdateRecord();
    if (!ConfirmReweigh()) return;
    cdsInput->Post();
    if (FYard) FYard->Posted(*cdsInput);
    // A completed post uses up the proof that the deck was empty. A refused post throws before
    // this line, so the corrected attempt can still rely on it.
    FReturnedToZero = false;
  }
  // With nothing pending, a blank row earns the operator a message about the missing truck number.
  // With rows pending, the blank row is passed over and those rows are sent.
  if (cdsInput->ChangeCount() <= 0) {
    if (blank) {
      TMessageBoxService::Show(QStringLiteral("详细：请先输入班车牌号。"), Caption(), TMsgIcon::Warning, TMsgButtons::OK);
      DBLookupComboboxEh3->setFocus();
    }
    return;
  }
  if (!FUnattended && TMessageBoxService::Show(QStringLiteral("确定要存储此录单信息吗?"), QStringLiteral("提示"),
                                               TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
    return;
  // Set before the send, so that after a failure SendByItself may try again without another
  // question.
  FConfirmed = true;
  try {
    SendPendingWeighings();
  } catch (const Exception &) {
    // The records wait in the journal; the station goes on weighing while the server is away.
    cdsInput->Append();
    throw;
  }
  if (FYard) FYard->Saved();
  cdsInput->Append();
}

// FUnattended makes btnSaveClick skip its question about storing. An exception is shown here and
// does not travel on into the yard station that made the call.
void Tfrm_calWeightInput::SaveUnattended() {
  // The yard's AutoSave: a registered truck stands in place, and nobody is asked.
  if (!Entering() || BlankNewRecord()) return;
  FUnattended = true;
  try {
    btnSaveClick(btnSave);
  } catch (const Exception &e) {
    TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), Caption(), TMsgIcon::Error, TMsgButtons::OK);
  }
  FUnattended = false;
}

// An empty box takes the plate of a registered truck, and a different number typed brings a
// warning but is left as it is. A plate equal to the typed one, or an unregistered plate with an
// empty box, does nothing.
void Tfrm_calWeightInput::TakePlate(const QString &plate) {
  // The plate the camera read fills an empty truck box when it is a registered truck; a
  // different truck typed is warned about.
  if (!Entering()) return;
  const QString typed = DBLookupComboboxEh3->Text().trimmed();
  if (typed.isEmpty() && TruckRow(plate) >= 0) {
    DBLookupComboboxEh3->SetText(plate);
    // Setting the text does not leave the box, so the exit handler is called directly to fill in
    // the truck's data.
    DBLookupComboboxEh3Exit(DBLookupComboboxEh3);
  } else if (!typed.isEmpty() && typed != plate) {
    TMessageBoxService::Show(QStringLiteral("详细：摄像机识别的车牌%1与班车牌号%2不同，请核对。").arg(plate, typed),
                             Caption(), TMsgIcon::Warning, TMsgButtons::OK);
  }
}

// Looks for the newest weighing of the same truck within the last ReweighMinutes, in this window
// and on the server, and asks before allowing another. It returns true when the check is off, no
// truck is entered, nothing is found or the operator agrees; false makes btnSaveClick stop with
// the row still open.
bool Tfrm_calWeightInput::ConfirmReweigh() {
  if (FRules.ReweighMinutes <= 0) return true;
  const QString truck = DBLookupComboboxEh3->Text().trimmed();
  if (truck.isEmpty()) return true;
  const QDateTime now = RecordTime();
  const QDateTime since = now.addSecs(-60LL * FRules.ReweighMinutes);
  QDateTime at;
  double net = 0;
  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  auto consider = [&](const QVariant &value, double weight) {
    // The engines hand date-times back typed or as their stored text.
    const QDateTime time =
        value.typeId() == QMetaType::QDateTime ? value.toDateTime() : SqlDateTime::Parse(value.toString());
    // Both limits belong to the span and the newest match wins: with 30 minutes and a time of
    // 10:00, weighings at 09:30 and 09:50 both qualify, and 09:50 is the one shown.
    if (time.isValid() && time >= since && time <= now && (!at.isValid() || time > at)) {
      at = time;
      net = weight;
    }
  };
  // The weighings of this window not yet on the server count as much as those that are.
  const int truckField = cdsInput->FieldByName(QStringLiteral("TRUCK_NUMBER"))->Index();
  const int timeField = cdsInput->FieldByName(QStringLiteral("OPTTIME"))->Index();
  const int weightField = cdsInput->FieldByName(QStringLiteral("WEIGHT"))->Index();
  // The current row is left out, since it is the weighing the question is about.
  for (int row = 0; row < cdsInput->RowCount(); ++row)
    if (row != cdsInput->CurrentRow() && cdsInput->ValueAt(row, truckField).toString() == truck)
      consider(cdsInput->ValueAt(row, timeField), cdsInput->ValueAt(row, weightField).toDouble());
  try {
    // A weighing sent from this window can turn up both in the grid and in this answer. That
    // changes nothing, because consider keeps just the newest time.
    const TDataPacket rows = cdsInput->RemoteServer()->Open(
        QStringLiteral("select /*+index (a, TAB_VELMORA_MANAGER_I1)*/ a.OPTTIME, a.WEIGHT from TAB_VELMORA_MANAGER a "
                       "where a.TRUCK_NUMBER=%1 and a.OPTTIME between to_date(%2,'yyyy-mm-dd hh24:mi:ss') and "
                       "to_date(%3,'yyyy-mm-dd hh24:mi:ss')")
            .arg(QuotedStr(truck), QuotedStr(since.toString(format)), QuotedStr(now.toString(format))));
    for (const TRow &row : rows.Rows) consider(row[0], row[1].toDouble());
  } catch (const Exception &) {
    // The server is away: the window's own weighings are all there is to go by.
  }
  if (!at.isValid()) return true;
  return TMessageBoxService::Show(QStringLiteral("班车%1已于%2称重（净重%3kg），%4分钟内再次称重，确定要保存吗?")
                                      .arg(truck, at.toString(format), QString::number(net, 'g', 15))
                                      .arg(FRules.ReweighMinutes),
                                  QStringLiteral("提示"), TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes;
}

// Sends the posted rows and throws when that fails, so the caller decides whether to show the
// error or to wait. It cancels a new row still open, which is why callers that need one append it
// again.
void Tfrm_calWeightInput::SendPendingWeighings() {
  // A row still being entered is not one of the records the question was about: what is to
  // go was posted before.
  if (cdsInput->State() == dsInsert) cdsInput->Cancel();
  const int count = cdsInput->ChangeCount();
  // Copied before the send, because afterwards these rows no longer count as unsent and the log
  // entry could not name them.
  const std::vector<TJournalRecord> going = TWeighingOnServer(cdsInput).Unsent();
  try {
    const TBusyCursor busy;
    // Keeps SendByItself from starting a second send if its timer fires while this one is running.
    const QScopedValueRollback sending(FSending, true);
    if (FPending)
      FPending->Send([this](const TJournalRecord &record) { RestoreWeighing(record); });
    else
      cdsInput->ApplyUpdates(0);
  } catch (const Exception &) {
    // To tell a refusal from a lost connection, the server is asked for its time: an answer means
    // that it can be reached and the send was refused, a second exception that it is away.
    if (FConsole) {
      // Refused or away: the health line tells which.
      try {
        GetServerDateTime();
        FLastContact = QDateTime::currentDateTime();
        FServerAway = false;
      } catch (const Exception &) {
        FServerAway = true;
      }
      UpdateStatusLine();
    }
    throw;
  }
  FLastContact = QDateTime::currentDateTime();
  FServerAway = false;
  FLastSent = QDateTime::currentDateTime();
  FLastSentCount = count;
  if (!going.empty()) {
    // What went and when it was weighed, for reading after an outage.
    QStringList keys;
    for (const TJournalRecord &record : going) {
      // Stays empty for a record without an OPTTIME value; the entry then shows its key with no
      // time behind it.
      QString weighed;
      for (const auto &[name, value] : record.Values)
        if (name.compare(QLatin1StringView("OPTTIME"), Qt::CaseInsensitive) == 0)
          weighed = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      keys << QStringLiteral("%1（称重 %2）").arg(record.Key, weighed);
    }
    TStationLog(StationFolder())
        .Write(QStringLiteral("发送：%1条，发送时间 %2：%3")
                   .arg(going.size())
                   .arg(FLastSent.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), keys.join(QStringLiteral("，"))));
  }
  UpdateStatusLine();
}

// Retries quietly what the operator has already approved. It gives way to a running send, an open
// modal dialog and a weighing in progress, because sending cancels the new row that is open.
void Tfrm_calWeightInput::SendByItself() {
  if (!FConfirmed || FSending || !FPending || !cdsInput->Active() || cdsInput->ChangeCount() <= 0) return;
  if (QApplication::activeModalWidget() || (Entering() && !BlankNewRecord())) return;
  // A gross weight typed by hand before the truck is a record begun.
  if (chk1->isChecked() && Entering() && DBNumberEditEh1->Value().toDouble() != 0) return;
  // The open row and the focus are noted first and restored after the send, so a retry in the
  // background does not disturb the operator. The QPointer turns null if the focused widget is
  // destroyed in the meantime.
  const bool entering = cdsInput->State() == dsInsert;
  const QPointer<QWidget> focused = QApplication::focusWidget();
  try {
    SendPendingWeighings();
  } catch (const Exception &) {
    // Still away, or refused: they wait, and the status line counts them.
  }
  if (entering && cdsInput->State() != dsInsert) cdsInput->Append();
  if (focused) focused->setFocus();
}

// A registered truck brings its contact data, site and own weight into the row. Any other text is
// kept as typed and used for a search: the pick list shows the registered numbers that contain it,
// as B12 finds AB1234, and does not open when there are none.
void Tfrm_calWeightInput::DBLookupComboboxEh3Exit(QObject *) {
  const QString text = DBLookupComboboxEh3->Text();
  if (text.isEmpty() || !Entering()) return;
  const int row = TruckRow(text);
  if (row >= 0) {
    for (const char *field : {"TRUCK_MAN", "TRUCK_PHONE", "OWNER_SITE"})
      cdsInput->FieldByName(QLatin1String(field))
          ->SetAsString(cdsTruck->ValueAt(row, cdsTruck->FieldByName(QLatin1String(field))->Index()).toString());
    cdsInput->FieldByName(QStringLiteral("ORIG_WEIGHT"))
        ->SetAsFloat(cdsTruck->ValueAt(row, cdsTruck->FieldByName(QStringLiteral("ORIG_WEIGHT"))->Index()).toDouble());
    return;
  }
  // The lookup box writes no key for a text outside its list; the record keeps what was typed.
  cdsInput->FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(text);
  const QString part = text.trimmed();
  if (part.isEmpty()) return;
  cdsTruckEx->SetFiltered(false);
  // The filter holds its own copy of the text, since it stays attached to cdsTruckEx after this
  // function has returned.
  cdsTruckEx->OnFilterRecord = [part](TClientDataSet *ds, bool &accept) {
    accept = ds->FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString().contains(part, Qt::CaseSensitive);
  };
  cdsTruckEx->SetFiltered(true);
  if (cdsTruckEx->RecordCount() <= 0) return;
  pnl5->move((width() - pnl5->width()) / 2, (height() - pnl5->height()) / 2);
  pnl5->raise();
  pnl5->show();
  DataView2->DataViewGrid->setFocus();
}

// Puts the chosen number into the truck box and returns the focus there before hiding the list.
// The other fields follow when the operator leaves the box, as its exit handler then finds the
// truck in the register.
void Tfrm_calWeightInput::DataView2DataViewGridDblClick(TDBGridEh *) {
  if (!cdsTruckEx->Active() || cdsTruckEx->IsEmpty() || !Entering()) return;
  DBLookupComboboxEh3->SetText(cdsTruckEx->FieldByName(QStringLiteral("TRUCK_NUMBER"))->AsString());
  DBLookupComboboxEh3->setFocus();
  pnl5->hide();
}

// Enter chooses the row as a double click does, and setting Key to 0 marks the key as handled.
void Tfrm_calWeightInput::DataView2DataViewGridKeyDown(TDBGridEh *Sender, int &Key, Qt::KeyboardModifiers) {
  if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return;
  DataView2DataViewGridDblClick(Sender);
  Key = 0;
}

void Tfrm_calWeightInput::btn2Click(QObject *) {
  pnl5->hide();
  DBLookupComboboxEh3->setFocus();
}

void Tfrm_calWeightInput::btn1Click(QObject *) {
  // As the sound is looked up on the stations: relative to the current folder.
  const QString file = QDir::current().filePath(QStringLiteral("Images/Right.wav"));
  if (QFileInfo::exists(file)) {
    // Created at the first use and kept as a member, because the sound plays on after this
    // function returns and a local object would cut it off.
    if (!FSound) {
      FSound = new QSoundEffect(this);
      FSound->setObjectName(QStringLiteral("FSound"));
    }
    FSound->setSource(QUrl::fromLocalFile(file));
    FSound->play();
  } else {
    QApplication::beep();
  }
  DBLookupComboboxEh3->setFocus();
}

// FVideoOn follows the switch and not the cameras: it is set even if one of them does not log in,
// and the status line shows that. While it is set, cdsInputBeforePost takes pictures at each post.
void Tfrm_calWeightInput::rg2Click(QObject *) {
  if (rg2->ItemIndex() == 0) {
    StartCameraPreview(Panel4);
    FVideoOn = true;
  } else {
    StopCameraPreview();
    FVideoOn = false;
  }
  UpdateStatusLine();
}

void Tfrm_calWeightInput::btn4Click(QObject *) {
  pnl1->setVisible(!pnl1->isVisible());
  if (pnl1->isVisible()) {
    btn4->setText(QStringLiteral("关闭配置"));
    edt1->setFocus();
  } else {
    btn4->setText(QStringLiteral("视频配置"));
  }
}

// The camera globals change after the last write, so an error on the way, such as a port that is
// no number, leaves the running settings as they were. A preview already running keeps its login
// until it is switched on again, since StartCameraPreview is what reads the globals.
void Tfrm_calWeightInput::btn3Click(QObject *) {
  const TTimerRestart restart(tmr1);
  try {
    TIniFile ini(TruckIniFileName());
    const QString address = edt1->text().trimmed();
    ini.WriteString(kVelmora, QStringLiteral("IP"), address);
    const int port = StrToInt(edt4->text().trimmed());
    ini.WriteInteger(kVelmora, QStringLiteral("PORT"), port);
    const QString user = edt2->text().trimmed();
    ini.WriteString(kVelmora, QStringLiteral("NAME"), user);
    const QString password = edt3->text().trimmed();
    // Never in the clear: protected under the user's own key.
    ini.WriteString(kVelmora, QStringLiteral("PASSWORD"), UserSecret::Protect(password));
    const QString server = cbb1->currentText();
    ini.WriteString(kComputName, QStringLiteral("NAME"), server);
    CameraAddress = address;
    CameraPort = static_cast<uint16_t>(port);
    CameraUser = user;
    CameraPassword = password;
    FPictureServerName = server;
  } catch (const Exception &e) {
    TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), Caption(), TMsgIcon::Warning, TMsgButtons::OK);
    return;
  }
  TMessageBoxService::Show(QStringLiteral("视频配置信息保存成功。"), QStringLiteral("提示"), TMsgIcon::Information,
                           TMsgButtons::OK);
}

// Closes in three stages: pending rows, waiting pictures, then the cameras. A failed send or a
// refused upload sets caNone and returns early, which keeps the window open with the cameras
// untouched. An upload that fails is reported, and the window closes all the same.
void Tfrm_calWeightInput::FormClose(QObject *Sender, TCloseAction &Action) {
  // Cancel skips the send but not the closing, which goes on with the pictures.
  if (cdsInput->Active() && cdsInput->ChangeCount() > 0 &&
      TMessageBoxService::Show(QStringLiteral("称重记录未保存，是否现在保存？"), QStringLiteral("提示"),
                               TMsgIcon::Question, TMsgButtons::OKCancel) == TMsgResult::OK) {
    try {
      SendPendingWeighings();
    } catch (const Exception &e) {
      // The weighings must not be dropped with the window: it stays open with them pending.
      TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), Caption(), TMsgIcon::Error, TMsgButtons::OK);
      Action = TCloseAction::caNone;
      return;
    }
  }
  // Pictures still waiting in the folder: the window closes only once they had their chance.
  TPictureUploadWindow upload = UploadWindow();
  QStringList pictures;
  ScanPictureFolder(upload, PictureFolder(), QStringLiteral("*.jpg"), pictures);
  if (!pictures.isEmpty()) {
    if (TMessageBoxService::Show(QStringLiteral("本地仍有未上传的称重图片，只有上传后才能关闭本窗体，是否现在上传？"),
                                 QStringLiteral("提示"), TMsgIcon::Question, TMsgButtons::OKCancel) != TMsgResult::OK) {
      Action = TCloseAction::caNone;
      return;
    }
    try {
      UploadPictures(upload);
    } catch (const Exception &e) {
      TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), Caption(), TMsgIcon::Error, TMsgButtons::OK);
    }
  }
  Action = TCloseAction::caFree;
  // The streams and logins have to end before the library is cleaned up, because ending them calls
  // into it.
  StopCameraPreview();
  CleanupCameraSdk();
  UpdateStatusLine();
  Tfrm_BasicBoot::FormClose(Sender, Action);
}

// Lends the upload this window's datasets, FTP client and pending keys by pointer. They stay the
// property of the window, so the structure must not outlive it.
TPictureUploadWindow Tfrm_calWeightInput::UploadWindow() {
  TPictureUploadWindow upload;
  upload.Window = this;
  upload.Caption = Caption();
  upload.PendingKeys = &FPendingKeys;
  upload.PictureServerName = FPictureServerName;
  upload.cdsFTP = cdsFTP;
  upload.cdstemp = cdstemp;
  upload.cdsInput = cdsInput;
  upload.IdFTP1 = IdFTP1.get();
  return upload;
}

// Prints through a temporary dataset that holds the ticket's data for the length of this call.
// Without dm_Print nothing is printed.
void Tfrm_calWeightInput::btnTicketClick(QObject *) {
  if (!dm_Print) return;
  TClientDataSet ticket;
  FillWeighingTicket(ticket, *cdsInput, LastSavedWeighing(*cdsInput), GetGlobalValue(QStringLiteral("SiteCode")));
  dm_Print->PrintReport(&ticket, QStringLiteral("VelmoraTicket.frf"));
}

void Tfrm_calWeightInput::btn5Click(QObject *) {
  TPictureUploadWindow upload = UploadWindow();
  // The time of the attempt is kept whether or not it succeeds; FUploadFailure, cleared here and
  // set on an exception, tells the two apart in the health line.
  FLastUpload = QDateTime::currentDateTime();
  FUploadFailure.clear();
  try {
    UploadPictures(upload);
  } catch (const Exception &e) {
    // The health line gets the first line of the message, while the box below shows the full text.
    FUploadFailure = e.Message().section(QLatin1Char('\n'), 0, 0);
    TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), Caption(), TMsgIcon::Error, TMsgButtons::OK);
  }
}

// The first matching case wins: manual input, data without a usable weight, a good reading, a port
// that did not open, readings out of range, and no data. The figures in brackets are left out for
// manual input and an unopened port.
QString Tfrm_calWeightInput::ScaleStatus() const {
  if (chk1->isChecked()) return QStringLiteral("磅秤：手工输入");
  const QString figures = ScaleFiguresText(ScaleStatistics());
  const QString tail = figures.isEmpty() ? QString() : QStringLiteral("（%1）").arg(figures);
  if (ScaleHasData() && !FScaleMark.HasWeight()) return QStringLiteral("磅秤：%1").arg(FScaleMark.Text()) + tail;
  if (ScaleHasData()) return QStringLiteral("磅秤：读数 %1 kg").arg(DBNumberEditEh1->text()) + tail;
  if (!ScaleOpenFailure().isEmpty()) return QStringLiteral("磅秤：串口未打开");
  if (ScaleOutOfRangeCount() > 0)
    return QStringLiteral("磅秤：无数据（读数超出范围%1次）").arg(ScaleOutOfRangeCount()) + tail;
  return QStringLiteral("磅秤：无数据") + tail;
}

// UpdateHealth cuts this text at the full-width colon to get the state alone, so no other such
// colon may come before it.
QString Tfrm_calWeightInput::CameraStatusText(int channel) {
  QString state;
  switch (CameraStatus(channel)) {
    case TCameraStatus::Off: state = QStringLiteral("关闭"); break;
    case TCameraStatus::NoLogin: state = QStringLiteral("未登录"); break;
    case TCameraStatus::NoStream: state = QStringLiteral("无视频流"); break;
    case TCameraStatus::Live: state = QStringLiteral("正常"); break;
  }
  return QStringLiteral("摄像机%1：%2").arg(channel).arg(state);
}

// Rebuilds the status text from the current state. The pending count appears when rows are
// waiting, or at any count with the extended console. The console also refreshes FWaiting here,
// ahead of the repaint and the health line, because both read it.
void Tfrm_calWeightInput::UpdateStatusLine() {
  const QString sent = FLastSent.isValid() ? QStringLiteral("上次发送：%1（%2条）")
                                                 .arg(FLastSent.toString(QStringLiteral("HH:mm:ss")))
                                                 .arg(FLastSentCount)
                                           : QStringLiteral("上次发送：无");
  const QString gap = QStringLiteral("    ");
  const QString clock = FStationClock ? gap + QStringLiteral("时间：服务器时间无法读取，使用本机时钟") : QString();
  const int waiting = cdsInput->Active() ? cdsInput->ChangeCount() : 0;
  const QString pending = waiting > 0 || FConsole ? gap + QStringLiteral("待发送：%1条").arg(waiting) : QString();
  const QString yard = FYard ? QLatin1Char('\n') + FYard->StatusText() : QString();
  if (!FConsole) {
    lblStatus->setText(ScaleStatus() + gap + sent + pending + clock + QLatin1Char('\n') + CameraStatusText(1) + gap +
                       CameraStatusText(2) + yard);
    return;
  }
  // The records waiting for the server: every posted insert of the change log.
  FWaiting.clear();
  if (const TField *guid = cdsInput->Active() ? cdsInput->FindField(QStringLiteral("GUID")) : nullptr)
    for (const TDeltaRow &row : cdsInput->Delta().Rows)
      if (row.Kind == TUpdateKind::ukInsert) FWaiting.insert(row.NewValues[size_t(guid->Index())].toString());
  const QString missing = FMissingText.isEmpty() ? QString() : gap + FMissingText;
  lblStatus->setText(ScaleStatus() + gap + sent + pending + clock + QLatin1Char('\n') + CameraStatusText(1) + gap +
                     CameraStatusText(2) + missing + yard);
  // Sending a row changes its mark but not its cells, so the grid is told to repaint and
  // MarkWaitingRows can drop the amber.
  DataView1->DataViewGrid->viewport()->update();
  UpdateResult();
  UpdateHealth();
}
// Turns on what the extended console adds: the result and health lines, readable colours in the
// disabled boxes and the marks on the rows. It is meant to run once, as each call wraps the cell
// drawing in a further layer.
void Tfrm_calWeightInput::ApplyConsole() {
  lblResult->show();
  lblHealth->show();
  // Filled from the register and not for typing, but to be read: the enabled colours.
  for (QWidget *control : {static_cast<QWidget *>(DBEditEh6), static_cast<QWidget *>(DBLookupComboboxEh1),
                           static_cast<QWidget *>(DBNumberEditEh2)}) {
    // The boxes' inner widgets have palettes as well, so the colours are set on the children and
    // not just on the box itself.
    QList<QWidget *> parts = control->findChildren<QWidget *>();
    parts << control;
    for (QWidget *w : parts) {
      QPalette palette = w->palette();
      for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
      w->setPalette(palette);
    }
  }
  TDBGridEh *grid = DataView1->DataViewGrid;
  // The previous handler is moved into the new one and runs first, so the marks are painted over
  // the finished cell.
  grid->OnDrawColumnCell = [this, drawn = std::move(grid->OnDrawColumnCell)](
                               TDBGridEh *sender, QPainter *painter, const QRect &rect, int dataCol, TColumnEh *column,
                               const TGridDrawState &state) {
    if (drawn) drawn(sender, painter, rect, dataCol, column, state);
    MarkWaitingRows(sender, painter, rect, state.Row);
  };
}

// A row can carry both marks, since waiting and missing pictures are kept in separate sets. The
// amber has an alpha of 70 out of 255, which leaves the text visible. In a cell 20 pixels high the
// red bar starts at 17 and is 3 high.
void Tfrm_calWeightInput::MarkWaitingRows(TDBGridEh *, QPainter *painter, const QRect &rect, int row) {
  const TField *guid = cdsInput->Active() ? cdsInput->FindField(QStringLiteral("GUID")) : nullptr;
  if (!guid || row < 0 || row >= cdsInput->RowCount()) return;
  const QString key = cdsInput->ValueAt(row, guid->Index()).toString();
  if (key.isEmpty()) return;
  // Waiting: amber over the row; without its pictures: a red bar along its foot.
  if (FWaiting.contains(key)) painter->fillRect(rect, QColor(255, 176, 0, 70));
  if (FMissingPictures.contains(key)) painter->fillRect(rect.adjusted(0, rect.height() - 3, 0, 0), QColor(200, 0, 0));
}

// Shows the net weight and fee the row would get if it were posted now, using the same NetWeightOf
// and FeeOf as the post. With no entry open, the remembered inputs are cleared too, so the next
// entry is calculated afresh.
void Tfrm_calWeightInput::UpdateResult() {
  if (!Entering()) {
    lblResult->clear();
    FResultInputs.clear();
    return;
  }
  const QString truck = DBLookupComboboxEh3->Text();
  const double tare = DBEditEh6->Value().toDouble();
  const double gross = DBNumberEditEh1->Value().toDouble();
  const QString direction = rg1->ItemIndex() == 1 ? kOutbound : kInbound;
  const QString owner = cdsInput->FieldByName(QStringLiteral("OWNER_SITE"))->AsString();
  // The separator keeps the parts distinct: without it, 12 followed by 3 would look the same as 1
  // followed by 23.
  const QString inputs = QStringList{truck, QString::number(tare), QString::number(gross), direction, owner}.join(
      QLatin1Char('\x1f'));
  // The routine is asked only when what it prices has changed, not at every poll.
  if (inputs == FResultInputs) return;
  FResultInputs = inputs;
  const double net = NetWeightOf(truck, tare, gross);
  const QString fee = FCalcPriceAddress == 0 ? QStringLiteral("无计费函数")
                                             : QString::number(FeeOf(direction, owner, net), 'f', 2) + QStringLiteral(" 元");
  lblResult->setText(QStringLiteral("净重 %1 kg    计重费 %2").arg(QString::number(net, 'g', 15), fee));
}

// Gathers the state of the scale, cameras, pictures and server into one TStationHealth, which
// turns it into HTML. It runs as the last step of UpdateStatusLine, after FWaiting has been
// filled.
void Tfrm_calWeightInput::UpdateHealth() {
  TStationHealth health;
  health.ScaleManual = chk1->isChecked();
  health.ScalePortOpen = ScaleOpenFailure().isEmpty();
  const WeighComStats stats = ScaleStatistics();
  health.ScaleFramed = stats.Framed != 0;
  health.FramesPerSecond = stats.FramesPerSecond;
  // A scale whose data comes in frames is judged by the age of its last frame, any other by the
  // age of its last byte.
  health.LastFrameAgeMs = stats.Framed ? stats.LastFrameAgeMs : stats.LastByteAgeMs;
  health.ChecksumErrors = stats.ChecksumErrors;
  health.VideoOn = FVideoOn;
  for (int i = 0; i < 2; ++i) {
    const TCameraStatus status = CameraStatus(i + 1);
    health.CameraLive[i] = status == TCameraStatus::Live;
    health.CameraState[i] = CameraStatusText(i + 1).section(QStringLiteral("："), 1);
  }
  const QDateTime now = QDateTime::currentDateTime();
  while (!FPictureTimes.isEmpty() && FPictureTimes.front().secsTo(now) > 60) FPictureTimes.removeFirst();
  // Times more than 60 seconds old have just been dropped from the front, which works because they
  // are appended in order. After a minute without pictures the list is empty and LastPicture is an
  // invalid time.
  health.PicturesLastMinute = int(FPictureTimes.size());
  health.LastPicture = FPictureTimes.isEmpty() ? QDateTime() : FPictureTimes.back();
  // Counted on disk, so pictures left over from an earlier run are included.
  health.PicturesWaiting = int(QDir(PictureFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
  health.LastUpload = FLastUpload;
  health.UploadFailure = FUploadFailure;
  // A successful send is a contact too, so the later of the two times counts, unless the last
  // record time had to come from the station's clock.
  if (!FStationClock && FLastSent.isValid() && (!FLastContact.isValid() || FLastSent > FLastContact))
    FLastContact = FLastSent;
  health.LastContact = FLastContact;
  // Either sign is enough: the check after a failed send found the server away, or the last
  // RecordTime had to use the station's clock.
  health.ServerAway = FServerAway || FStationClock;
  health.RecordsWaiting = int(FWaiting.size());
  lblHealth->setText(health.Html(now));
}
