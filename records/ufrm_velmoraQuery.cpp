/*
 * Turns the criteria controls into one SELECT, keeps its rows in a read-only data set and lets the
 * other pages show that set's current row. FormCreate loads what later steps rely on: the period,
 * the site lists, the share settings for PictureUrl and the evidence setting for QueryText. The
 * picture and history pages are not told when the row changes: eventFilter catches the moment a
 * page is shown, and ts2Show or ts3Show reads the row then.
 */
#include "records/ufrm_velmoraQuery.h"

#include "common/SqlText.h"
#include "common/pas_Func.h"
#include "data/udm_Print.h"
#include "evidence/EvidenceTables.h"
#include "evidence/TEvidenceHistory.h"
#include "evidence/TEvidenceRecord.h"
#include "evidence/TEvidenceSettings.h"
#include "framework/frame_DataView.h"
#include "framework/frame_Panel.h"
#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/ini/TIniFile.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TImageView.h"
#include "platform/ui/TScreen.h"
#include "records/RecordColumns.h"
#include "records/RecordFilters.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QGroupBox>
#include <QPushButton>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

Tfrm_velmoraQuery *frm_velmoraQuery = nullptr;

// Both the alias of the sub-select in ManualMarkColumn and the field of the grid column added by
// FormCreate: the mark shows as long as the two agree.
const QString Tfrm_velmoraQuery::kManualMarkField = QStringLiteral("GROSS_MARK");

