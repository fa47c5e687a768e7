/*
 * Drives the progress window, the folding panel, component paths and lookup resolving through real
 * widgets. StartProgress puts the window into the global frm_Progress and disables its owner;
 * StepProgress moves it on and, at the end, clears the pointer and enables the owner again.
 * Because that pointer is shared between tests, both progress fixtures finish a window still open
 * in TearDown. Checks that a closed window is really gone come after Settle() and go through a
 * QPointer. The lookup tests run a combo box against one dataset for its list and another for the
 * record it edits.
 */
#include "TTestHost.h"
#include "platform/ui/UiTestSupport.h"

#include "common/pas_Func.h"
#include "framework/frame_Panel.h"
#include "framework/ufrm_Progress.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Bases are constructed before members, so whatever TAppHolder sets up is in place before owner, a
// QWidget that needs a running QApplication, is built.
class Progress : public TAppHolder, public ::testing::Test {
protected:
  void TearDown() override {
    // Some tests end with the window still open. Step -2 finishes it whatever its maximum, so the
    // next test starts with frm_Progress null.
    if (frm_Progress) StepProgress(QString(), -2);
    Settle();
  }
  QWidget owner;
};

TEST_F(Progress, StartShowsOneWindowAndDisablesItsOwner) {
  owner.show();
  StartProgress(&owner, QStringLiteral("上传图片"), QStringLiteral("正在上传"), 3);
  ASSERT_NE(frm_Progress, nullptr);
  Tfrm_Progress *first = frm_Progress;
  EXPECT_EQ(first->Caption(), QStringLiteral("上传图片"));
  EXPECT_EQ(first->lbCaption->text(), QStringLiteral("正在上传"));
  EXPECT_EQ(first->MaxValue(), 3);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(owner.isEnabled());
  // The arguments of this second call must be dropped whole: the maximum read below is still 3,
  // not 5.
  StartProgress(&owner, QStringLiteral("again"), QString(), 5);  // never a second one
  EXPECT_EQ(frm_Progress, first);
  EXPECT_EQ(first->MaxValue(), 3);
}

TEST_F(Progress, NothingHappensWithoutAMaximumOrWithoutAWindow) {
  // A maximum of 0 opens no window, and the owner must then stay enabled, since no finishing step
  // would come to enable it again.
  StartProgress(&owner, QStringLiteral("x"), QStringLiteral("y"), 0);
  EXPECT_EQ(frm_Progress, nullptr);
  StepProgress(QStringLiteral("y"), -1);  // no window: nothing, no error
  EXPECT_EQ(frm_Progress, nullptr);
  EXPECT_TRUE(owner.isEnabled());
}

// With a maximum of 3, stepping to 2 and then passing -1 ends the run, while 1 and then -1 leaves
// it open. Positions at or above the maximum end it as well, so 9 of 4 is no error.
TEST_F(Progress, FinishingRules) {
  const struct {
    const char *name;
    int maximum;
    std::vector<int> steps;
    bool finished;
  } cases[] = {
      {"-1 at maximum-1 finishes", 3, {2, -1}, true},
      {"-1 below maximum-1 goes on", 3, {1, -1}, false},
      {"-2 finishes at once", 10, {-2}, true},
      {"a position at the maximum finishes", 4, {4}, true},
      {"a position above the maximum finishes", 4, {9}, true},
      {"a position below it goes on", 4, {3}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StartProgress(&owner, QStringLiteral("w"), QStringLiteral("l"), c.maximum);
    ASSERT_NE(frm_Progress, nullptr);
    // frm_Progress goes null at the end and a plain copy would dangle. The QPointer turns null
    // when the window is deleted, so it can be asked safely.
    QPointer<Tfrm_Progress> window = frm_Progress;
    for (int step : c.steps) StepProgress(QStringLiteral("第%1步").arg(step), step);
    Settle();
    EXPECT_EQ(frm_Progress == nullptr, c.finished);
    EXPECT_EQ(window.isNull(), c.finished);  // a finished window frees itself
    EXPECT_EQ(owner.isEnabled(), c.finished);
    // Cases that go on leave their window open, and StartProgress ignores calls while one is open.
    // Without this step the next case would run with the old maximum.
    if (frm_Progress) StepProgress(QString(), -2);
    Settle();
  }
}

TEST_F(Progress, ClosingBeforeTheEndIsRefused) {
  StartProgress(&owner, QStringLiteral("w"), QStringLiteral("l"), 5);
  QPointer<Tfrm_Progress> window = frm_Progress;
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->Close());
  window->close();  // the window manager's close, too
  Settle();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(frm_Progress, window.data());
  // A refused close must leave the window working, so it still takes a new position and caption.
  StepProgress(QStringLiteral("l"), 2);
  EXPECT_EQ(window->Progress(), 2);
  EXPECT_EQ(window->lbCaption->text(), QStringLiteral("l"));
}

