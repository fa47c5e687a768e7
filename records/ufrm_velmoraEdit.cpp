/*
 * Lets a station correct or delete its own weighing records in a grid and save them as one batch.
 * Button1Click loads the rows into cds; leaving a weight cell recalculates net weight and fee, and
 * leaving the owning site cell turns a typed code into the site's name. Changes wait in cds until
 * btSaveClick applies them. With evidence switched on, btSaveClick first obtains a reason and
 * keeps it in FReason, which the BeforeApply handler installed by FormCreate reads while the save
 * runs, so the reason must be set before ApplyUpdates.
 */
#include "records/ufrm_velmoraEdit.h"

#include "common/SqlText.h"
#include "common/pas_Func.h"
#include "data/udm_GlobalData.h"
#include "evidence/TEvidenceSettings.h"
#include "evidence/TEvidenceWriter.h"
#include "framework/frame_DataView.h"
#include "framework/frame_Panel.h"
#include "host/FeeRoutine.h"
#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/text/GbkCodec.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TInputBoxService.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "records/RecordColumns.h"
#include "records/RecordFilters.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <memory>

Tfrm_velmoraEdit *frm_velmoraEdit = nullptr;

namespace {

// These names serve both for finding fields and for recognising the column being left. QString
// comparison is case-sensitive, so their spelling must agree with kColumns.
const QString kRealWeight = QStringLiteral("REAL_WEIGHT");
const QString kOrigWeight = QStringLiteral("ORIG_WEIGHT");
const QString kWeight = QStringLiteral("WEIGHT");
const QString kOwnerSite = QStringLiteral("OWNER_SITE");

// The date-time columns are wider than the layout's 100 pixels, which cut a full date and
// time short.
const TRecordColumn kColumns[] = {
    {"TRUCK_NUMBER", "班车牌号", 100, true, nullptr, true},
    {"OPTTIME", "录入日期", 140},
    {"CENTER_SITE", "登记类型", 100},
    {"OWNER_SITE", "所属站点", 100},
    {"REAL_WEIGHT", "毛重(Kg)", 90, true, "总重量"},
    {"ORIG_WEIGHT", "车重(Kg)", 90, true, "总重量"},
    {"WEIGHT", "实重(kg)", 65, true, "总重量"},
    {"WEIGHT_FEE", "计重费", 65, true, "总金额"},
    {"TRUCK_MAN", "车主/押车员", 80, false, nullptr, true},
    {"TRUCK_PHONE", "联系电话", 80, false, nullptr, true},
    {"OPTSITE", "录入站点", 90, false, nullptr, true},
    {"OPTMAN", "录入人", 70, false, nullptr, true},
    {"REGISTER_DATE", "上传日期", 140, true, nullptr, true},
    {"GUID", "", 64, false, nullptr, true},
};

}  // namespace

Tfrm_velmoraEdit::Tfrm_velmoraEdit(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_velmoraEdit"));
  SetCaption(QStringLiteral("计重收费修改"));

  cds = new TClientDataSetEx(this);
  cds->setObjectName(QStringLiteral("cds"));
  // GUID alone identifies the row in an update or delete. The other columns are not compared, so a
  // row changed elsewhere since it was loaded is still found and written. The query must therefore
  // return GUID.
  cds->SetKeyFieldItems({QStringLiteral("GUID")});
  cds->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
  // Corrections and deletions only: new weighings are not entered here, and the grid below is
  // given the same two operations.
  cds->SetAllowedOperations(opUpdateEh | opDeleteEh);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QHBoxLayout *criteria = nullptr;
  Panel1 = NewCriteriaPanel(this, QStringLiteral("Panel1"), criteria, WorkPanel1);
  GroupBox1 = NewPeriodBox(Panel1, QStringLiteral("GroupBox1"), QStringLiteral("时间范围(31天以内)"),
                           DBDateTimeEditEh1, DBDateTimeEditEh2);
  criteria->addWidget(GroupBox1);
  DBLookupComboboxEh1 = NewSiteFilterBox(Panel1, QStringLiteral("DBLookupComboboxEh1"));
  DBLookupComboboxEh1->OnExit = [this](QObject *sender) { DBLookupComboboxEh1Exit(sender); };
  AddLabelled(Panel1, criteria, QStringLiteral("所属站点"), DBLookupComboboxEh1);
  cbb1 = NewDirectionBox(Panel1);
  AddLabelled(Panel1, criteria, QStringLiteral("登记类型"), cbb1);
  // Button1 and btSave are hidden from the operator; FormShow passes them to SetWorkObjects, and
  // their click handlers do the querying and saving.
  Button1 = NewHiddenButton(Panel1, QStringLiteral("Button1"), QStringLiteral("查询"));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  btSave = NewHiddenButton(Panel1, QStringLiteral("btSave"), QStringLiteral("保存"));
  connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(btSave); });
  criteria->addStretch(1);
  layout->addWidget(Panel1);

  DataView1 = new TDataView(this);
  DataView1->setObjectName(QStringLiteral("DataView1"));
  TDBGridEh *grid = DataView1->DataViewGrid;
  grid->SetAllowedOperations(TDBGridEhAllowedOperation::alopUpdateEh | TDBGridEhAllowedOperation::alopDeleteEh);
  AddRecordColumns(grid, kColumns);
  // The two values are stored in CENTER_SITE as they stand, and the direction filter in QueryText
  // compares against that same column.
  grid->ColumnByField(QStringLiteral("CENTER_SITE"))->SetPickList({QStringLiteral("进港"), QStringLiteral("出港")});
  grid->ColumnByField(kOwnerSite)->SetEllipsisButton(true);
  // The handler can refuse the move through `allow`, which is how an unknown owning site keeps the
  // operator in its cell.
  grid->OnColExit = [this](TDBGridEh *sender, bool &allow) { DataView1DataViewGridColExit(sender, allow); };
  DataView1->OnDSStateChange = [this](TDataSource *sender) { DataView1DSStateChange(sender); };
  DataView1->DS->SetDataSet(cds);
  layout->addWidget(DataView1, 1);

  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnShow = [this](QObject *sender) { FormShow(sender); };
  OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers shift) { FormKeyDown(sender, key, shift); };
}