namespace {

// The date-time columns are wider than the layout's 100 pixels, which cut a full date and
// time short.
const TRecordColumn kColumns[] = {
    {"TRUCK_NUMBER", "班车牌号", 100, true, nullptr},
    {"OPTTIME", "录入日期", 140, true, nullptr},
    {"CENTER_SITE", "登记类型", 100, true, nullptr},
    {"OWNER_SITE", "所属站点", 100, true, nullptr},
    {"REAL_WEIGHT", "毛重(Kg)", 90, true, "总重量"},
    {"ORIG_WEIGHT", "车重(Kg)", 90, true, "总重量"},
    {"WEIGHT", "实重(kg)", 65, true, "总重量"},
    {"WEIGHT_FEE", "计重费", 65, true, "总金额"},
    {"TRUCK_PHONE", "联系电话", 80, false, nullptr},
    {"OPTSITE", "录入站点", 90, true, nullptr},
    {"OPTMAN", "录入人", 70, true, nullptr},
    {"REGISTER_DATE", "上传日期", 140, true, nullptr},
    {"TRUCK_MAN", "车主/押车员", 80, false, nullptr},
    {"PIC_PATH1", "图片1", 80, true, nullptr},
    {"PIC_PATH2", "图片2", 80, true, nullptr},
};

// "手工" where the latest weighed evidence of the row's key has its gross typed by hand, else
// NULL: the server looks the key up in the evidence's GUID index within the list's own query.
QString ManualMarkColumn() {
  // The newest evidence row is picked first and tested after: a gross typed by hand at 08:00 and
  // weighed from another source at 09:00 gives NULL. SEQ settles rows with the same SERVER_TIME.
  return QStringLiteral(
             "(select case when e.GROSS_SOURCE = %1 then '手工' end from %2 e where e.GUID = a.GUID and e.EVENT = %3 "
             "order by e.SERVER_TIME desc, e.SEQ desc limit 1) %4")
      .arg(QuotedStr(TEvidenceRecord::kManual), kEvidenceTable, QuotedStr(TEvidenceRecord::kWeighed),
           Tfrm_velmoraQuery::kManualMarkField);
}

// Keys that change the typed text; the others may resolve it first.
bool EditsText(int key) {
  // Qt gives printable keys codes below Key_Escape (0x01000000) and starts the special keys there.
  // The digit 5 (0x35) edits, Tab (0x01000001) does not; Backspace and Delete lie above the limit
  // and so are named.
  return key < Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

}  // namespace

Tfrm_velmoraQuery::Tfrm_velmoraQuery(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_velmoraQuery"));
  SetCaption(QStringLiteral("地磅称重查询"));

  cds = new TClientDataSetEx(this);
  cds->setObjectName(QStringLiteral("cds"));
  // THostMainForm checks both settings before its toolbar inserts or deletes, so it refuses this
  // set.
  cds->SetReadOnly(true);
  cds->SetAllowedOperations({});
  cdsSet = new TClientDataSetEx(this);
  cdsSet->setObjectName(QStringLiteral("cdsSet"));
  cdsSet->SetReadOnly(true);
  cdsSet->SetAllowedOperations({});

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  layout->addWidget(Panel1);
  auto *criteria = new QHBoxLayout(Panel1);
  criteria->setContentsMargins(8, 12, 8, 4);

  GroupBox1 = NewPeriodBox(Panel1, QStringLiteral("GroupBox1"), QStringLiteral("录入时间范围(31天以内)"),
                           DBDateTimeEditEh1, DBDateTimeEditEh2);
  criteria->addWidget(GroupBox1);

  DBLookupComboboxEh1 = NewSiteFilterBox(Panel1, QStringLiteral("DBLookupComboboxEh1"));
  DBLookupComboboxEh1->OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers shift) {
    DBLookupComboboxEh1KeyDown(sender, key, shift);
  };
  cbb1 = NewDirectionBox(Panel1);
  DBLookupComboboxEh2 = NewSiteFilterBox(Panel1, QStringLiteral("DBLookupComboboxEh2"));
  DBLookupComboboxEh2->OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers shift) {
    DBLookupComboboxEh2KeyDown(sender, key, shift);
  };
  AddLabel(Panel1, criteria, QStringLiteral("所属站点"));
  criteria->addWidget(DBLookupComboboxEh1);
  AddLabel(Panel1, criteria, QStringLiteral("登记类型"));
  criteria->addWidget(cbb1);
  AddLabel(Panel1, criteria, QStringLiteral("所属中心"));
  criteria->addWidget(DBLookupComboboxEh2);
  criteria->addStretch(1);

  btn1 = NewHiddenButton(Panel1, QStringLiteral("btn1"), QStringLiteral("查询"));
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(btn1); });

  // Outside the layout: it sits in the panel's top left corner and folds the panel.
  WorkPanel1 = new TWorkPanel(Panel1);
  WorkPanel1->move(0, 0);
  WorkPanel1->raise();

  pgc1 = new QTabWidget(this);
  pgc1->setObjectName(QStringLiteral("pgc1"));
  layout->addWidget(pgc1, 1);
  ts1 = new QWidget;
  ts1->setObjectName(QStringLiteral("ts1"));
  ts2 = new QWidget;
  ts2->setObjectName(QStringLiteral("ts2"));
  pgc1->addTab(ts1, QStringLiteral("查询结果"));
  pgc1->addTab(ts2, QStringLiteral("称重图片"));

  auto *listPage = new QVBoxLayout(ts1);
  listPage->setContentsMargins(0, 0, 0, 0);
  DataView1 = new TDataView(ts1);
  DataView1->setObjectName(QStringLiteral("DataView1"));
  listPage->addWidget(DataView1);
  // Under the list it prints, so the criteria panel and the picture page keep their sizes.
  auto *printBar = new QHBoxLayout;
  printBar->setContentsMargins(2, 2, 2, 2);
  btnPrint = new QPushButton(QStringLiteral("打印"), ts1);
  btnPrint->setObjectName(QStringLiteral("btnPrint"));
  btnPrint->setAutoDefault(false);
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(btnPrint); });
  printBar->addStretch(1);
  printBar->addWidget(btnPrint);
  listPage->addLayout(printBar);
  TDBGridEh *grid = DataView1->DataViewGrid;
  grid->SetReadOnly(true);
  AddRecordColumns(grid, kColumns);
  DataView1->DS->SetDataSet(cds);
  grid->OnDblClick = [this](TDBGridEh *sender) { DataView1DataViewGridDblClick(sender); };

  // The panels are placed by ts2Resize, not by a layout; each view fills its panel.
  pnl1 = new QWidget(ts2);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl2 = new QWidget(ts2);
  pnl2->setObjectName(QStringLiteral("pnl2"));
  wb1 = new TImageView(pnl1);
  wb1->setObjectName(QStringLiteral("wb1"));
  wb2 = new TImageView(pnl2);
  wb2->setObjectName(QStringLiteral("wb2"));
  for (QWidget *panel : {pnl1, pnl2}) {
    auto *fill = new QVBoxLayout(panel);
    fill->setContentsMargins(1, 1, 1, 1);
    fill->addWidget(panel == pnl1 ? static_cast<QWidget *>(wb1) : wb2);
  }
  lblNoPicture = new QLabel(QStringLiteral("此记录没有图片"), ts2);
  lblNoPicture->setObjectName(QStringLiteral("lblNoPicture"));
  lblNoPicture->setAlignment(Qt::AlignCenter);
  lblNoPicture->hide();
  ts2->installEventFilter(this);

  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnShow = [this](QObject *sender) { FormShow(sender); };
}