// The picture upload's case: the owner is an MDI child of the host.
class ProgressOverAWindow : public TAppHolder, public ::testing::Test {
protected:
  // The form is an MDI child made through app, so app has to exist before MakeWindow runs.
  void SetUp() override {
    app = std::make_unique<THostApplication>(&host);
    window = MakeWindow();
  }
  void TearDown() override {
    if (frm_Progress) StepProgress(QString(), -2);
    Settle();
    // A test may already have closed or deleted the form. The QPointer is null then, and deleting
    // null does nothing.
    delete window.data();
    Settle();
  }
  // caFree makes a permitted close delete the form, so a test can tell a refused close from a
  // granted one by whether its QPointer is still set.
  TForm *MakeWindow() {
    TForm *form = CreateForm<TForm>(app->Get(), TFormStyle::fsMDIChild);
    form->OnClose = [](QObject *, TCloseAction &action) { action = TCloseAction::caFree; };
    Settle();
    return form;
  }

  // Members are destroyed in reverse order, so app, which was given a pointer to host, goes before
  // host does.
  THostWithoutSearch host;
  std::unique_ptr<THostApplication> app;
  QPointer<TForm> window;
};

TEST_F(ProgressOverAWindow, TheOwnerCannotBeClosedWhileTheProgressWindowIsOpen) {
  QPointer<QMdiSubWindow> sub = window->SubWindow();
  ASSERT_TRUE(sub);
  StartProgress(window, QStringLiteral("上传图片"), QStringLiteral("正在上传"), 3);
  QPointer<Tfrm_Progress> progress = frm_Progress;
  ASSERT_TRUE(progress);
  EXPECT_FALSE(window->isEnabled());
  EXPECT_FALSE(sub->isEnabled());  // title bar and close button too

  sub->close();  // the subwindow's close button
  Settle();
  host.Area->closeAllSubWindows();  // the shell's window menu
  Settle();
  // This is the third way to close, asking the form directly; it reports the refusal as false,
  // where the two above are judged by the form still being there.
  EXPECT_FALSE(window->Close());
  Settle();
  ASSERT_TRUE(window);
  ASSERT_TRUE(progress);
  EXPECT_EQ(frm_Progress, progress.data());
  StepProgress(QStringLiteral("第1步"), 1);
  EXPECT_EQ(progress->Progress(), 1);

  StepProgress(QStringLiteral("完成"), -2);
  Settle();
  EXPECT_FALSE(progress);
  EXPECT_EQ(frm_Progress, nullptr);
  // Finishing has to undo both disablings, that of the form and that of the subwindow around it.
  EXPECT_TRUE(window->isEnabled());
  EXPECT_TRUE(sub->isEnabled());
  sub->close();  // now it closes
  Settle();
  EXPECT_FALSE(window);
}