void Tfrm_velmoraEdit::FormCreate(QObject *Sender) {
  Tfrm_BasicBoot::FormCreate(Sender);
  // Without a usable routine the fee is never recomputed: an absent routine must not be
  // called, and a window that cannot price can still correct weights.
  try {
    FCalcPrice = FeeRoutineAddress(GetGlobalValue(QStringLiteral("CalcPrice")));
  } catch (const Exception &) {
    // Zero stands for "no routine" from here on; RecomputeWeights tests for it before any call.
    FCalcPrice = 0;
  }
  SetTodayPeriod(DBDateTimeEditEh1, DBDateTimeEditEh2);

  // The form also opens without the global data module; the drop-down then simply has no list
  // behind it.
  TDataSource *sites = dm_GlobalData ? dm_GlobalData->ds_allSite : nullptr;
  TColumnDropDownEh dropDown;
  dropDown.ListSource = sites;
  // The key is the name and not the code, because OWNER_SITE holds site names. ResolveOwnerSite
  // brings typed input to the same form.
  dropDown.KeyField = QStringLiteral("SITE_NAME");
  dropDown.Columns = {{QStringLiteral("SITE_CODE"), QStringLiteral("网点编号"), 70},
                      {QStringLiteral("SITE_NAME"), QStringLiteral("网点名称"), 80}};
  DataView1->DataViewGrid->ColumnByField(kOwnerSite)->SetDropDown(dropDown);
  SetSiteList(DBLookupComboboxEh1);
  // A station writing evidence records each correction and deletion in the save's transaction.
  if (const TEvidenceSettings evidence = TEvidenceSettings::Load(StationFolder()); evidence.Enabled) {
    // Tells btSaveClick to ask for a reason. The settings are read once, when the form is created.
    FEvidence = true;
    // The handler below captures this shared pointer by value, so the writer lives as long as the
    // handler does. Station, site code and employee name are fixed at this moment.
    auto writer = std::make_shared<TEvidenceWriter>(evidence.StationId, GetGlobalValue(QStringLiteral("SiteCode")),
                                                    GetGlobalValue(QStringLiteral("employeeName")));
    // Runs within ApplyUpdates, so it sees the changes as they are about to be written and the
    // FReason set just before. The evidence joins the delta's Together list and so goes along with
    // the corrections it describes.
    cds->BeforeApply = [this, writer](TClientDataSet *ds, TDelta &delta) {
      delta.Together.push_back(writer->EvidenceFor(*ds->RemoteServer(), delta, {}, FReason));
    };
  }
}

void Tfrm_velmoraEdit::FormShow(QObject *) { SetWorkObjects(DataView1, cds, Button1, btSave); }

// The focus is usually on a cell editor inside the grid, not on the grid itself, so the loop
// climbs through the parents. A key pressed anywhere below a grid skips the inherited handling;
// elsewhere, such as in the filter boxes, the base form deals with it.
void Tfrm_velmoraEdit::FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) {
  // In the grid, Enter moves to the next cell.
  for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (qobject_cast<TDBGridEh *>(w)) return;
  Tfrm_BasicBoot::FormKeyDown(Sender, Key, Shift);
}

