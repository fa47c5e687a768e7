/*
 * Drives the base window class Tfrm_BasicBoot inside a host main form and checks what the two say
 * to each other. The fixture makes the host's application current, creates a test window through
 * CreateForm and registers a global variable for it. The tests then act on the window and read the
 * outcome from the host's recorded messages and search calls, from the recorded message boxes and
 * from that variable. Settle follows creating, showing and closing, and what depends on those is
 * checked after it. Two further window classes throw on purpose, to show what CreateForm leaves
 * behind.
 */
#include "TTestHost.h"
#include "platform/ui/UiTestSupport.h"

#include "data/udm_BasicData.h"
#include "framework/ufrm_BasicBoot.h"
#include "platform/base/Exception.h"
#include "framework/TIniPropStorageManEh.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TRemoteServer.h"
#include "platform/ui/TFrame.h"
#include "platform/ui/TPropStorageEh.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kQuestion = QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？");

// A window of the plug-in's shape: two remote datasets, two edits, a data view frame with
// its grid, a query and a save button.
class TTestWindow : public Tfrm_BasicBoot {
public:
  // Qt's tab order follows the order in which widgets are constructed, so edt1, edt2, btnQuery,
  // btnSave is also the order the Enter tests expect. Creating a control earlier or later changes
  // their result.
  explicit TTestWindow(QObject *owner) : Tfrm_BasicBoot(owner) {
    setObjectName(QStringLiteral("frm_Test"));
    SetCaption(QStringLiteral("测试窗口"));
    cds1 = MakeDataSet("cds1");
    cds2 = MakeDataSet("cds2");
    auto *layout = new QVBoxLayout(this);
    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt2 = new QLineEdit(this);
    edt2->setObjectName(QStringLiteral("edt2"));
    DataView1 = new TFrame(this);
    DataView1->setObjectName(QStringLiteral("DataView1"));
    // The tests hand over only DataView1 and expect this widget to reach the host, so it has to
    // stay inside the frame. It is a plain QWidget on purpose: it takes no keyboard focus, and it
    // is no QAbstractItemView, which the typed search test needs.
    DataViewGrid = new QWidget(DataView1);
    DataViewGrid->setObjectName(QStringLiteral("DataViewGrid"));
    btnQuery = new QPushButton(QStringLiteral("查询"), this);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    layout->addWidget(edt1);
    layout->addWidget(edt2);
    layout->addWidget(DataView1);
    layout->addWidget(btnQuery);
    layout->addWidget(btnSave);
  }

  // The base class is never given the datasets; it gets at them through the window that owns them.
  // The closing and remote server tests depend on both being found that way.
  TClientDataSetEx *MakeDataSet(const char *name) {
    auto *dataSet = new TClientDataSetEx(this);
    dataSet->setObjectName(QString::fromUtf8(name));
    return dataSet;
  }

  // Leaves one inserted, unsaved record in the dataset.
  static void AddUnsavedRow(TClientDataSetEx *dataSet) {
    dataSet->CreateDataSet({Def("NAME", TFieldType::ftString)});
    dataSet->Append();
    dataSet->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x"));
    // Post completes the record but nothing applies it to a server, so ChangeCount is 1
    // afterwards. That pending change is what makes closing ask.
    dataSet->Post();
  }

  TClientDataSetEx *cds1;
  TClientDataSetEx *cds2;
  QLineEdit *edt1;
  QLineEdit *edt2;
  TFrame *DataView1;
  QWidget *DataViewGrid;
  QPushButton *btnQuery;
  QPushButton *btnSave;
};

// The window is given this variable's address and sets it to null when it closes. Further windows
// made by the tests do not touch it, so it keeps pointing at the fixture's window.
TTestWindow *frm_Test = nullptr;

// Only the address of this server matters: the test compares it with what the datasets were given.
class FakeServer : public TRemoteServer {
public:
  TDataPacket Open(const QString &) override { return {}; }
  void ApplyUpdates(const TDelta &) override {}
  qint64 Execute(const QString &) override { return 0; }
  QDateTime ServerDateTime() override { return QDateTime::currentDateTime(); }
};