TEST_F(ProgressOverAWindow, AnOwnerFreedAnywayTakesTheProgressWindowAlongAndTheNextOneShows) {
  StartProgress(window, QStringLiteral("上传图片"), QStringLiteral("正在上传"), 5);
  QPointer<Tfrm_Progress> progress = frm_Progress;
  ASSERT_TRUE(progress);
  delete window.data();  // as the shell frees its windows when it quits
  // There is no Settle() before this check: the pointer has to be cleared during the deletion
  // itself, because the StepProgress below reads it at once.
  EXPECT_EQ(frm_Progress, nullptr);
  StepProgress(QStringLiteral("l"), 1);  // nothing left to step, nothing touched
  Settle();
  EXPECT_FALSE(progress);
  StepProgress(QStringLiteral("l"), 2);

  window = MakeWindow();
  // Were the pointer left over from the freed owner, this call would be taken for a second start
  // and no window would appear.
  StartProgress(window, QStringLiteral("上传图片"), QStringLiteral("再次上传"), 2);
  ASSERT_NE(frm_Progress, nullptr);
  EXPECT_TRUE(frm_Progress->isVisible());
  EXPECT_EQ(frm_Progress->lbCaption->text(), QStringLiteral("再次上传"));
  EXPECT_FALSE(window->isEnabled());
}

// The panel folds the widget it sits in: pnlTop goes from 87 to 10, the panel's own height, and
// back to 87. The height to return to is the parent's, so the loose widget comes back to 64
// instead.
TEST(WorkPanel, FoldsToTheButtonAndGivesTheHeightBack) {
  TestApp();
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *pnlTop = new QWidget(&window);
  pnlTop->setFixedHeight(87);
  auto *rest = new QWidget(&window);
  layout->addWidget(pnlTop);
  // The stretch factor lets rest take up the room that folding frees.
  layout->addWidget(rest, 1);
  auto *panel = new TWorkPanel(pnlTop);
  window.resize(400, 300);
  window.show();
  Settle();
  EXPECT_EQ(panel->size(), QSize(106, 10));
  EXPECT_EQ(panel->ShowSpeed->toolTip(), QStringLiteral("最小化面板"));
  // QIcon has no equality operator, but copies of one icon share a cache key. ShowHide[1] shows
  // while the panel is open and ShowHide[0] while it is folded.
  EXPECT_EQ(panel->ShowSpeed->icon().cacheKey(), panel->ShowHide[1].cacheKey());

  panel->ShowSpeed->click();  // the first click folds
  Settle();
  EXPECT_EQ(pnlTop->height(), 10);
  EXPECT_EQ(panel->ShowSpeed->toolTip(), QStringLiteral("最大化面板"));
  EXPECT_EQ(panel->ShowSpeed->icon().cacheKey(), panel->ShowHide[0].cacheKey());

  panel->ShowSpeed->click();
  Settle();
  EXPECT_EQ(pnlTop->height(), 87);
  EXPECT_EQ(panel->ShowSpeed->toolTip(), QStringLiteral("最小化面板"));

  // A panel outside any layout works the same.
  QWidget loose;
  loose.resize(300, 64);
  auto *loosePanel = new TWorkPanel(&loose);
  // The loose widget is not shown, so the handler is called directly instead of through a click.
  loosePanel->ShowSpeedClick(loosePanel->ShowSpeed);
  EXPECT_EQ(loose.height(), 10);
  loosePanel->ShowSpeedClick(loosePanel->ShowSpeed);
  EXPECT_EQ(loose.height(), 64);
}

// The plain widgets Panel2 and Panel1 drop out of the path, but the grid, a plain widget too, is
// named because the path starts from it. Each name is followed by a dot, the last one included,
// and null gives an empty string.
TEST(ComponentPath, RunsThroughTheWindowAndTheFrameButNotThePanelsBetween) {
  TestApp();
  TForm window(nullptr, TFormStyle::fsNormal);
  window.setObjectName(QStringLiteral("frm_Velmora"));
  auto *panel = new QWidget(&window);
  panel->setObjectName(QStringLiteral("Panel2"));
  auto *frame = new TFrame(panel);
  frame->setObjectName(QStringLiteral("DataView1"));
  auto *inner = new QWidget(frame);
  inner->setObjectName(QStringLiteral("Panel1"));
  auto *grid = new QWidget(inner);
  grid->setObjectName(QStringLiteral("DataViewGrid"));
  EXPECT_EQ(GetComponentPath(grid), QStringLiteral("frm_Velmora.DataView1.DataViewGrid."));
  EXPECT_EQ(GetComponentPath(&window), QStringLiteral("frm_Velmora."));
  EXPECT_EQ(GetComponentPath(nullptr), QString());
}