// Selects all columns, since the fee calculation also writes UNITPRICE, which the grid does not
// show. Both period bounds are included.
QString Tfrm_velmoraEdit::QueryText(const QString &start, const QString &end, const QString &ownerSite,
                                    const QString &direction, const QString &site) {
  QString sql = QStringLiteral("select /*+index(a,TAB_VELMORA_MANAGER_I1)*/ a.* from TAB_VELMORA_MANAGER a ");
  sql += QStringLiteral("where a.OPTTIME between to_date(") + QuotedStr(start) +
         QStringLiteral(",'yyyy-mm-dd hh24:mi:ss') and to_date(") + QuotedStr(end) +
         QStringLiteral(",'yyyy-mm-dd hh24:mi:ss')");
  // Empty filters are left out, whereas OPTSITE is tested in every query: with neither filter set,
  // the result is the period's records entered at `site`, whoever owns them.
  if (!ownerSite.isEmpty()) sql += QStringLiteral(" and a.OWNER_SITE=") + QuotedStr(ownerSite);
  if (!direction.isEmpty()) sql += QStringLiteral(" and a.CENTER_SITE=") + QuotedStr(direction);
  sql += QStringLiteral(" and a.OPTSITE=") + QuotedStr(site) +
         QStringLiteral(" order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE");
  return sql;
}

void Tfrm_velmoraEdit::Button1Click(QObject *) {
  TBusyCursor busy;
  // A true result ends the click before cds is closed, so the rows already loaded stay as they
  // are.
  if (CheckDateRange(DBDateTimeEditEh1->text(), DBDateTimeEditEh2->text(), 31, true)) return;
  cds->Close();
  cds->SetCommandText(QueryText(PeriodBound(DBDateTimeEditEh1), PeriodBound(DBDateTimeEditEh2), DBLookupComboboxEh1->Text(),
                                cbb1->currentText(), GetGlobalValue(QStringLiteral("site"))));
  cds->Open();
}

void Tfrm_velmoraEdit::DBLookupComboboxEh1Exit(QObject *) { ResolveLookupText(DBLookupComboboxEh1); }

void Tfrm_velmoraEdit::DataView1DataViewGridColExit(TDBGridEh *Sender, bool &Allow) {
  // Merely moving through rows must not recalculate anything; only a row in edit or insert state
  // is touched.
  if (!cds->Active() || (cds->State() != dsEdit && cds->State() != dsInsert)) return;
  const TColumnEh *column = Sender->SelectedColumn();
  if (!column) return;
  const QString field = column->FieldName();
  if (field == kRealWeight || field == kOrigWeight || field == kWeight) {
    RecomputeWeights(field);
  } else if (field == kOwnerSite && !ResolveOwnerSite()) {
    TMessageBoxService::Show(QStringLiteral("找不到填写的上一站点!"), Caption(), TMsgIcon::Warning);
    // Selects the owning site column again, and Allow = false then stops the move, so the bad
    // entry can be corrected on the spot.
    if (TColumnEh *owner = Sender->ColumnByField(kOwnerSite)) Sender->SetSelectedIndex(Sender->ColumnIndex(owner));
    Allow = false;
  }
}

// Brings net weight, fee and unit price into line after one of the three weight columns is left.
// For example, 1200 gross and 450 tare give 750 net; a fee of 30 then gives a unit price of 30 /
// 750 = 0.04.
void Tfrm_velmoraEdit::RecomputeWeights(const QString &columnLeft) {
  TField *weight = cds->FieldByName(kWeight);
  // A net weight typed by hand is kept when its own column is left. Leaving the gross or tare
  // column of a row in edit replaces it with the difference.
  if (columnLeft != kWeight)
    weight->SetAsFloat(cds->FieldByName(kRealWeight)->AsFloat() - cds->FieldByName(kOrigWeight)->AsFloat());
  const double net = weight->AsFloat();
  // Nothing is priced at zero or below, so fee and unit price keep their previous values. The test
  // also keeps the division further down away from zero.
  if (net <= 0) return;
  if (FCalcPrice == 0) {
    // An absent routine is never called; the operator must know the fee was not renewed.
    if (!FFeeMissingTold) {
      // Set before the message appears and not reset here, so the operator is told once per form
      // and not at each cell.
      FFeeMissingTold = true;
      TMessageBoxService::Show(QStringLiteral("详细：主程序没有提供计费函数，修改重量后计重费不会重新计算，请核对计重费。"),
                               Caption(), TMsgIcon::Warning, TMsgButtons::OK);
    }
    return;
  }
  // CallCalcPrice reads the net weight from the record, not from `net`, so WEIGHT has to be
  // written before this call.
  const double fee = CallCalcPrice();
  cds->FieldByName(QStringLiteral("WEIGHT_FEE"))->SetAsFloat(fee);
  // A fee of zero is stored, but the unit price then keeps the value it had.
  if (fee > 0) cds->FieldByName(QStringLiteral("UNITPRICE"))->SetAsFloat(fee / net);
}

