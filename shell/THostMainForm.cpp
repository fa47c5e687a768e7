/*
 * Runs the shell's main window, which opens plug-in windows through one exec function and works on
 * them through Qt properties, without knowing their classes. A menu entry leads to Exec; the new
 * window then announces itself with child messages, which event passes to ChildCreated,
 * ChildActivated and ChildClosing. FWindows holds the announced windows that the toolbar and the
 * window list accept, and FOpened those that were really shown. SetExec has to be called before a
 * window can be opened.
 */
#include "shell/THostMainForm.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TRemoteServer.h"
#include "platform/ui/TChildMessage.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"
#include "shell/THostApplication.h"
#include "shell/THostTariff.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <utility>

THostMainForm::THostMainForm(const TStationSettings &settings, TRemoteServer *server, QWidget *parent)
    : QMainWindow(parent), FSettings(settings), FServer(server) {
  setObjectName(QStringLiteral("frm_Main"));
  setWindowTitle(QStringLiteral("Velmora 地磅"));
  resize(1024, 700);

  FMdiArea = new QMdiArea(this);
  FMdiArea->setObjectName(QStringLiteral("MdiArea"));
  setCentralWidget(FMdiArea);

  FWindowList = new QListWidget(this);
  FWindowList->setObjectName(QStringLiteral("lstWindows"));
  auto *dock = new QDockWidget(QStringLiteral("窗口列表"), this);
  dock->setObjectName(QStringLiteral("dockWindows"));
  dock->setWidget(FWindowList);
  dock->setFeatures(QDockWidget::DockWidgetClosable);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  // Narrow: the captions are short, and a 1024-pixel screen needs the room for the windows.
  resizeDocks({dock}, {140}, Qt::Horizontal);
  FWindowList->setMinimumWidth(100);
  connect(FWindowList, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
    auto *window = reinterpret_cast<QWidget *>(item->data(Qt::UserRole).value<quintptr>());
    // The item holds a bare address that may outlive its window. It is compared with the live
    // windows first and not followed, so an item for a window already gone does nothing.
    if (!Windows().contains(window)) return;
    for (QMdiSubWindow *sub : FMdiArea->subWindowList())
      if (sub->widget() == window) FMdiArea->setActiveSubWindow(sub);
  });

  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("lblStatus"));
  statusBar()->addWidget(FStatus, 1);
  FStationState = new QLabel(this);
  FStationState->setObjectName(QStringLiteral("lblStation"));
  statusBar()->addPermanentWidget(FStationState);

  BuildGlobalValues();
  LoadSiteList();
  // Comes after the dock and the MDI area are made: BuildMenus connects to the area and finds the
  // dock by name, and without the dock its menu entry would be left out.
  BuildMenus();
}

THostMainForm::~THostMainForm() = default;

void THostMainForm::BuildGlobalValues() {
  // The plug-in reads each value as the text of a control of that name.
  const QString calcPrice = QString::number(qulonglong(reinterpret_cast<quintptr>(&HostCalcPrice)));
  const std::pair<const char *, QString> values[] = {
      {"site", FSettings.Site},
      {"SiteCode", FSettings.SiteCode},
      {"employeeName", FSettings.EmployeeName},
      {"employeeCode", FSettings.EmployeeCode},
      {"userType", FSettings.UserType},
      {"CompanyName", FSettings.CompanyName},
      {"CalcPrice", calcPrice},
  };
  for (const auto &[name, text] : values) {
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setText(text);
    edit->setVisible(false);
    FGlobalValues.append(edit);
  }
  SetHostTariff(THostTariff{FSettings.InboundRate, FSettings.OutboundRate, FSettings.MinimumFee});
}