// The site lookups of the windows: key and list field SITE_NAME, index field SITE_CODE.
class ResolveLookup : public TAppHolder, public ::testing::Test {
protected:
  void SetUp() override {
    FillSites(sites);
    dsSites.SetDataSet(&sites);
    cds.CreateDataSet({Def("SITE", TFieldType::ftString)});
    // Append leaves the new record in an editing state, which resolving needs for a box bound to a
    // data source.
    cds.Append();
    ds.SetDataSet(&cds);
    auto *layout = new QVBoxLayout(&window);
    combo = new TDBLookupComboboxEh(&window);
    combo->SetListSource(&dsSites);
    combo->SetKeyField(QStringLiteral("SITE_NAME"));
    combo->SetListField(QStringLiteral("SITE_NAME"));
    combo->SetIndexField(QStringLiteral("SITE_CODE"));
    combo->SetDataSource(&ds);
    combo->SetDataField(QStringLiteral("SITE"));
    next = new QLineEdit(&window);
    layout->addWidget(combo);
    layout->addWidget(next);
  }

  // Types into the box and leaves it, the exit handler resolving the text.
  void TypeAndLeave(const QString &text) {
    FocusIn(combo);
    // Selecting all first makes the typed text replace what the previous case left in the box.
    SendKey(combo, Qt::Key_A, Qt::ControlModifier);
    TypeText(combo, text);
    next->setFocus(Qt::TabFocusReason);
    Settle();
  }

  // The datasets and sources are declared before window, so window and the combo box it owns are
  // destroyed while what they point to still exists.
  TClientDataSet sites;
  TDataSource dsSites;
  TClientDataSet cds;
  TDataSource ds;
  QWidget window;
  TDBLookupComboboxEh *combo;
  QLineEdit *next;
};

// 755 is a site code and ends as the name 深圳, 北京 is a name already, and 广州 matches nothing, so the
// box is emptied and keeps the focus for another try.
TEST_F(ResolveLookup, ACodeOrANameEndsAsTheNameAndAnythingElseEmptiesTheBox) {
  combo->OnExit = [this](QObject *) { ResolveLookupText(combo); };
  const struct {
    const char *typed;
    const char *shown;
    bool focusKept;
  } cases[] = {{"755", "深圳", false}, {"北京", "北京", false}, {"广州", "", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    TypeAndLeave(QString::fromUtf8(c.typed));
    EXPECT_EQ(combo->Text(), QString::fromUtf8(c.shown));
    const TField *site = cds.FieldByName(QStringLiteral("SITE"));
    // An empty expected text stands for a field that is null, not one holding an empty string.
    if (*c.shown)
      EXPECT_EQ(site->AsString(), QString::fromUtf8(c.shown));
    else
      EXPECT_TRUE(site->IsNull());
    EXPECT_EQ(QApplication::focusWidget() == combo, c.focusKept);
  }
}

TEST_F(ResolveLookup, DoesNothingWhileTheRecordIsNotBeingEdited) {
  // Post ends the append, so cds is only browsing from here on.
  cds.Post();
  combo->SetDataSource(nullptr);  // a free-standing box is resolved
  combo->setEditText(QStringLiteral("021"));
  ResolveLookupText(combo);
  EXPECT_EQ(combo->Text(), QStringLiteral("上海"));

  combo->SetDataSource(&ds);  // a browsing record is left alone
  // The text is set after the data source is attached, so 021 is what the box holds when resolving
  // is asked for.
  combo->setEditText(QStringLiteral("021"));
  ResolveLookupText(combo);
  EXPECT_EQ(combo->Text(), QStringLiteral("021"));
}

}  // namespace