// Base classes are constructed before members, so TAppHolder is ready before host, a QMainWindow,
// which Qt allows only once a QApplication exists. THost selects which form of ResetSearch, if
// any, the window meets.
template <class THost>
class BasicWindowT : public TAppHolder, public ::testing::Test {
protected:
  void SetUp() override {
    app = std::make_unique<THostApplication>(&host);
    frm_Test = CreateForm<TTestWindow>(app->Get());
    frm_Test->SetFormVariable(&frm_Test);
    // The QPointer turns null when the window is destroyed, whoever destroys it. frm_Test is a raw
    // pointer and shows only that the window cleared its variable, so the tests check both.
    window = frm_Test;
    Settle();
  }
  void TearDown() override {
    // A test may leave unsaved rows behind, and each changed dataset asks one question. OK to all
    // of them lets the window go; answers left over from the test are replaced.
    boxes.Answers.assign(4, TMsgResult::OK);
    if (window) window->Close();
    Settle();
    frm_Test = nullptr;
  }

  // Members are destroyed in reverse order, so app restores the previous application while host,
  // its main form, still exists.
  THost host;
  std::unique_ptr<THostApplication> app;
  QPointer<TTestWindow> window;
  TBoxRecorder boxes;
};

using BasicWindow = BasicWindowT<THostWithSearch>;
using BasicWindowWithoutSearch = BasicWindowT<THostWithoutSearch>;
using BasicWindowWithTypedSearch = BasicWindowT<THostWithTypedSearch>;

TEST_F(BasicWindow, AnnouncesItselfOnCreationAndActivation) {
  ASSERT_GE(host.Messages.size(), 2u);
  EXPECT_EQ(host.Messages[0].Number, UM_CHILD_CREATE);
  EXPECT_EQ(host.Messages[0].Window, window.data());
  EXPECT_EQ(host.Count(UM_CHILD_ACTIVATE), 1);
  EXPECT_EQ(host.SearchCalls, 1);  // no view yet: the search gets none
  EXPECT_EQ(host.SearchGrids.back(), nullptr);
  EXPECT_TRUE(window->SubWindow()->isMaximized());
  EXPECT_EQ(window->Prop->StorageManager(), nullptr);  // no storage manager outside a host load
}

TEST_F(BasicWindow, TwoChangedDatasetsAskTwiceAndCancelOnTheSecondKeepsBoth) {
  TTestWindow::AddUnsavedRow(window->cds1);
  TTestWindow::AddUnsavedRow(window->cds2);
  // One answer per changed dataset: OK for the first, Cancel for the second. A single Cancel is
  // enough to keep the window open.
  boxes.Answers = {TMsgResult::OK, TMsgResult::Cancel};
  EXPECT_FALSE(window->Close());
  Settle();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(boxes.Shown.size(), 2u);
  for (const TMessageBoxRequest &box : boxes.Shown) {
    EXPECT_EQ(box.Text, kQuestion);
    EXPECT_EQ(box.Caption, QStringLiteral("测试窗口"));
    EXPECT_EQ(box.Icon, TMsgIcon::Question);
    EXPECT_EQ(box.Buttons, TMsgButtons::OKCancel);
    EXPECT_EQ(box.DefaultButton, TMsgResult::Cancel);
  }
  // The OK given for the first dataset must not discard its record before the second question is
  // answered, so both still count one change.
  EXPECT_EQ(window->cds1->ChangeCount(), 1);
  EXPECT_EQ(window->cds2->ChangeCount(), 1);
  EXPECT_EQ(frm_Test, window.data());
  EXPECT_EQ(host.Count(UM_CHILD_CLOSE), 0);

  boxes.Shown.clear();
  boxes.Answers = {TMsgResult::OK, TMsgResult::OK};
  // The datasets go with the window, so their state has to be read while the close message is
  // being delivered. Starting from false also makes the test fail if no such message comes.
  bool closedBeforeNotice = false;
  host.OnMessage = [&](const TChildMessageEvent &m) {
    if (m.Message() == UM_CHILD_CLOSE)
      closedBeforeNotice = !window->cds1->Active() && !window->cds2->Active();
  };
  EXPECT_TRUE(window->Close());
  Settle();
  EXPECT_EQ(boxes.Shown.size(), 2u);
  EXPECT_EQ(host.Count(UM_CHILD_CLOSE), 1);
  EXPECT_TRUE(closedBeforeNotice);
  EXPECT_EQ(frm_Test, nullptr);
  EXPECT_FALSE(window);  // freed, subwindow and all
  EXPECT_TRUE(host.Area->subWindowList().isEmpty());
}