// Runs before the page handles its own event, and leaves to the base class whether the event goes
// on to the page. ts3 stays null where FormCreate found evidence switched off.
bool Tfrm_velmoraQuery::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ts2 && event->type() == QEvent::Resize) ts2Resize(ts2);
  if (watched == ts2 && event->type() == QEvent::Show) ts2Show(ts2);
  if (ts3 && watched == ts3 && event->type() == QEvent::Show) ts3Show(ts3);
  return Tfrm_BasicBoot::eventFilter(watched, event);
}

void Tfrm_velmoraQuery::AddHistoryPage() {
  ts3 = new QWidget;
  ts3->setObjectName(QStringLiteral("ts3"));
  pgc1->addTab(ts3, QStringLiteral("称重历史"));
  auto *page = new QVBoxLayout(ts3);
  page->setContentsMargins(2, 2, 2, 2);
  lblHistory = new QLabel(ts3);
  lblHistory->setObjectName(QStringLiteral("lblHistory"));
  page->addWidget(lblHistory);
  grdHistory = new QTableWidget(0, int(TEvidenceHistory::Titles().size()), ts3);
  grdHistory->setObjectName(QStringLiteral("grdHistory"));
  grdHistory->setHorizontalHeaderLabels(TEvidenceHistory::Titles());
  grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdHistory->setWordWrap(true);
  grdHistory->verticalHeader()->hide();
  const int widths[] = {140, 50, 70, 160, 140, 300, 100, 200, 240, 180, 240};
  // Bounded by both counts: with a twelfth title the last column keeps its default width, and with
  // ten titles the eleventh width goes unused.
  for (int c = 0; c < grdHistory->columnCount() && c < int(std::size(widths)); ++c) grdHistory->setColumnWidth(c, widths[c]);
  page->addWidget(grdHistory, 1);
  ts3->installEventFilter(this);
}

void Tfrm_velmoraQuery::FormCreate(QObject *Sender) {
  Tfrm_BasicBoot::FormCreate(Sender);
  SetTodayPeriod(DBDateTimeEditEh1, DBDateTimeEditEh2);
  SetSiteList(DBLookupComboboxEh1);
  SetSiteList(DBLookupComboboxEh2);
  // Read once, when the window is created. PictureUrl looks addresses up in this copy, so a share
  // setting changed on the server is seen by the next window opened.
  cdsSet->Close();
  cdsSet->SetCommandText(QStringLiteral("Select * from tab_share_set "));
  cdsSet->Open();
  pgc1->setCurrentWidget(ts1);
  // Settled before the first query, because QueryText asks for the mark only when FEvidence is
  // set. The grid column, the sub-select and the history page thus come together or not at all.
  if (TEvidenceSettings::Load(StationFolder()).Enabled) {
    FEvidence = true;
    // Beside the gross it qualifies.
    TDBGridEh *grid = DataView1->DataViewGrid;
    TColumnEh *mark = grid->AddColumn(kManualMarkField, QStringLiteral("毛重来源"), 60);
    // AddColumn is followed by a move: REAL_WEIGHT is the fifth entry of kColumns, so the mark
    // becomes the sixth column and ORIG_WEIGHT shifts one to the right.
    mark->SetIndex(grid->ColumnIndex(grid->ColumnByField(QStringLiteral("REAL_WEIGHT"))) + 1);
    AddHistoryPage();
  }
  // A picture server that never stops sending must not fill the station's memory or hold a
  // view for ever: [Query] PictureMaxSize (MB) and PictureTimeout (seconds) bound a download.
  const TIniFile ini(StationPath(QStringLiteral("velmora.ini")));
  const int megabytes = ini.ReadInteger(QStringLiteral("Query"), QStringLiteral("PictureMaxSize"), 0);
  const int seconds = ini.ReadInteger(QStringLiteral("Query"), QStringLiteral("PictureTimeout"), 0);
  for (TImageView *view : {wb1, wb2}) {
    // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int holds. A
    // missing or zero entry leaves the view's own limit alone.
    if (megabytes > 0) view->SetMaxBytes(qint64(megabytes) * 1024 * 1024);
    if (seconds > 0) view->SetTotalTimeout(seconds * 1000);
  }
}