void THostMainForm::BuildMenus() {
  QMenu *windows = menuBar()->addMenu(QStringLiteral("地磅(&W)"));
  for (const TStationWindow &w : StationWindows) {
    const QString kind = QString::fromLatin1(w.Kind);
    QAction *action = windows->addAction(QString::fromUtf8(w.Caption));
    action->setObjectName(QStringLiteral("act_") + kind);
    connect(action, &QAction::triggered, this, [this, kind] { OpenStationWindow(kind); });
  }
  windows->addSeparator();
  QAction *quit = windows->addAction(QStringLiteral("退出(&X)"));
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QMenu *arrange = menuBar()->addMenu(QStringLiteral("窗口(&O)"));
  connect(arrange->addAction(QStringLiteral("层叠")), &QAction::triggered, FMdiArea, &QMdiArea::cascadeSubWindows);
  connect(arrange->addAction(QStringLiteral("平铺")), &QAction::triggered, FMdiArea, &QMdiArea::tileSubWindows);
  arrange->addSeparator();
  if (auto *dock = findChild<QDockWidget *>(QStringLiteral("dockWindows"))) {
    // The dock's own action, so its check mark follows the dock when the user closes it by its
    // title bar.
    QAction *list = dock->toggleViewAction();
    list->setObjectName(QStringLiteral("actWindowList"));
    list->setText(QStringLiteral("窗口列表"));
    arrange->addAction(list);
  }

  QToolBar *tools = addToolBar(QStringLiteral("工具"));
  tools->setObjectName(QStringLiteral("tbMain"));
  QAction *query = tools->addAction(QStringLiteral("查询"));
  query->setObjectName(QStringLiteral("actQuery"));
  query->setShortcut(QKeySequence(Qt::Key_F5));
  connect(query, &QAction::triggered, this, [this] { ClickCurrentButton("QueryButton"); });
  QAction *save = tools->addAction(QStringLiteral("保存"));
  save->setObjectName(QStringLiteral("actSave"));
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(save, &QAction::triggered, this, [this] { ClickCurrentButton("SaveButton"); });
  QAction *insert = tools->addAction(QStringLiteral("新增"));
  insert->setObjectName(QStringLiteral("actInsert"));
  insert->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(insert, &QAction::triggered, this, [this] { InsertCurrentRecord(); });
  // With no window active the action stays enabled, and InsertCurrentRecord answers with a status
  // text instead. Disabling the action also stops its Ctrl+N shortcut for windows that do not
  // offer inserting.
  connect(FMdiArea, &QMdiArea::subWindowActivated, insert, [insert](QMdiSubWindow *sub) {
    insert->setEnabled(!sub || InsertOffered(sub->widget()));
  });
  QAction *remove = tools->addAction(QStringLiteral("删除"));
  remove->setObjectName(QStringLiteral("actDelete"));
  remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  // The keys in the tooltips, so a person finds them where the buttons are.
  for (QAction *action : {query, save, insert, remove})
    action->setToolTip(QStringLiteral("%1（%2）").arg(action->text(), action->shortcut().toString(QKeySequence::NativeText)));
  connect(remove, &QAction::triggered, this, [this] { DeleteCurrentRecord(); });
  // Named so that scenarios reach the toolbar as they reach a window's buttons.
  tools->widgetForAction(query)->setObjectName(QStringLiteral("btnQuery"));
  tools->widgetForAction(save)->setObjectName(QStringLiteral("btnSave"));
  tools->widgetForAction(insert)->setObjectName(QStringLiteral("btnInsert"));
  tools->widgetForAction(remove)->setObjectName(QStringLiteral("btnDelete"));
  tools->addSeparator();
  tools->addWidget(new QLabel(QStringLiteral(" 查找："), tools));
  FSearchBox = new QLineEdit(tools);
  FSearchBox->setObjectName(QStringLiteral("edtSearch"));
  FSearchBox->setMaximumWidth(220);
  FSearchBox->setEnabled(false);
  tools->addWidget(FSearchBox);
  connect(FSearchBox, &QLineEdit::returnPressed, this, [this] {
    if (!FSearchBox->text().isEmpty() && !FindNext(FSearchBox->text()))
      FStatus->setText(QStringLiteral("没有找到\"%1\"").arg(FSearchBox->text()));
  });
}

QDateTime THostMainForm::ServerDateTime() const {
  if (!FServer) throw Exception(QStringLiteral("没有连接数据库！"));
  return FServer->ServerDateTime();
}

// Accepts an item view itself or a widget that contains one. Null, or a widget without a view,
// ends the search and disables the box.
void THostMainForm::ResetSearch(QObject *grid) {
  FSearchGrid = qobject_cast<QAbstractItemView *>(grid);
  if (!FSearchGrid && grid) FSearchGrid = grid->findChild<QAbstractItemView *>();
  FSearchBox->setEnabled(FSearchGrid != nullptr);
}