TEST_F(BasicWindow, QuietWindowClosesWithoutQuestionAndAnnouncesNoActivation) {
  TTestWindow::AddUnsavedRow(window->cds1);
  SendChildMessage(window, UM_CHILD_QUIET, nullptr);
  EXPECT_TRUE(window->FQuietClose);

  // Another window takes the front, then this one comes back.
  TTestWindow *other = CreateForm<TTestWindow>(app->Get());
  Settle();
  // Counted after the other window has come to the front, because its own creation announces an
  // activation and calls the search too.
  const int activations = host.Count(UM_CHILD_ACTIVATE);
  const int searches = host.SearchCalls;
  window->Show();
  Settle();
  EXPECT_EQ(host.Count(UM_CHILD_ACTIVATE), activations);
  // Quiet suppresses the activation message only; the host's search is still reset for the window
  // that returns.
  EXPECT_EQ(host.SearchCalls, searches + 1);

  host.OnMessage = [&](const TChildMessageEvent &m) {
    if (m.Message() == UM_CHILD_CLOSE && m.Window() == window) {
      EXPECT_FALSE(window->cds1->Active());
    }
  };
  EXPECT_TRUE(window->Close());
  Settle();
  EXPECT_TRUE(boxes.Shown.empty());
  EXPECT_FALSE(window);
  EXPECT_EQ(frm_Test, nullptr);
  boxes.Answers.assign(2, TMsgResult::OK);
  // TearDown closes only the fixture's window, so a test closes any further one itself.
  other->Close();
  Settle();
}

TEST_F(BasicWindow, EnterMovesToTheNextControlUnlessAModifierIsHeld) {
  FocusIn(window->edt1);
  ASSERT_EQ(QApplication::focusWidget(), window->edt1);
  for (Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                     Qt::KeyboardModifiers(Qt::ShiftModifier),
                                     Qt::KeyboardModifiers(Qt::AltModifier)}) {
    SendKey(window->edt1, Qt::Key_Return, held, QStringLiteral("\r"));
    EXPECT_EQ(QApplication::focusWidget(), window->edt1) << int(held);
  }
  SendKey(window->edt1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_EQ(QApplication::focusWidget(), window->edt2);
}

