/*
 * Builds a two-page report over TAB_VELMORA_MANAGER in which one WHERE clause feeds both pages.
 * btn1Click turns the filter boxes into FCondition, and SummaryText wraps that in a grouped query
 * for cdsData. Switching to ts2, by double click or by its tab, runs ts2Show, which joins the
 * stored condition with the OWNER_SITE of the current summary row and loads cdsDetail. The detail
 * therefore needs an open summary with rows in it, and FDetailKey spares a reload while its query
 * text is unchanged. Both data sets are for display only.
 */
#include "records/ufrm_WeigthRPT.h"

#include "common/SqlText.h"
#include "common/pas_Func.h"
#include "data/udm_Print.h"
#include "framework/frame_DataView.h"
#include "framework/frame_Panel.h"
#include "host/HostGlobals.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TScreen.h"
#include "records/RecordColumns.h"
#include "records/RecordFilters.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

Tfrm_WeigthRPT *frm_WeigthRPT = nullptr;

namespace {

// The field names have to match what SummaryText selects. The ElecWeight sum in that query has no
// column here.
const TRecordColumn kSummaryColumns[] = {
    {"OWNER_SITE", "所属站点", 100, true, nullptr, false, Qt::AlignCenter},
    {"REAL_WEIGHT", "毛重(KG)", 80, true, "合计", false, Qt::AlignCenter},
    {"ORIG_WEIGHT", "车重(KG)", 80, true, "合计", false, Qt::AlignCenter},
    {"WEIGHT", "净重(KG)", 80, true, "合计", false, Qt::AlignCenter},
    {"weight_fee", "计重费", 80, false, "合计"},
};

// The time column is wider than the layout's 80 pixels, which cut a full date and time short.
const TRecordColumn kDetailColumns[] = {
    {"SiteName", "所属网点", 100},          {"CenterName", "登记类型", 100},
    {"bill_code", "运单编号", 80},          {"opttime", "操作时间", 140},
    {"real_weight", "毛重(KG)", 80, true, "合计"}, {"orig_weight", "车重(KG)", 80, true, "合计"},
    {"weight", "净重(KG)", 80, true, "合计"},      {"weight_fee", "计重费", 80, true, "合计"},
};

// Fills one tab page with a read-only grid. The page is the parent of the layout and the view, so
// Qt deletes them with it; the data set is only bound here and keeps its own owner.
TDataView *NewGridView(QWidget *page, const char *name, TClientDataSetEx *dataSet,
                       std::span<const TRecordColumn> columns) {
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *view = new TDataView(page);
  view->setObjectName(QLatin1String(name));
  TDBGridEh *grid = view->DataViewGrid;
  grid->SetReadOnly(true);
  AddRecordColumns(grid, columns);
  view->DS->SetDataSet(dataSet);
  layout->addWidget(view);
  return view;
}

// The empty set of allowed operations goes with the read-only flag: rows are neither edited,
// inserted nor deleted through these sets.
TClientDataSetEx *NewReadOnlyDataSet(QObject *owner, const char *name) {
  auto *dataSet = new TClientDataSetEx(owner);
  dataSet->setObjectName(QLatin1String(name));
  dataSet->SetReadOnly(true);
  dataSet->SetAllowedOperations({});
  return dataSet;
}

}  // namespace