// Numbers the cells row by row and starts after the current one, so repeated calls walk through
// the matches. With 3 rows of 4 columns and the current cell at row 1, column 2, it starts at cell
// 7, wraps from 11 to 0 and tries the current cell, 6, last. Without a current cell it starts at
// 0.
bool THostMainForm::FindNext(const QString &text) {
  if (!FSearchGrid || !FSearchGrid->model()) return false;
  const QAbstractItemModel *model = FSearchGrid->model();
  const int rows = model->rowCount();
  const int columns = model->columnCount();
  if (rows == 0 || columns == 0) return false;
  const QModelIndex current = FSearchGrid->currentIndex();
  const int start = current.isValid() ? current.row() * columns + current.column() + 1 : 0;
  for (int step = 0; step < rows * columns; ++step) {
    const int cell = (start + step) % (rows * columns);
    const QModelIndex index = model->index(cell / columns, cell % columns);
    if (index.data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive)) {
      FSearchGrid->setCurrentIndex(index);
      FSearchGrid->scrollTo(index);
      return true;
    }
  }
  return false;
}

void THostMainForm::SetExec(TVelmoraExec exec, void *application, void *screen) {
  FExec = exec;
  FApplication = application;
  FScreen = screen;
}

void THostMainForm::Exec(const QString &kindText) {
  if (!FExec) return;
  // The server is asked only when a check was set and the window needs it; frm_calWeightInput
  // opens offline too. The prefix is compared because OpenStationWindow appends the user's rights
  // to the kind.
  if (FServerAnswers && !kindText.startsWith(QLatin1StringView("frm_calWeightInput")) && !FServerAnswers()) {
    TMessageBoxService::Show(QStringLiteral("详细：离线：无法连接数据库服务器，此窗体需要连接服务器，恢复连接后再打开。"),
                             QStringLiteral("DLL调用"), TMsgIcon::Error);
    return;
  }
  const QByteArray kind = kindText.toLocal8Bit();
  const intptr_t values[1] = {reinterpret_cast<intptr_t>(FServer)};
  QList<TAnnounced> announced;
  // An event loop inside the call can let the user open another window, which runs Exec again.
  // Each run collects its own announcements and then puts the outer list back.
  QList<TAnnounced> *outer = std::exchange(FAnnounced, &announced);
  {
    // Lives just for this block, so errors raised after the call are shown by the application
    // again.
    const THostApplication::TPluginCall call;
    FExec(FApplication, FScreen, values, 0, kind.constData());
  }
  FAnnounced = outer;
  // A window that announced itself and then failed (exec has shown why) is freed or was
  // never shown: the status line must not say it opened.
  for (const TAnnounced &a : announced)
    if (!a.Window || !FOpened.contains(a.Window)) FStatus->setText(QStringLiteral("未能打开窗体：%1").arg(a.Caption));
}

void THostMainForm::OpenStationWindow(const QString &kind) { Exec(kind + FSettings.RightsOf(kind)); }

// Returns a copy without the windows already destroyed, so a caller may close windows while going
// through it, although closing changes FWindows.
QList<QWidget *> THostMainForm::Windows() const {
  QList<QWidget *> windows;
  for (const QPointer<QWidget> &w : FWindows)
    if (w) windows << w.data();
  return windows;
}

QWidget *THostMainForm::CurrentWindow() const {
  QMdiSubWindow *sub = FMdiArea->activeSubWindow();
  // No subwindow is active while the focus is outside the shell; the current one is then still the
  // window the user means.
  if (!sub) sub = FMdiArea->currentSubWindow();
  if (!sub) return nullptr;
  QWidget *widget = sub->widget();
  return Windows().contains(widget) ? widget : nullptr;
}

void THostMainForm::CloseWindow(QWidget *window) {
  if (auto *form = qobject_cast<TForm *>(window)) form->Close();
  else window->close();
}

// `which` names a property in which the window publishes its button. A missing property or one of
// another type gives null and the key does nothing. click() also works on a hidden button, but not
// on a disabled one.
void THostMainForm::ClickCurrentButton(const char *which) {
  QWidget *window = CurrentWindow();
  if (!window) return;
  const QVariant value = window->property(which);
  auto *button = qobject_cast<QAbstractButton *>(value.value<QObject *>());
  if (button) button->click();
}

TClientDataSetEx *THostMainForm::CurrentDataSet() const {
  QWidget *window = CurrentWindow();
  return window ? qobject_cast<TClientDataSetEx *>(window->property("DataSet").value<QObject *>()) : nullptr;
}

bool THostMainForm::InsertOffered(const QWidget *window) {
  // A window whose rules complete each new record through its own save says so.
  const QVariant offered = window ? window->property("ToolbarInsert") : QVariant();
  // A window that does not set the property is taken to offer inserting.
  return !offered.isValid() || offered.toBool();
}