// The window previews every key; text that comes without a key code (an input method's, a
// scripted run's) is no key zeroed by the preview and reaches the control.
TEST_F(BasicWindow, TextWithoutAKeyCodePassesThePreview) {
  FocusIn(window->edt1);
  SendKey(window->edt1, 0, Qt::NoModifier, QStringLiteral("粤A 123"));
  // An ordinary key after the code-less text shows that both kinds pass: "粤A 123" and then "4"
  // give "粤A 1234".
  SendKey(window->edt1, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
  EXPECT_EQ(window->edt1->text(), QStringLiteral("粤A 1234"));
}

TEST_F(BasicWindow, EnterOnTheLastControlWrapsToTheFirstAndNeverLeavesTheWindow) {
  FocusIn(window->edt2);
  SendKey(window->edt2, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_EQ(QApplication::focusWidget(), window->btnQuery);  // the grid is no tab stop
  SendKey(window->btnQuery, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  ASSERT_EQ(QApplication::focusWidget(), window->btnSave);
  // The window is embedded in the host's MDI area and so shares the focus chain of the whole main
  // form, search box included. From the last button, Enter must go round to edt1 and not on into
  // that chain.
  SendKey(window->btnSave, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_NE(QApplication::focusWidget(), host.Search);  // the shell's search box
  EXPECT_EQ(QApplication::focusWidget(), window->edt1);
}

TEST_F(BasicWindow, SetWorkObjectsHandsTheGridToTheSearchOnlyWhenTheViewChanges) {
  const int before = host.SearchCalls;
  window->SetWorkObjects(window->DataView1, window->cds1, window->btnQuery, window->btnSave);
  // The first call changes the view from none to DataView1 and adds one search call; this repeat
  // adds none. Clearing the view below is a change again, which makes two, this time with a null
  // grid.
  window->SetWorkObjects(window->DataView1, window->cds1, window->btnQuery, window->btnSave);
  EXPECT_EQ(host.SearchCalls, before + 1);
  EXPECT_EQ(host.SearchGrids.back(), window->DataViewGrid);
  // What the host reads to drive the window.
  EXPECT_EQ(window->property("QueryButton").value<QObject *>(), window->btnQuery);
  EXPECT_EQ(window->property("SaveButton").value<QObject *>(), window->btnSave);
  EXPECT_EQ(window->property("DataViewGrid").value<QObject *>(), window->DataViewGrid);
  window->SetCurrentDataView(nullptr);
  EXPECT_EQ(host.SearchCalls, before + 2);
  EXPECT_EQ(host.SearchGrids.back(), nullptr);
}

TEST_F(BasicWindow, RightsAreSetWhereTheCharacterIsOne) {
  const struct {
    const char *text;
    std::array<bool, 3> rights;
  } cases[] = {{"111", {true, true, true}}, {"101", {true, false, true}}, {"1", {true, false, false}},
               {"", {false, false, false}}, {"a1x", {false, true, false}}};
  // The same window takes all the strings in turn, so each call must replace all three rights.
  // Missing characters count as false: "1" gives only the first right, and "a1x" only the second.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    window->SetRights(QString::fromUtf8(c.text));
    EXPECT_EQ(window->FRights, c.rights);
  }
}

TEST_F(BasicWindow, NewWindowsTakeTheRemoteServerOfTheDataModule) {
  FakeServer server;
  Tdm_BasicData *saved = dm_BasicData;
  Tdm_BasicData module;
  module.SetRemoteServer(&server);
  dm_BasicData = &module;
  TTestWindow *other = CreateForm<TTestWindow>(app->Get());
  // The global is put back before anything is checked, so the expectations prove that the window
  // took the server during its creation. The window is closed before server and module go out of
  // scope.
  dm_BasicData = saved;
  EXPECT_EQ(other->cds1->RemoteServer(), &server);
  EXPECT_EQ(other->cds2->RemoteServer(), &server);
  other->Close();
  Settle();
}

TEST_F(BasicWindow, ThePropertyStoreIsBoundToTheModulesStorageManager) {
  TIniPropStorageManEh manager;
  TIniPropStorageManEh *saved = IniStorageManager;
  IniStorageManager = &manager;
  TTestWindow *other = CreateForm<TTestWindow>(app->Get());
  IniStorageManager = saved;
  EXPECT_EQ(other->Prop->StorageManager(), &manager);
  // Binding the manager does not switch the property store on.
  EXPECT_FALSE(other->Prop->Active());
  other->Close();
  Settle();
}

TEST_F(BasicWindow, ClosingBySubwindowFreesTheWindowToo) {
  QMdiSubWindow *sub = window->SubWindow();
  ASSERT_NE(sub, nullptr);
  // This route starts at the subwindow instead of the window's Close, and must still free the
  // window and clear its variable.
  sub->close();  // the title bar's close button
  Settle();
  EXPECT_FALSE(window);
  EXPECT_EQ(frm_Test, nullptr);
  EXPECT_TRUE(host.Area->subWindowList().isEmpty());
}

// A window whose creation handler fails.
class TFailingWindow : public Tfrm_BasicBoot {
public:
  // The counters are static because the instance is gone when they are read. They are not reset,
  // so the expected value of 1 allows one creation per process.
  static inline int Made = 0;
  static inline int Freed = 0;

  ~TFailingWindow() override { ++Freed; }
  explicit TFailingWindow(QObject *owner) : Tfrm_BasicBoot(owner) {
    ++Made;
    // Set in the constructor, so it is in place when CreateForm runs it. The base handler goes
    // first, so the failure hits a window that has already been through its normal creation.
    OnCreate = [this](QObject *sender) {
      Tfrm_BasicBoot::FormCreate(sender);
      throw Exception(QStringLiteral("无效的SQL"));
    };
  }
};

TEST_F(BasicWindow, AWindowWhoseCreationFailsIsFreedAndTheErrorGoesOn) {
  const qsizetype before = host.Area->subWindowList().size();
  try {
    CreateForm<TFailingWindow>(app->Get());
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("无效的SQL"));
  }
  Settle();
  EXPECT_EQ(TFailingWindow::Made, 1);
  // The constructor had finished before the handler threw, so the destructor runs and is counted.
  // The one form left in the application is the fixture's window.
  EXPECT_EQ(TFailingWindow::Freed, 1);
  EXPECT_EQ(host.Area->subWindowList().size(), before);
  EXPECT_EQ(app->Get()->Forms().size(), 1);
}

// A window that fails as it first shows (its first query): the failure comes out of
// CreateForm once Show is over, the window is never activated on top of it, and it is freed.
class TShowFailingWindow : public Tfrm_BasicBoot {
public:
  static inline int Activations = 0;
  static inline int Freed = 0;

  explicit TShowFailingWindow(QObject *owner) : Tfrm_BasicBoot(owner) {
    OnShow = [](QObject *) { throw Exception(QStringLiteral("no such table: TAB_VELMORA_MANAGER")); };
    // Counts activations to show that none follows the failed show.
    OnActivate = [](QObject *) { ++Activations; };
  }
  ~TShowFailingWindow() override { ++Freed; }
};

TEST_F(BasicWindow, AFailureAsTheWindowShowsComesOutOfCreateFormAfterShowing) {
  try {
    CreateForm<TShowFailingWindow>(app->Get());
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("no such table: TAB_VELMORA_MANAGER"));
  }
  Settle();
  EXPECT_EQ(TShowFailingWindow::Activations, 0);
  EXPECT_EQ(TShowFailingWindow::Freed, 1);
  EXPECT_EQ(app->Get()->Forms().size(), 1);
}

TEST_F(BasicWindowWithTypedSearch, AGridOfAnotherClassThanTheHostTakesIsReportedOnceAndNeverPassed) {
  window->SetWorkObjects(window->DataView1, window->cds1, nullptr, nullptr);  // a plain QWidget grid
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("测试窗口"));
  EXPECT_EQ(boxes.Shown[0].Icon, TMsgIcon::Warning);
  EXPECT_TRUE(boxes.Shown[0].Text.startsWith(QStringLiteral("详细：")));
  EXPECT_TRUE(boxes.Shown[0].Text.contains(QStringLiteral("ResetSearch(QAbstractItemView*)"))) << boxes.Shown[0].Text.toStdString();
  // Creating another window takes the front away, so the Show below is a real activation that
  // offers the same unsuitable grid again. The count of boxes must stay at one.
  TTestWindow *other = CreateForm<TTestWindow>(app->Get());
  window->Show();  // activated again with the same grid
  Settle();
  EXPECT_EQ(boxes.Shown.size(), 1u);
  for (QAbstractItemView *grid : host.SearchGrids) EXPECT_EQ(grid, nullptr);  // "none" is still fine
  other->Close();
  Settle();
}

TEST_F(BasicWindowWithoutSearch, WorksWithAHostWithoutResetSearch) {
  window->SetWorkObjects(window->DataView1, window->cds1, nullptr, nullptr);
  window->SetCurrentDataView(nullptr);
  TTestWindow *other = CreateForm<TTestWindow>(app->Get());
  window->Show();
  Settle();
  // At least three activations: the fixture's window when created, the other window, and the first
  // one again through Show.
  EXPECT_GE(host.Count(UM_CHILD_ACTIVATE), 3);
  other->Close();
  Settle();
}

}  // namespace