Tfrm_WeigthRPT::Tfrm_WeigthRPT(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_WeigthRPT"));
  SetCaption(QStringLiteral("地磅称重统计报表"));

  // Both sets must exist before the grids, because NewGridView binds them as soon as it is called.
  cdsData = NewReadOnlyDataSet(this, "cdsData");
  cdsDetail = NewReadOnlyDataSet(this, "cdsDetail");

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QHBoxLayout *criteria = nullptr;
  // The call hands back `criteria` and WorkPanel1 through its arguments, so it has to come before
  // the lines that add to the one or configure the other.
  pnl1 = NewCriteriaPanel(this, QStringLiteral("pnl1"), criteria, WorkPanel1);
  // It takes the focus from a lookup box before a query (see btn1Click).
  WorkPanel1->setFocusPolicy(Qt::ClickFocus);
  grp1 = NewPeriodBox(pnl1, QStringLiteral("grp1"), QStringLiteral("录入时间范围(31天以内)"), DBDateTimeEditEh1,
                      DBDateTimeEditEh2);
  criteria->addWidget(grp1);
  DBLookupComboboxEh1 = NewSiteFilterBox(pnl1, QStringLiteral("DBLookupComboboxEh1"));
  DBLookupComboboxEh1->OnExit = [this](QObject *sender) { DBLookupComboboxEh1Exit(sender); };
  AddLabelled(pnl1, criteria, QStringLiteral("所属网点"), DBLookupComboboxEh1);
  cbb1 = NewDirectionBox(pnl1);
  AddLabelled(pnl1, criteria, QStringLiteral("登记类型"), cbb1);
  DBLookupComboboxEh2 = NewSiteFilterBox(pnl1, QStringLiteral("DBLookupComboboxEh2"));
  DBLookupComboboxEh2->OnExit = [this](QObject *sender) { DBLookupComboboxEh2Exit(sender); };
  AddLabelled(pnl1, criteria, QStringLiteral("所属中心"), DBLookupComboboxEh2);
  btn1 = NewHiddenButton(pnl1, QStringLiteral("btn1"), QStringLiteral("查询"));
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(btn1); });
  btnPrint = new QPushButton(QStringLiteral("打印"), pnl1);
  btnPrint->setObjectName(QStringLiteral("btnPrint"));
  btnPrint->setAutoDefault(false);
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(btnPrint); });
  criteria->addWidget(btnPrint);
  criteria->addStretch(1);
  layout->addWidget(pnl1);

  pgc1 = new QTabWidget(this);
  pgc1->setObjectName(QStringLiteral("pgc1"));
  ts1 = new QWidget();
  ts1->setObjectName(QStringLiteral("ts1"));
  ts2 = new QWidget();
  ts2->setObjectName(QStringLiteral("ts2"));
  pgc1->addTab(ts1, QStringLiteral("汇总数据"));
  pgc1->addTab(ts2, QStringLiteral("明细数据"));
  dtvw1 = NewGridView(ts1, "dtvw1", cdsData, kSummaryColumns);
  dtvw2 = NewGridView(ts2, "dtvw2", cdsDetail, kDetailColumns);
  dtvw1->DataViewGrid->OnDblClick = [this](TDBGridEh *sender) { dtvw1DataViewGridDblClick(sender); };
  // Qt emits this signal only when the current page really changes, so it covers the tab click and
  // the double click alike, while a click on the tab already shown loads nothing.
  connect(pgc1, &QTabWidget::currentChanged, this, [this](int index) {
    if (pgc1->widget(index) == ts2) ts2Show(ts2);
  });
  layout->addWidget(pgc1, 1);

  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnShow = [this](QObject *sender) { FormShow(sender); };
}

void Tfrm_WeigthRPT::FormCreate(QObject *Sender) {
  Tfrm_BasicBoot::FormCreate(Sender);
  SetTodayPeriod(DBDateTimeEditEh1, DBDateTimeEditEh2);
  SetSiteList(DBLookupComboboxEh1);
  SetSiteList(DBLookupComboboxEh2);
  pgc1->setCurrentWidget(ts1);
}

void Tfrm_WeigthRPT::FormShow(QObject *) {
  // The work objects follow the page that is current when the form is shown. Both pages share btn1
  // as their query button, and no save button is passed because nothing here can be saved.
  if (pgc1->currentWidget() == ts2)
    SetWorkObjects(dtvw2, cdsDetail, btn1, nullptr);
  else
    SetWorkObjects(dtvw1, cdsData, btn1, nullptr);
}

// Builds the text that SummaryText and DetailText both append to their FROM part, so the table has
// to carry the alias `a` in each of them. BETWEEN includes both bounds.
QString Tfrm_WeigthRPT::ConditionText(const QString &start, const QString &end, const QString &site,
                                      const QString &ownerSite, const QString &direction, const QString &center) {
  QString condition = QStringLiteral(" where a.opttime between to_date( ") + QuotedStr(start) +
                      QStringLiteral(",'yyyy-mm-dd hh24:mi:ss') and to_date(") + QuotedStr(end) +
                      QStringLiteral(",'yyyy-mm-dd hh24:mi:ss') ");
  // Rows are limited to the host's site, as owner or as OPTSITE, whatever the other filters say.
  // The brackets matter: AND binds tighter than OR in SQL, so without them the second half would
  // escape the period and the filters that follow.
  condition += QStringLiteral(" and (a.OWNER_SITE=") + QuotedStr(site) + QStringLiteral(" or a.OPTSITE=") +
               QuotedStr(site) + QStringLiteral(" )");
  // With only a direction of 进港 chosen, the three tests add just a condition on CENTER_SITE equal
  // to 进港; the empty owning site and centre leave the clause as it was.
  if (!ownerSite.isEmpty()) condition += QStringLiteral(" and a.owner_site =") + QuotedStr(ownerSite);
  if (!direction.isEmpty()) condition += QStringLiteral(" and a.CENTER_SITE=") + QuotedStr(direction);
  if (!center.isEmpty()) condition += QStringLiteral(" and a.OPTSITE=") + QuotedStr(center);
  return condition;
}