bool THostMainForm::InsertCurrentRecord() {
  TClientDataSetEx *dataSet = CurrentDataSet();
  // InsertOffered is asked again here because the toolbar action was last updated when a window
  // was activated, and the property may have changed since.
  if (!dataSet || !dataSet->Active() || dataSet->ReadOnly() || !(dataSet->AllowedOperations() & opAppendEh) ||
      !InsertOffered(CurrentWindow())) {
    FStatus->setText(QStringLiteral("当前窗体不能新增记录"));
    return false;
  }
  dataSet->Insert();
  return true;
}

bool THostMainForm::DeleteCurrentRecord() {
  TClientDataSetEx *dataSet = CurrentDataSet();
  if (!dataSet || !dataSet->Active() || dataSet->ReadOnly() || !(dataSet->AllowedOperations() & opDeleteEh)) {
    FStatus->setText(QStringLiteral("当前窗体不能删除记录"));
    return false;
  }
  // A record still being inserted may be deleted even where the set counts as empty.
  if (dataSet->IsEmpty() && dataSet->State() != dsInsert) {
    FStatus->setText(QStringLiteral("没有可删除的记录"));
    return false;
  }
  if (TMessageBoxService::Show(QStringLiteral("删除当前记录吗？"), QStringLiteral("提示"), TMsgIcon::Question,
                               TMsgButtons::OKCancel, TMsgResult::Cancel) != TMsgResult::OK)
    return false;
  dataSet->Delete();
  return true;
}

void THostMainForm::ShowStatus(const QString &text) { FStatus->setText(text); }

void THostMainForm::ShowStationState(const QString &text) { FStationState->setText(text); }

// An empty text means the station's site was found. A site list that could not be opened, as
// without a server, counts as not containing the site, so the warning is given then too.
QString THostMainForm::UnknownSiteWarning() const {
  if (FSettings.Site.isEmpty())
    return QStringLiteral("详细：%1 的 [Station] 没有设置 Site（本站的站点名称）：各窗体将查不到本站的记录。")
        .arg(FSettings.IniFileName);
  if (FAllSite->Active() && FAllSite->LocateRow(QStringLiteral("SITE_NAME"), FSettings.Site) >= 0) return {};
  return QStringLiteral("详细：%1 的 [Station] Site=%2 不是站点列表（TAB_SITE）中的站点名称：各窗体将查不到本站的记录。")
      .arg(FSettings.IniFileName, FSettings.Site);
}

QString THostMainForm::WindowCaption(QWidget *window) { return window->windowTitle(); }

void THostMainForm::ChildCreated(QWidget *window) {
  // A window announcing itself twice is registered once; a second filter entry or destroyed
  // connection would report its end twice.
  if (!Windows().contains(window)) {
    FWindows.append(window);
    window->installEventFilter(this);
    const QString name = window->objectName();
    connect(window, &QObject::destroyed, this, [this, window, name] {
      // By the time destroyed is emitted, the QPointer to the window is already null, so the entry
      // is found by comparing with a null pointer.
      FWindows.removeAll(QPointer<QWidget>());
      // The address serves only as a key here. ChildClosed goes out just for windows that were
      // shown, so it pairs with ChildOpened; the name was copied earlier for this moment.
      if (FOpened.remove(window)) Q_EMIT ChildClosed(name);
      RefreshWindowList();
    });
  }
  FStatus->setText(QStringLiteral("打开窗体：%1").arg(WindowCaption(window)));
  if (FAnnounced) FAnnounced->append({window, WindowCaption(window)});
  RefreshWindowList();
}

