/*
 * Lets the operator maintain the register of trucks with their tare weights, bar codes and
 * validity dates. The panel's edits and the grid are bound to one data set, cds, so a change made
 * in either shows in both. The data set's state switches the panel between read-only and writable,
 * and leaving an edit or a grid column fills in the bar code. Changes collect in the data set's
 * log until Button3 is clicked; that save first checks for trucks sharing a bar code, then applies
 * the log. FormCreate must have opened cds before any of this has rows to work on.
 */
#include "records/ufrm_Velmora.h"

#include "common/SqlText.h"
#include "common/TruckBarcode.h"
#include "common/pas_Func.h"
#include "data/udm_Print.h"
#include "evidence/TEvidenceSettings.h"
#include "evidence/TTruckEvidence.h"
#include "framework/frame_DataView.h"
#include "framework/frame_Panel.h"
#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TRemoteServer.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "records/RecordColumns.h"
#include "records/RecordFilters.h"

#include <QFrame>
#include <QSet>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

Tfrm_Velmora *frm_Velmora = nullptr;

namespace {

const QString kTruckNumber = QStringLiteral("TRUCK_NUMBER");
const QString kTruckBarcode = QStringLiteral("TRUCK_BARCODE");

// The driver, phone and price columns are added but hidden, like their controls on the panel. Only
// the weight column has footer text, so it alone gets a sum.
const TRecordColumn kColumns[] = {
    {"TRUCK_NUMBER", "班车牌号", 80},
    {"OWNER_CENTER", "所属中心", 100},
    {"OWNER_SITE", "所属网点", 80},
    {"TRUCK_NAME", "班车名称", 80},
    {"TRUCK_MAN", "车主/押车员", 80, false},
    {"TRUCK_PHONE", "联系电话", 80, false},
    {"UNITPRICE", "单价", 80, false},
    {"ORIG_WEIGHT", "班车重量(Kg)", 80, true, "总重量"},
    {"TRUCK_BARCODE", "条形码", 120},
    {"TRUCK_TODATE", "开始时间", 120},
    {"TRUCK_TODATEEND", "结束时间", 100},
};

const double kMaxNumber = 9999999999.0;

bool Editing(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

// Names the control and ties it to one field, then returns it with its own type, so it can be
// created, bound and stored in a single statement.
template <class T>
T *Bound(T *control, TDataSource *source, const char *name, const char *field) {
  control->setObjectName(QLatin1String(name));
  control->SetDataSource(source);
  control->SetDataField(QLatin1String(field));
  return control;
}

}  // namespace

Tfrm_Velmora::Tfrm_Velmora(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_Velmora"));
  SetCaption(QStringLiteral("班车车重维护"));

  cds = new TClientDataSetEx(this);
  cds->setObjectName(QStringLiteral("cds"));
  // The plate is the register's key: rows are found by it alone, as the weighing station
  // finds them.
  cds->SetKeyFieldItems({kTruckNumber});
  cds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  cds->AfterInsert = [this](TClientDataSet *dataSet) { cdsAfterInsert(dataSet); };

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  DataView1 = new TDataView(this);
  DataView1->setObjectName(QStringLiteral("DataView1"));
  TDataSource *ds = DataView1->DS;

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(96);
  auto *grid = new QGridLayout(Panel1);
  grid->setContentsMargins(8, 12, 8, 4);
  grid->setVerticalSpacing(4);
  // Outside the layout: it sits in the corner and folds the panel to its own height.
  WorkPanel1 = new TWorkPanel(Panel1);
  WorkPanel1->move(0, 0);
  WorkPanel1->raise();

  DBEditEh1 = Bound(new TDBEditEh(Panel1), ds, "DBEditEh1", "TRUCK_NUMBER");
  DBEditEh1->OnExit = [this](QObject *sender) { DBEditEh1Exit(sender); };
  DBEditEh2 = Bound(new TDBEditEh(Panel1), ds, "DBEditEh2", "TRUCK_NAME");
  DBEditEh3 = Bound(new TDBEditEh(Panel1), ds, "DBEditEh3", "TRUCK_MAN");
  DBEditEh4 = Bound(new TDBEditEh(Panel1), ds, "DBEditEh4", "TRUCK_PHONE");
  DBLookupComboboxEh1 = Bound(NewSiteFilterBox(Panel1, QStringLiteral("DBLookupComboboxEh1")), ds,
                              "DBLookupComboboxEh1", "OWNER_SITE");
  DBLookupComboboxEh1->OnExit = [this](QObject *sender) { DBLookupComboboxEh1Exit(sender); };
  DBEditEh5 = Bound(new TDBEditEh(Panel1), ds, "DBEditEh5", "TRUCK_BARCODE");
  // Unlike the site box, this one is a pick-only list, so no typed text has to be resolved when it
  // is left.
  DBLookupComboboxEh2 = Bound(new TDBLookupComboboxEh(Panel1), ds, "DBLookupComboboxEh2", "OWNER_CENTER");
  DBLookupComboboxEh2->SetKeyField(QStringLiteral("SITE_NAME"));
  DBLookupComboboxEh2->SetListField(QStringLiteral("SITE_NAME"));
  DBLookupComboboxEh2->SetIndexField(QStringLiteral("site_code"));
  DBLookupComboboxEh2->SetStyle(TLookupStyle::csDropDownListEh);
  DBLookupComboboxEh2->SetEditButtonVisible(true);
  DBLookupComboboxEh2->SetDropDownShowTitles(true);
  DBLookupComboboxEh2->SetDropDownColumns({{QStringLiteral("Site_Code"), QStringLiteral("站点编号"), 80},
                                           {QStringLiteral("Site_Name"), QStringLiteral("站点名称"), 80},
                                           {QStringLiteral("SUPERIOR_SITE"), QStringLiteral("所属网点"), 80}});
  DBLookupComboboxEh2->setMinimumWidth(140);
  DBDateTimeEditEh1 = Bound(new TDBDateTimeEditEh(Panel1), ds, "DBDateTimeEditEh1", "TRUCK_TODATE");
  DBDateTimeEditEh2 = Bound(new TDBDateTimeEditEh(Panel1), ds, "DBDateTimeEditEh2", "TRUCK_TODATEEND");
  // Both validity limits are edited as dates without a time of day.
  for (TDBDateTimeEditEh *date : {DBDateTimeEditEh1, DBDateTimeEditEh2}) date->SetKind(TDateTimeKind::dtkDateEh);
  DBEditEh6 = Bound(new TDBNumberEditEh(Panel1), ds, "DBEditEh6", "ORIG_WEIGHT");
  edtUNITPRICE = Bound(new TDBNumberEditEh(Panel1), ds, "edtUNITPRICE", "UNITPRICE");
  for (TDBNumberEditEh *number : {DBEditEh6, edtUNITPRICE}) number->SetMaxValue(kMaxNumber);

  // Two rows of label and control; the hidden ones keep their place in the tab order only.
  struct TPlace {
    const char *Caption;
    QWidget *Control;
    bool Visible;
  };
  const TPlace places[] = {
      {"班车牌号", DBEditEh1, true},          {"班车名称", DBEditEh2, true},
      {"车主/押车员", DBEditEh3, false},      {"联系电话", DBEditEh4, false},
      {"所属站点", DBLookupComboboxEh1, true}, {"条形码", DBEditEh5, true},
      {"所属中心", DBLookupComboboxEh2, true}, {"开始时间", DBDateTimeEditEh1, true},
      {"结束时间", DBDateTimeEditEh2, true},  {"班车重量(KG)", DBEditEh6, true},
      {"单价", edtUNITPRICE, false},
  };
  int shown = 0, labelNo = 0;
  for (const TPlace &p : places) {
    auto *label = new QLabel(QString::fromUtf8(p.Caption), Panel1);
    // Hidden labels are numbered too, so showing or hiding a field does not rename the labels
    // after it.
    label->setObjectName(QStringLiteral("Label%1").arg(++labelNo));
    label->setBuddy(p.Control);
    label->setVisible(p.Visible);
    p.Control->setVisible(p.Visible);
    // A hidden pair skips the grid and the counter, so the visible pairs close up without gaps.
    if (!p.Visible) continue;
    // Four pairs fit a row and each takes two grid columns. The fifth visible pair has shown = 4,
    // giving row 1, column 0; the eighth, the weight, has shown = 7, giving row 1, label column 6
    // and edit column 7.
    const int row = shown / 4, column = (shown % 4) * 2;
    grid->addWidget(label, row, column, Qt::AlignRight);
    grid->addWidget(p.Control, row, column + 1);
    ++shown;
  }
  auto *unit = new QLabel(QStringLiteral("Kg"), Panel1);
  unit->setObjectName(QStringLiteral("Label%1").arg(++labelNo));
  // Row 1, column 8 is directly right of the weight edit. This position is fixed, so it must be
  // moved by hand when the number or order of visible fields changes.
  grid->addWidget(unit, 1, 8);
  Button1 = new QPushButton(QStringLiteral("出入证打印"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  grid->addWidget(Button1, 0, 9);
  Button2 = new QPushButton(QStringLiteral("报表设计"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  grid->addWidget(Button2, 1, 9);
  Button3 = NewHiddenButton(Panel1, QStringLiteral("Button3"), QStringLiteral("Button3"));
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
  grid->setColumnStretch(10, 1);
  // The panel starts read-only. DBEditEh1 must be among the controls set here, because
  // DataView1DSStateChange reads its flag to learn which way the panel is switched.
  for (QWidget *control : DataControls())
    if (control != DBLookupComboboxEh2) SetReadOnly(control, true);
  layout->addWidget(Panel1);

  TDBGridEh *dataGrid = DataView1->DataViewGrid;
  // The grid is given the update operation alone, so it corrects existing trucks and neither adds
  // nor deletes them.
  dataGrid->SetAllowedOperations(TDBGridEhAllowedOperation::alopUpdateEh);
  AddRecordColumns(dataGrid, kColumns);
  dataGrid->OnColExit = [this](TDBGridEh *sender, bool &allow) { DataView1DataViewGridColExit(sender, allow); };
  dataGrid->OnKeyDown = [this](TDBGridEh *sender, int &key, Qt::KeyboardModifiers shift) {
    DataView1DataViewGridKeyDown(sender, key, shift);
  };
  DataView1->OnDSStateChange = [this](TDataSource *sender) { DataView1DSStateChange(sender); };
  // The data set is attached after the grid's columns and the state handler are in place.
  ds->SetDataSet(cds);
  layout->addWidget(DataView1, 1);

  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnShow = [this](QObject *sender) { FormShow(sender); };
}

// The controls that follow the data set's state. A new data control must be listed here, or it
// will not be switched between read-only and writable; the pointers must all be set before the
// first call.
QList<QWidget *> Tfrm_Velmora::DataControls() const {
  return {DBEditEh1, DBEditEh2, DBEditEh3, DBEditEh4, edtUNITPRICE, DBEditEh6, DBLookupComboboxEh1,
          DBLookupComboboxEh2, DBEditEh5, DBDateTimeEditEh1, DBDateTimeEditEh2};
}

// Handles the edit and lookup families, including classes derived from them; a control of any
// other type is left as it is.
void Tfrm_Velmora::SetReadOnly(QWidget *control, bool readOnly) {
  if (auto *edit = qobject_cast<TDBEditEh *>(control)) edit->SetReadOnly(readOnly);
  else if (auto *box = qobject_cast<TDBLookupComboboxEh *>(control)) box->SetReadOnly(readOnly);
}

QString Tfrm_Velmora::OpeningQuery(const QString &userType, const QString &site) {
  // User type "2" sees the trucks of every centre; any other type, an empty one included, sees
  // only those whose centre equals the user's site. The index hint in the other query guides the
  // database's choice of plan and does not change which rows come back.
  if (userType == QLatin1String("2")) return QStringLiteral("select * from TAB_TRUCK_WEIGHT ");
  return QStringLiteral("select /*+index (a, TAB_TRUCK_WEIGHT_I1)*/ * from TAB_TRUCK_WEIGHT a where a.OWNER_CENTER=") +
         QuotedStr(site);
}

void Tfrm_Velmora::FormCreate(QObject *Sender) {
  Tfrm_BasicBoot::FormCreate(Sender);
  SetSiteList(DBLookupComboboxEh1);
  SetSiteList(DBLookupComboboxEh2);
  cds->SetCommandText(OpeningQuery(GetGlobalValue(QStringLiteral("userType")), GetGlobalValue(QStringLiteral("site"))));
  cds->Open();
  // A weighing's tare comes from here: a station writing evidence records each change of a
  // truck's tare, bar code or number in the save's transaction.
  if (const TEvidenceSettings evidence = TEvidenceSettings::Load(StationFolder()); evidence.Enabled) {
    // The hook outlives this function, so it shares ownership of the writer and keeps it alive for
    // as long as the hook itself exists.
    auto writer = std::make_shared<TTruckEvidence>(evidence.StationId, GetGlobalValue(QStringLiteral("SiteCode")),
                                                   GetGlobalValue(QStringLiteral("employeeName")));
    // Runs with the changes about to be saved. The evidence is worked out from them and attached
    // to the same delta, so the truck rows and their evidence are sent together; a save that gives
    // no evidence rows adds nothing.
    cds->BeforeApply = [writer](TClientDataSet *ds, TDelta &delta) {
      TDelta records = writer->EvidenceFor(*ds->RemoteServer(), delta);
      if (!records.Rows.empty()) delta.Together.push_back(std::move(records));
    };
  }
}

// Button3 is handed over as well, so that the window's shared tools can start this window's save.
void Tfrm_Velmora::FormShow(QObject *) { SetWorkObjects(DataView1, cds, nullptr, Button3); }

void Tfrm_Velmora::cdsAfterInsert(TClientDataSet *DataSet) {
  DBEditEh1->setFocus();
  // For a user limited to one centre this is the same value the opening query filters by, so the
  // new truck is found again when the register is next opened.
  DataSet->FieldByName(QStringLiteral("OWNER_CENTER"))->SetAsString(GetGlobalValue(QStringLiteral("site")));
  DataSet->FieldByName(QStringLiteral("TRUCK_MAN"))->SetAsString(GetGlobalValue(QStringLiteral("employeename")));
  // The driver, phone and price edits are hidden, so the operator does not get to fill them in on
  // the panel; these defaults stand in the new row.
  DataSet->FieldByName(QStringLiteral("TRUCK_PHONE"))->SetAsString(QStringLiteral("*"));
  DataSet->FieldByName(QStringLiteral("UNITPRICE"))->SetAsFloat(1);
}

void Tfrm_Velmora::DataView1DSStateChange(TDataSource *Sender) {
  // The grid stays enabled while a record is edited: trucks are corrected in it. Only the
  // truck number edit is looked at, so the centre box stays writable until the first time
  // an edit ends.
  const bool editing = Sender && Editing(Sender->State());
  // Acts only when the flag and the state disagree, so repeated notices within one state do
  // nothing. A null sender counts as not editing.
  if (DBEditEh1->ReadOnly() && editing) {
    for (QWidget *control : DataControls()) SetReadOnly(control, false);
  } else if (!DBEditEh1->ReadOnly() && !editing) {
    for (QWidget *control : DataControls()) SetReadOnly(control, true);
  }
}

void Tfrm_Velmora::DBEditEh1Exit(QObject *) {
  if (!cds->Active() || !Editing(cds->State())) return;
  // The code is worked out again each time the number edit is left during an edit, replacing what
  // the bar code edit held. The grid's handler differs: it fills in a code only where there is
  // none.
  DBEditEh5->SetText(TruckBarcode(DBEditEh1->text()));
}

void Tfrm_Velmora::DataView1DataViewGridColExit(TDBGridEh *, bool &) {
  if (!cds->Active() || cds->IsEmpty()) return;
  // A row that has a code keeps it, even when its number was changed in the grid; blanks alone
  // count as no code.
  if (!cds->FieldByName(kTruckBarcode)->AsString().trimmed().isEmpty()) return;
  const QString number = cds->FieldByName(kTruckNumber)->AsString().trimmed();
  if (number.isEmpty()) return;
  // Edit and Post are paired so the code goes into the change log at once and the row is not left
  // in the editing state.
  cds->Edit();
  cds->FieldByName(kTruckBarcode)->SetAsString(TruckBarcode(number));
  cds->Post();
}

void Tfrm_Velmora::DataView1DataViewGridKeyDown(TDBGridEh *Sender, int &Key, Qt::KeyboardModifiers) {
  // The window's key preview has moved the focus on already; Enter stays in the grid.
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) Sender->setFocus();
}

// This box accepts typed text, so what was typed is matched against the site list on leaving it.
void Tfrm_Velmora::DBLookupComboboxEh1Exit(QObject *) { ResolveLookupText(DBLookupComboboxEh1); }

void Tfrm_Velmora::Button1Click(QObject *) {
  // The report is given the whole data set; without the print module the click does nothing.
  if (dm_Print) dm_Print->PrintReport(cds, QStringLiteral("Velmora1.frf"));
}

void Tfrm_Velmora::Button2Click(QObject *) {
  // The register's fields are offered to lay the pass out with; the register stays unbound.
  if (dm_Print) dm_Print->DesignReport(Tdm_Print::TemplatePath(QStringLiteral("Velmora1.frf")), cds);
}

// Trucks whose numbers hold the same digits get the same bar code (粤AD12345 and 粤A12345
// both give 123450), and the scanner cannot tell them apart. Every truck as it stands once
// this save is done: the register's rows, then the server's trucks of other centres.
QStringList Tfrm_Velmora::BarcodeClashes() const {
  // Works in three steps: collect the number and code of each row being saved, gather every truck
  // that could share one of those codes, then compare the two lists. It only reads, so it may run
  // any number of times before the save.
  const TDelta delta = cds->Delta();
  // Finds a field's position whatever its letter case; a missing field gives the field count,
  // which is never a valid position.
  const auto column = [&delta](const QString &name) {
    for (size_t i = 0; i < delta.Fields.size(); ++i)
      if (delta.Fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return delta.Fields.size();
  };
  const size_t number = column(kTruckNumber), barcode = column(kTruckBarcode);
  // Without both columns there is nothing to compare, and the save goes on with no warning.
  if (number >= delta.Fields.size() || barcode >= delta.Fields.size()) return {};
  QStringList saved, barcodes;
  QSet<QString> gone;  // numbers this save deletes or renames away
  for (const TDeltaRow &row : delta.Rows) {
    // The server still holds a truck under its old number until the save is done. When 粤A1 is
    // renamed 粤A2, 粤A1 goes in here, so the stale server row is not reported as a clash with the
    // truck's own new row. An edited truck that keeps its number is entered too, which does no
    // harm.
    if (row.Kind != TUpdateKind::ukInsert && number < row.OldValues.size()) gone.insert(row.OldValues[number].toString());
    if (row.Kind == TUpdateKind::ukDelete || barcode >= row.NewValues.size()) continue;
    const QString code = row.NewValues[barcode].toString().trimmed();
    if (code.isEmpty()) continue;
    // saved and barcodes grow together: position i in both belongs to the same truck, and the
    // comparison below relies on it.
    saved << row.NewValues[number].toString();
    barcodes << code;
  }
  // Leaving here also avoids a query with an empty "in ()" list, which is not valid SQL.
  if (saved.isEmpty()) return {};
  std::vector<std::pair<QString, QString>> trucks;  // number, bar code
  QSet<QString> listed;
  for (int row = 0; row < cds->RowCount(); ++row) {
    const QString n = cds->ValueAt(row, cds->FieldByName(kTruckNumber)->Index()).toString();
    trucks.emplace_back(n, cds->ValueAt(row, cds->FieldByName(kTruckBarcode)->Index()).toString().trimmed());
    // Remembers the numbers already in the register, so the server's copy of the same truck is not
    // added beside the local one, whose values may be newer.
    listed.insert(n);
  }
  QStringList literals;
  // One literal for each coded row: repeated codes simply appear twice in the list, which does not
  // change the result.
  for (const QString &code : barcodes) literals << QuotedStr(code);
  // The register may hold one centre's trucks only, while the codes must differ between all
  // centres, so the server is asked for every truck with one of these codes.
  const TDataPacket others = cds->RemoteServer()->Open(
      QStringLiteral("select TRUCK_NUMBER, TRUCK_BARCODE from TAB_TRUCK_WEIGHT where TRUCK_BARCODE in (%1)")
          .arg(literals.join(QLatin1Char(','))));
  for (const TRow &row : others.Rows) {
    if (row.size() < 2) continue;
    const QString n = row[0].toString();
    // A listed truck is represented by its local row, and a number this save gives up will no
    // longer exist.
    if (!listed.contains(n) && !gone.contains(n)) trucks.emplace_back(n, row[1].toString().trimmed());
  }
  QStringList lines;
  QSet<QString> told;
  for (qsizetype i = 0; i < saved.size(); ++i)
    for (const auto &[other, code] : trucks) {
      // A truck is not compared with itself; trucks are told apart by number alone.
      if (other == saved[i] || code != barcodes[i]) continue;
      // When both trucks of a clash are being saved, the loop meets them twice, once from each
      // side. Putting the smaller number first gives both meetings one key: 粤A12345, line break,
      // 粤AD12345. The break keeps the numbers apart, as A1 with 23 would otherwise read like A12
      // with 3.
      const QString pair = saved[i] < other ? saved[i] + QLatin1Char('\n') + other : other + QLatin1Char('\n') + saved[i];
      if (told.contains(pair)) continue;
      told.insert(pair);
      lines << QStringLiteral("班车\"%1\"的条形码\"%2\"与班车\"%3\"相同").arg(saved[i], code, other);
    }
  return lines;
}

void Tfrm_Velmora::Button3Click(QObject *) {
  // An unposted record is not in the change log yet, so an empty log alone does not mean there is
  // nothing to save: an open edit with modified values counts too.
  if (cds->ChangeCount() == 0 && !(cds->Active() && Editing(cds->State()) && cds->Modified())) {
    TMessageBoxService::Show(QStringLiteral("详细：没有任何数据需要保存！"), Caption(), TMsgIcon::Warning);
    return;
  }
  // Declared outside the try block, so it covers the clash query as well as the save, and its
  // destructor brings the default cursor back on every way out.
  TBusyCursor busy;
  try {
    // The record being edited goes into the log first, so its bar code is looked at too.
    cds->CheckBrowseMode();
    const QStringList clashes = BarcodeClashes();
    // Only a clear Yes goes on. Any other answer returns before ApplyUpdates, so nothing is sent
    // to the server.
    if (!clashes.isEmpty() &&
        TMessageBoxService::Show(QStringLiteral("详细：") + clashes.join(QLatin1Char('\n')) +
                                     QStringLiteral("\n扫描条形码时无法区分这些班车，确定仍要保存吗？"),
                                 Caption(), TMsgIcon::Question, TMsgButtons::YesNo, TMsgResult::No) != TMsgResult::Yes)
      return;
    // A failure leaves by exception, so the success message below is reached only when this call
    // returns normally.
    cds->ApplyUpdates(0);
  } catch (const Exception &e) {
    // The operator's words on the first line, the server's own on the lines after it.
    const QString message = e.Message();
    const qsizetype lineBreak = message.indexOf(QLatin1Char('\n'));
    // The failure notice is put at the end of the first line. "A" becomes "A数据保存失败！", while "A",
    // line break, "B" becomes "A，数据保存失败！", line break, "B": left() stops before the break and
    // mid() starts with it, so no character is lost.
    const QString text = lineBreak < 0 ? message + QStringLiteral("数据保存失败！")
                                       : message.left(lineBreak) + QStringLiteral("，数据保存失败！") + message.mid(lineBreak);
    TMessageBoxService::Show(QStringLiteral("详细：") + text, Caption(), TMsgIcon::Warning);
    return;
  }
  TMessageBoxService::Show(QStringLiteral("详细：数据保存成功！"), Caption(), TMsgIcon::Information);
}
