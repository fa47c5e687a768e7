/*
 * Shows the truck weight table in a read-only grid. The constructor builds the data set, the view
 * and its columns and hooks up the two form events; FormCreate then loads the rows, and FormShow
 * hands the view and data set to the base window.
 */
#include "records/ufrm_Scaffold.h"

#include "framework/frame_DataView.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"


namespace {

struct TColumnDef {
  const char *Field;
  const char *Title;  // UTF-8
  int Width;
};

const TColumnDef kTruckColumns[] = {
    {"TRUCK_NUMBER", "班车牌号", 80}, {"OWNER_CENTER", "所属中心", 100}, {"OWNER_SITE", "所属网点", 80},
    {"TRUCK_NAME", "班车名称", 80}, {"ORIG_WEIGHT", "班车重量(Kg)", 100},
};


// The array's length is deduced from the argument, so a row added to the column table needs no
// count changed.
template <size_t N>
void AddColumns(TDBGridEh *grid, const TColumnDef (&columns)[N]) {
  for (const TColumnDef &c : columns)
    grid->AddColumn(QString::fromLatin1(c.Field), QString::fromUtf8(c.Title), c.Width);
}

}  // namespace

Tfrm_Scaffold::Tfrm_Scaffold(QObject *owner, const QString &name, const QString &caption, TRows rows)
    : Tfrm_BasicBoot(owner), FRows(rows) {
  setObjectName(name);
  SetCaption(caption);

  cdsMain = new TClientDataSetEx(this);
  cdsMain->setObjectName(QStringLiteral("cdsMain"));
  cdsMain->SetReadOnly(true);
  // An empty set permits no operation on the rows, in addition to the read-only flag.
  cdsMain->SetAllowedOperations({});

  DataView1 = new TDataView(this);  // fills the window
  DataView1->setObjectName(QStringLiteral("DataView1"));
  TDBGridEh *grid = DataView1->DataViewGrid;
  grid->SetReadOnly(true);
  AddColumns(grid, kTruckColumns);
  DataView1->DS->SetDataSet(cdsMain);

  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnShow = [this](QObject *sender) { FormShow(sender); };
}

QString Tfrm_Scaffold::CommandTextFor(TRows) {
  return QStringLiteral("select a.* from TAB_TRUCK_WEIGHT a order by a.TRUCK_NUMBER");
}

void Tfrm_Scaffold::FormCreate(QObject *Sender) {
  Tfrm_BasicBoot::FormCreate(Sender);
  // The command text has to be in place before Open, which runs it.
  cdsMain->SetCommandText(CommandTextFor(FRows));
  cdsMain->Open();
}

void Tfrm_Scaffold::FormShow(QObject *) { SetWorkObjects(DataView1, cdsMain, nullptr, nullptr); }