void THostMainForm::ChildActivated(QWidget *window) {
  FStatus->setText(QStringLiteral("当前窗体：%1").arg(WindowCaption(window)));
  // Selecting the item from code does not emit itemActivated, so this does not activate the window
  // a second time.
  for (int i = 0; i < FWindowList->count(); ++i) {
    QListWidgetItem *item = FWindowList->item(i);
    if (item->data(Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(window))
      FWindowList->setCurrentItem(item);
  }
}

void THostMainForm::ChildClosing(QWidget *window) {
  FStatus->setText(QStringLiteral("关闭窗体：%1").arg(WindowCaption(window)));
  // The window may still exist for a while, but from here on the toolbar, the list and eventFilter
  // pass it over. Its FOpened entry stays until it is destroyed, when ChildClosed is sent.
  FWindows.removeAll(QPointer<QWidget>(window));
  if (FSearchGrid && window->isAncestorOf(FSearchGrid)) ResetSearch(nullptr);
  RefreshWindowList();
}

void THostMainForm::RefreshWindowList() {
  FWindowList->clear();
  for (QWidget *window : Windows()) {
    auto *item = new QListWidgetItem(WindowCaption(window), FWindowList);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
  }
}

bool THostMainForm::eventFilter(QObject *watched, QEvent *event) {
  auto *window = qobject_cast<QWidget *>(watched);
  if (window && Windows().contains(window)) {
    // Only the first show counts as opening; showing a hidden window again is not reported. Exec
    // relies on this entry to tell an opened window from one that failed.
    if (event->type() == QEvent::Show && !FOpened.contains(window)) {
      FOpened.insert(window, window->objectName());
      Q_EMIT ChildOpened(window->objectName(), WindowCaption(window));
      RefreshWindowList();
    } else if (event->type() == QEvent::WindowTitleChange) {
      RefreshWindowList();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void THostMainForm::closeEvent(QCloseEvent *event) {
  // The first form that refuses to close keeps the shell open; forms closed before it stay closed.
  // The layout is saved after all have agreed.
  for (QWidget *window : Windows()) {
    auto *form = qobject_cast<TForm *>(window);
    if (form && !form->Close()) {
      event->ignore();
      return;
    }
  }
  SaveLayout();
  QMainWindow::closeEvent(event);
}

void THostMainForm::SaveLayout() {
  // The file name is empty until ShowAsLastTime has run, so a shell shown in another way writes
  // nothing.
  if (FLayoutFile.isEmpty()) return;
  try {
    TIniFile ini(FLayoutFile);
    // Base64 turns the binary geometry into one line of plain text, which an INI value can hold.
    ini.WriteString(QStringLiteral("frm_Main"), QStringLiteral("Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
  } catch (const Exception &) {
    // A layout file that cannot take it keeps the last place; the shell closes all the same.
  }
}

void THostMainForm::ShowAsLastTime(const QString &home) {
  FLayoutFile = QDir(home).filePath(QStringLiteral("WindowsIni/Velmora.ini"));
  // A scenario or the session's end quits without closing the window.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { SaveLayout(); });
  const QByteArray geometry = QByteArray::fromBase64(
      TIniFile(FLayoutFile).ReadString(QStringLiteral("frm_Main"), QStringLiteral("Geometry"), QString()).toLatin1());
  const QRect free = screen() ? screen()->availableGeometry() : QRect();
  // A missing entry decodes to nothing, and a damaged one is refused by restoreGeometry; both fall
  // through to the size test. A free area of 1366 x 728 holds the 1024 x 700 window and it is
  // maximized, while 1024 x 600 does not.
  if (!geometry.isEmpty() && restoreGeometry(geometry))
    show();
  else if (free.width() >= width() && free.height() >= height())
    showMaximized();
  else
    show();  // a screen smaller than the windows are made for: their size, not the screen's
}

bool THostMainForm::event(QEvent *event) {
  if (!TChildMessageEvent::IsChildMessage(event)) return QMainWindow::event(event);
  auto *message = static_cast<TChildMessageEvent *>(event);
  QWidget *window = message->Window();
  // The window was destroyed before its message arrived: the message counts as handled and nobody
  // is told.
  if (!window) return true;
  switch (message->Message()) {
    case UM_CHILD_CREATE: ChildCreated(window); break;
    case UM_CHILD_ACTIVATE: ChildActivated(window); break;
    case UM_CHILD_CLOSE: ChildClosing(window); break;
    default: return true;
  }
  // Sent after the lists are updated, so a receiver that asks for Windows() sees the new state.
  // Unknown messages have already returned.
  Q_EMIT ChildMessage(message->Message(), window->objectName());
  return true;
}

void THostMainForm::LoadSiteList() {
  // Made even without a server, so that UnknownSiteWarning can ask Active() without testing the
  // pointer.
  FAllSite = new TClientDataSet(this);
  FAllSite->setObjectName(QStringLiteral("AllSite"));
  if (FServer) {
    FAllSite->SetRemoteServer(FServer);
    FAllSite->SetCommandText(QStringLiteral(
        "select SITE_CODE, SITE_NAME, SUPERIOR_SITE from TAB_SITE order by SITE_CODE"));
    FAllSite->Open();
  }
  FGlobalCds.append(FAllSite);
}