QString Tfrm_WeigthRPT::SummaryText(const QString &condition) {
  // A missing weight or fee counts as 0 in the inner query, so a group made up of such rows sums
  // to 0 instead of NULL. ElecWeight is the constant 0 there, and so is its sum.
  const QString inner =
      QStringLiteral("select /*+index (a,TAB_VELMORA_MANAGER_I1)*/ a.OWNER_SITE, nvl(ORIG_WEIGHT,0) as ORIG_WEIGHT, "
                     "nvl(REAL_WEIGHT,0) as REAL_WEIGHT,  nvl(WEIGHT,0) as WEIGHT, nvl(weight_fee,0) as weight_fee, "
                     "0 as ElecWeight  from Tab_Velmora_Manager a ") +
      condition;
  // GROUP BY gathers the rows without an owning site into one group of their own, which is the
  // case DetailText treats separately. The inner text is inserted by a single arg call, so a
  // percent sign inside a filter value is not taken for another placeholder.
  return QStringLiteral(" select c.OWNER_SITE,Sum(c.ORIG_WEIGHT) as ORIG_WEIGHT,  SUM(c.REAL_WEIGHT) as REAL_WEIGHT, "
                        "SUM(WEIGHT) as WEIGHT,SUM(c.ElecWeight)  as ElecWeight, sum(weight_fee) as weight_fee  "
                        "from (%1 ) c group by  c.OWNER_SITE ")
      .arg(inner);
}

// The owner test is appended with "and", so `condition` must already contain its WHERE. The
// aliases CenterName and SiteName are the names kDetailColumns binds to, and opttime arrives as
// formatted text, not as a date.
QString Tfrm_WeigthRPT::DetailText(const QString &condition, const QVariant &ownerSite) {
  // A group without an owning site would otherwise drill into nothing: "= NULL" holds for
  // no row.
  const QString owner = ownerSite.isNull() ? QStringLiteral(" and a.OWNER_SITE is null")
                                           : QStringLiteral(" and a.OWNER_SITE=") + QuotedStr(ownerSite.toString());
  return QStringLiteral("select /*+index (a,TAB_VELMORA_MANAGER_I1)*/ a.center_site as CenterName,  '' as "
                        "bill_code, a.owner_site as SiteName, to_char(a.opttime, 'YYYY-MM-DD hh24:mi:ss') as "
                        "opttime,  a.weight,a.orig_weight,a.real_weight,a.weight_fee from  tab_velmora_manager a ") +
         condition + owner;
}

void Tfrm_WeigthRPT::btnPrintClick(QObject *) {
  // Without the print module the button does nothing.
  if (!dm_Print) return;
  if (pgc1->currentWidget() == ts2) dm_Print->PrintReport(cdsDetail, QStringLiteral("VelmoraStatDetail.frf"));
  else dm_Print->PrintReport(cdsData, QStringLiteral("VelmoraStat.frf"));
}

void Tfrm_WeigthRPT::btn1Click(QObject *) {
  // A lookup box being typed into resolves its text on leaving, before it is read.
  WorkPanel1->setFocus(Qt::OtherFocusReason);
  // The condition is kept in a member so that a later drill-down uses the filters of the summary
  // on screen, even if the boxes have been changed since.
  FCondition = ConditionText(PeriodBound(DBDateTimeEditEh1), PeriodBound(DBDateTimeEditEh2),
                             GetGlobalValue(QStringLiteral("site")), DBLookupComboboxEh1->Text(), cbb1->currentText(),
                             DBLookupComboboxEh2->Text());
  TBusyCursor busy;
  cdsData->Close();
  cdsData->SetCommandText(SummaryText(FCondition));
  cdsData->Open();
  // Going back to the summary means the next visit to ts2 is a real page change, which is what
  // makes ts2Show run for the newly chosen row.
  pgc1->setCurrentWidget(ts1);
}

void Tfrm_WeigthRPT::DBLookupComboboxEh1Exit(QObject *) { ResolveLookupText(DBLookupComboboxEh1); }

void Tfrm_WeigthRPT::DBLookupComboboxEh2Exit(QObject *) { ResolveLookupText(DBLookupComboboxEh2); }

// Only switches the page; the loading happens in ts2Show through the tab signal. An unopened or
// empty summary has no row to drill into, so the double click is ignored.
void Tfrm_WeigthRPT::dtvw1DataViewGridDblClick(QObject *) {
  if (cdsData->Active() && !cdsData->IsEmpty()) pgc1->setCurrentWidget(ts2);
}

void Tfrm_WeigthRPT::ts2Show(QObject *) {
  // With no summary row, details of an earlier query must not stay on screen. Clearing the key as
  // well makes the next drill-down load again, even for the site shown before.
  if (!cdsData->Active() || cdsData->IsEmpty()) {
    cdsDetail->Close();
    FDetailKey.clear();
    return;
  }
  // The detail's query names the site and the condition: it is the key, with no ambiguity
  // between an empty and a missing owning site.
  const QString key = DetailText(FCondition, cdsData->FieldByName(QStringLiteral("OWNER_SITE"))->AsVariant());
  // Opening site A, going back and opening A again runs no second query, while choosing site B
  // gives another text and does.
  if (key == FDetailKey) return;
  TBusyCursor busy;
  cdsDetail->Close();
  cdsDetail->SetCommandText(key);
  cdsDetail->Open();
  // Set only once Open has returned, so a load that threw is not remembered as done for this row.
  FDetailKey = key;
}