void Tfrm_velmoraQuery::FormShow(QObject *) { SetWorkObjects(DataView1, cds, btn1, nullptr); }

QString Tfrm_velmoraQuery::QueryText(const QString &site) const {
  // %3 is either empty, leaving a plain a.*, or a comma and the mark's sub-select. One arg call
  // fills the three places in a single pass, so a percent sign inside an inserted text is not
  // taken for another place.
  QString sql = QStringLiteral(
                    "Select /*+index (a, TAB_VELMORA_MANAGER_I1)*/ a.*%3 from TAB_VELMORA_MANAGER a where "
                    "a.OPTTIME between to_date(%1,'yyyy-mm-dd hh24:mi:ss') and "
                    "to_date(%2,'yyyy-mm-dd hh24:mi:ss') ")
                    .arg(QuotedStr(PeriodBound(DBDateTimeEditEh1)), QuotedStr(PeriodBound(DBDateTimeEditEh2)),
                         FEvidence ? QStringLiteral(", ") + ManualMarkColumn() : QString());
  // The brackets matter: "and" binds tighter than "or", so without them rows entered at the site
  // would come back from outside the period too. Both %1 take the same site.
  sql += QStringLiteral(" and (a.OWNER_SITE=%1 or a.OPTSITE=%1 )").arg(QuotedStr(site));
  // The choices narrow the site condition and do not replace it. For a user of site A, choosing
  // owning site B leaves the weighings of B that were entered at A.
  if (!DBLookupComboboxEh1->Text().isEmpty())
    sql += QStringLiteral(" and a.OWNER_SITE=") + QuotedStr(DBLookupComboboxEh1->Text());
  if (!cbb1->currentText().isEmpty()) sql += QStringLiteral(" and a.CENTER_SITE=") + QuotedStr(cbb1->currentText());
  if (!DBLookupComboboxEh2->Text().isEmpty())
    sql += QStringLiteral(" and a.OPTSITE=") + QuotedStr(DBLookupComboboxEh2->Text());
  sql += QStringLiteral(" order by a.OPTTIME,a.CENTER_SITE,a.OWNER_SITE");
  return sql;
}

void Tfrm_velmoraQuery::btnPrintClick(QObject *) {
  // Prints the rows already fetched: criteria changed since the last query have no effect until it
  // is run again. Without the print module the click does nothing.
  if (dm_Print) dm_Print->PrintReport(cds, QStringLiteral("VelmoraQuery.frf"));
}

void Tfrm_velmoraQuery::btn1Click(QObject *) {
  const QString sql = QueryText(GetGlobalValue(QStringLiteral("site")));
  TBusyCursor busy;
  cds->Close();
  cds->SetCommandText(sql);
  cds->Open();
  // Besides showing the result, this leaves the picture or history page, so that opening it again
  // brings a new show event and the new current row is read.
  pgc1->setCurrentWidget(ts1);
}

void Tfrm_velmoraQuery::DBLookupComboboxEh1KeyDown(QObject *, int &Key, Qt::KeyboardModifiers) {
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) ResolveLookupText(DBLookupComboboxEh1);
}

// Every key but those that edit the text resolves what was typed before it takes effect;
// resolving before a typed character would clear a site code after its first digit.
void Tfrm_velmoraQuery::DBLookupComboboxEh2KeyDown(QObject *, int &Key, Qt::KeyboardModifiers) {
  if (!EditsText(Key)) ResolveLookupText(DBLookupComboboxEh2);
}

void Tfrm_velmoraQuery::DataView1DataViewGridDblClick(QObject *) {
  if (cds->Active() && !cds->IsEmpty()) pgc1->setCurrentWidget(ts2);
}

void Tfrm_velmoraQuery::ts2Resize(QObject *) {
  const int height = ts2->height();
  int left = 0;
  // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
  // whole page is not on screen, and a resize then would give pnl2 the full width.
  if (!pnl1->isHidden()) {
    // With both pictures on a page 1002 wide, pnl1 gets 500 and pnl2 the remaining 502 from x =
    // 500. With pnl1 hidden, left stays 0 and pnl2 fills the page.
    left = (ts2->width() - 2) / 2;
    pnl1->setGeometry(0, 0, left, height);
  }
  pnl2->setGeometry(left, 0, ts2->width() - left, height);
}