// Prices the current record without changing it. The routine is given GBK text, so each string is
// converted first, and the locals keep those bytes alive while the routine works with pointers
// into them.
double Tfrm_velmoraEdit::CallCalcPrice() const {
  const QByteArray owner = GbkCodec::FromUnicode(cds->FieldByName(kOwnerSite)->AsString());
  const QByteArray direction = GbkCodec::FromUnicode(cds->FieldByName(QStringLiteral("CENTER_SITE"))->AsString());
  const QByteArray goods = GbkCodec::FromUnicode(QStringLiteral("物品"));
  const QByteArray truck = GbkCodec::FromUnicode(QStringLiteral("班车"));
  const QByteArray feeName = GbkCodec::FromUnicode(QStringLiteral("地磅费"));
  const QByteArray site = GbkCodec::FromUnicode(GetGlobalValue(QStringLiteral("site")));
  // FCalcPrice is only an address, so the compiler cannot check this list against the routine.
  // Order, number and kind of the arguments have to be kept exactly, including the direction,
  // which is passed twice.
  return CallFeeRoutine(FCalcPrice, {FeeText(owner.constData()), FeeText(direction.constData()),
                                     FeeText(direction.constData()), FeeText(goods.constData()),
                                     FeeFloat(cds->FieldByName(kWeight)->AsFloat()), FeeText(truck.constData()),
                                     FeeText(feeName.constData()), FeeZero8(), FeeText("1"), FeeFloat(1.0),
                                     FeeText(site.constData()), FeeInt32(0), FeeInt32(0)});
}

// Returns false both for an unknown site and when the site list is missing or closed; the caller
// shows the same warning and holds the cell in either case.
bool Tfrm_velmoraEdit::ResolveOwnerSite() {
  TClientDataSet *sites = dm_GlobalData ? dm_GlobalData->allSite : nullptr;
  if (!sites || !sites->Active()) return false;
  TField *owner = cds->FieldByName(kOwnerSite);
  const QString text = owner->AsString();
  // The code is tried first, so a text that is one site's code and another's name resolves to the
  // former. A negative row means not found.
  int row = sites->LocateRow(QStringLiteral("SITE_CODE"), text);
  if (row < 0) row = sites->LocateRow(QStringLiteral("SITE_NAME"), text);
  if (row < 0) return false;
  // Stores the name whichever way the site was found: a typed code is replaced by its site's name,
  // and a typed name is written back from the list.
  owner->SetAsString(sites->ValueAt(row, sites->FieldByName(QStringLiteral("SITE_NAME"))->Index()).toString());
  return true;
}

void Tfrm_velmoraEdit::DataView1DSStateChange(TDataSource *) {
  // The grid stays enabled while a row is being edited: corrections are made in it.
}

// Yields a trimmed, non-empty reason, or nullopt if the operator cancels. Input of blanks only is
// not accepted as an answer: the loop asks again with a prompt that says why.
std::optional<QString> Tfrm_velmoraEdit::AskReason() const {
  QString prompt = QStringLiteral("请输入修改原因：");
  for (;;) {
    const std::optional<QString> reason = TInputBoxService::Ask(prompt, Caption(), QString(), kReasonLength);
    if (!reason) return std::nullopt;
    if (const QString text = reason->trimmed(); !text.isEmpty()) return text;
    prompt = QStringLiteral("修改原因不能为空，请输入修改原因：");
  }
}

void Tfrm_velmoraEdit::btSaveClick(QObject *) {
  // Any answer other than Yes leaves before anything is posted or applied, so the edits remain in
  // cds.
  if (TMessageBoxService::Show(QStringLiteral("确定要保存此修改吗?"), QStringLiteral("提示"), TMsgIcon::Question,
                               TMsgButtons::YesNo) != TMsgResult::Yes)
    return;
  if (FEvidence) {
    // A row still being edited is a change too; with nothing to save nothing is asked.
    cds->CheckBrowseMode();
    // Evaluated after the open row has been posted, so an edit still in progress counts. With
    // nothing pending the question is skipped, but the apply and the success message still follow.
    if (cds->UpdatesPending()) {
      const std::optional<QString> reason = AskReason();
      if (!reason) return;  // cancelled: the changes stay pending, nothing is written
      FReason = *reason;
    }
  }
  // The reason belongs to this save only.
  const auto forget = qScopeGuard([this] { FReason.clear(); });
  // A refused apply throws with the log intact: the changes stay pending and the error goes
  // to the general error display instead of the success message.
  cds->ApplyUpdates(0);
  // Reached only if ApplyUpdates returned normally. The guard clears FReason on leaving the
  // function, by exception too, so a retry after a failure asks for the reason again.
  TMessageBoxService::Show(QStringLiteral("详细：数据保存成功!"), Caption(), TMsgIcon::Information);
}