void Tfrm_velmoraQuery::ts2Show(QObject *) {
  if (!cds->Active() || cds->IsEmpty()) {
    pnl1->hide();
    pnl2->hide();
    lblNoPicture->hide();
    FShownPictureKey.clear();
    return;
  }
  const QString key = cds->FieldByName(QStringLiteral("GUID"))->AsString();
  // Coming back to the page on the same weighing keeps the pictures it holds and starts no new
  // download. An empty list clears the key, so the next record is loaded whichever it is.
  if (key == FShownPictureKey) return;
  const QString path1 = cds->FieldByName(QStringLiteral("PIC_PATH1"))->AsString();
  const QString path2 = cds->FieldByName(QStringLiteral("PIC_PATH2"))->AsString();
  pnl1->setVisible(!path1.isEmpty());
  pnl2->setVisible(!path2.isEmpty());
  // Rather than an empty page, where the operator's console is on.
  const bool console = TIniFile(StationPath(QStringLiteral("velmora.ini")))
                           .ReadInteger(QStringLiteral("Console"), QStringLiteral("Extended"), 0) == 1;
  lblNoPicture->setVisible(console && path1.isEmpty() && path2.isEmpty());
  lblNoPicture->setGeometry(ts2->rect());
  // Must follow the setVisible calls, since the split depends on whether pnl1 is hidden.
  ts2Resize(ts2);
  FShownPictureKey = key;
  // A view without a path keeps its former picture, which is not seen because its panel was hidden
  // above.
  if (!path1.isEmpty()) wb1->Navigate(PictureUrl(path1));
  if (!path2.isEmpty()) wb2->Navigate(PictureUrl(path2));
}

void Tfrm_velmoraQuery::ts3Show(QObject *) {
  // Read each time it is shown: a correction saved meanwhile belongs in it.
  grdHistory->setRowCount(0);
  lblHistory->clear();
  if (!cds->Active() || cds->IsEmpty() || !cds->RemoteServer()) return;
  const QString key = cds->FieldByName(QStringLiteral("GUID"))->AsString();
  std::vector<TEvidenceRecord> history;
  // A failed read is told on the page itself, so it neither reaches the application's error
  // display nor disturbs the list.
  try {
    history = TEvidenceHistory::Read(*cds->RemoteServer(), key);
  } catch (const Exception &e) {
    lblHistory->setText(QStringLiteral("无法读取审计记录：") + e.Message());
    return;
  }
  lblHistory->setText(history.empty() ? TEvidenceHistory::NoneText(key)
                                      : QStringLiteral("称重记录 %1 的审计记录：%2 条").arg(key).arg(history.size()));
  grdHistory->setRowCount(int(history.size()));
  for (int row = 0; row < int(history.size()); ++row) {
    // Cells are filled by position, so Texts must keep the order of the headings from Titles.
    const QStringList texts = TEvidenceHistory::Texts(history[size_t(row)]);
    for (int column = 0; column < int(texts.size()); ++column)
      grdHistory->setItem(row, column, new QTableWidgetItem(texts[column]));
  }
  grdHistory->resizeRowsToContents();
}

// The part before the first backslash picks the setting: "3\img\a.jpg" looks up PIC_VISIT_URL3 and
// appends "img/a.jpg", while "0\img\a.jpg" uses PIC_VISIT_URL without a suffix. A path with no
// backslash also uses the plain setting and is appended whole.
QString Tfrm_velmoraQuery::PictureUrl(const QString &PicPath) const {
  const qsizetype slash = PicPath.indexOf(QLatin1Char('\\'));
  const QString computer = slash > 0 ? PicPath.left(slash) : QString();
  QString setting = QStringLiteral("PIC_VISIT_URL");
  if (computer != QLatin1String("0")) setting += computer;
  QString base = setting;  // a missing setting leaves its name in the address
  const int row = cdsSet->LocateRow(QStringLiteral("SHARE_NAME"), setting);
  // The value is joined to the path with nothing between them, so SHARE_VALUE has to bring its own
  // closing slash.
  if (row >= 0) base = cdsSet->ValueAt(row, cdsSet->FieldByName(QStringLiteral("SHARE_VALUE"))->Index()).toString();
  const QString rest = slash >= 0 ? PicPath.mid(slash + 1) : PicPath;
  return QString(base + rest).replace(QLatin1Char('\\'), QLatin1Char('/'));
}
