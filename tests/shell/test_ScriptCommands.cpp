// The script runner's commands against a window of ordinary controls, in process.

#include "platform/base/Exception.h"
#include "platform/ui/TChildMessage.h"
#include "platform/ui/TInputBoxService.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TRadioGroup.h"
#include "shell/THostApplication.h"
#include "shell/THostMainForm.h"
#include "shell/TScriptRunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A control whose timer handler fails once, as a window's poll timer may.
class TFailingEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;
  // A zero interval fires as soon as the event loop runs, so the exception is thrown while the
  // script is being played and not in the test body.
  void Arm() { FTimer = startTimer(0); }

protected:
  void timerEvent(QTimerEvent *) override {
    // Stopped before the throw, because a zero timer left running would fire again on each pass of
    // the loop and report the error over and over.
    killTimer(FTimer);
    throw Exception(QStringLiteral("详细：保存失败"));
  }

private:
  int FTimer = 0;
};

// Plays scripts in process against frm_Test, a window of ordinary controls. Handlers connected in
// SetUp only count or record what reaches them, so a test compares those fields and the controls'
// state with the lines Run returns. Run also sends errors raised in event handlers into the same
// output.
class ScriptCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Host = std::make_unique<THostMainForm>(TStationSettings{}, nullptr);
    Host->show();

    Window = new QWidget;
    Window->setObjectName(QStringLiteral("frm_Test"));
    Window->setWindowTitle(QStringLiteral("测试窗体"));
    auto *layout = new QVBoxLayout(Window);
    // The order of the Add calls is part of the tests: the "controls" listing is expected in this
    // order.
    Name = Add<QLineEdit>(layout, "edtName");
    Name->setText(QStringLiteral("old"));
    Next = Add<QLineEdit>(layout, "edtNext");
    Next->setText(QStringLiteral("x"));
    Manual = Add<QCheckBox>(layout, "chk1");
    Direction = Add<QComboBox>(layout, "cbbDirection");
    Direction->addItems({QStringLiteral("进港"), QStringLiteral("出港")});
    auto *group = Add<QGroupBox>(layout, "rg1");
    auto *groupLayout = new QVBoxLayout(group);
    // These buttons get no object names. Scripts reach them through the group as rg1:1 and rg1:2,
    // and the "controls" listing leaves them out.
    for (const char *text : {"A", "B"}) groupLayout->addWidget(new QRadioButton(QLatin1String(text), group));
    Kind = Add<TRadioGroup>(layout, "rg2");
    Kind->SetItems({QStringLiteral("进港"), QStringLiteral("出港")});
    Kind->OnClick = [this](QObject *) { ++KindClicks; };
    Save = Add<QPushButton>(layout, "btnSave");
    Ask = Add<QPushButton>(layout, "btnAsk");
    AskText = Add<QPushButton>(layout, "btnAskText");
    Fail = Add<TFailingEdit>(layout, "edtFail");
    Grid = Add<QTableView>(layout, "grid");
    Model.setHorizontalHeaderLabels({QStringLiteral("车牌"), QStringLiteral("重量")});
    Model.appendRow({new QStandardItem(QStringLiteral("粤A12345")), new QStandardItem(QStringLiteral("9000"))});
    Model.appendRow({new QStandardItem(QStringLiteral("粤B24680")), new QStandardItem(QStringLiteral("6100"))});
    Grid->setModel(&Model);

    QObject::connect(Save, &QPushButton::clicked, [this] { ++Saves; });
    QObject::connect(Ask, &QPushButton::clicked, [this] {
      // Each box overwrites Answer, so after several clicks it holds the last result.
      Answer = TMessageBoxService::Show(QStringLiteral("详细：确定？"), QStringLiteral("提示"), TMsgIcon::Question,
                                        TMsgButtons::YesNo);
    });
    QObject::connect(AskText, &QPushButton::clicked, [this] {
      // The last argument limits the text to 5 characters. Each call is recorded, with an empty
      // optional standing for a cancelled box.
      Typed.push_back(TInputBoxService::Ask(QStringLiteral("车牌："), QStringLiteral("提示"), QString(), 5));
    });
    QObject::connect(Name, &QLineEdit::returnPressed, [this] { ++Returns; });
    QObject::connect(Name, &QLineEdit::textEdited, [this] { ++Edits; });
    QObject::connect(Grid, &QTableView::doubleClicked, [this](const QModelIndex &i) { DoubleClicked = i.row(); });
    Name->installEventFilter(&Exits);

    // Hands the window to the host form in the way a child window announces itself. It stays a
    // top-level window and is not placed in the MDI area.
    SendChildMessage(Host.get(), UM_CHILD_CREATE, Window);
    Window->show();
  }

  void TearDown() override {
    // Window has no parent, so the fixture deletes it, and its controls with it. That happens
    // while Host, and the Model the grid reads from, still exist.
    delete Window;
    Host.reset();
  }

  // Creates a control as a child of Window and gives it the name by which scripts address it, as
  // in frm_Test.edtName.
  template <class T>
  T *Add(QVBoxLayout *layout, const char *name) {
    auto *w = new T(Window);
    w->setObjectName(QLatin1String(name));
    layout->addWidget(w);
    return w;
  }

  QStringList Run(const QString &script) {
    const QString file = Dir.filePath(QStringLiteral("s.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    // The test program's application object must be a THostApplication, as the error sink belongs
    // to it.
    auto *app = qobject_cast<THostApplication *>(QCoreApplication::instance());
    TScriptRunner runner(Host.get());
    // The sink prints through the runner, so errors land among the script's own lines in the order
    // they happen.
    app->SetErrorSink([&runner](const QString &m) { runner.Print(QStringLiteral("error: ") + m); });
    QString problem;
    EXPECT_TRUE(runner.Load(file, &problem)) << problem.toStdString();
    testing::internal::CaptureStdout();
    runner.Start();
    QCoreApplication::exec();
    // The sink holds a reference to the local runner, so it must be removed before this function
    // returns.
    app->SetErrorSink(nullptr);
    return QString::fromStdString(testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  struct TExitCounter : QObject {
    int Count = 0;
    // Returns false so that the edit still handles the event itself; the filter only counts.
    bool eventFilter(QObject *, QEvent *e) override {
      if (e->type() == QEvent::FocusOut) ++Count;
      return false;
    }
  };

  QTemporaryDir Dir;
  std::unique_ptr<THostMainForm> Host;
  QWidget *Window = nullptr;
  QLineEdit *Name = nullptr;
  QLineEdit *Next = nullptr;
  QCheckBox *Manual = nullptr;
  QComboBox *Direction = nullptr;
  TRadioGroup *Kind = nullptr;
  int KindClicks = 0;
  QPushButton *Save = nullptr;
  QPushButton *Ask = nullptr;
  QPushButton *AskText = nullptr;
  std::vector<std::optional<QString>> Typed;
  TFailingEdit *Fail = nullptr;
  QTableView *Grid = nullptr;
  QStandardItemModel Model;
  TExitCounter Exits;
  int Saves = 0;
  int Returns = 0;
  int Edits = 0;
  // -1 means no row was double-clicked, since row indices start at 0.
  int DoubleClicked = -1;
  // Starts as OK, which the Yes/No box cannot give, so an untouched value cannot pass for an
  // answer.
  TMsgResult Answer = TMsgResult::OK;
};

}  // namespace

TEST_F(ScriptCommandsTest, TypingLeavingAndKeysReachTheControl) {
  // The text to type is the rest of the line, spaces included, and replaces what was there. A type
  // step with no text empties the control, so edtNext loses its "x".
  const QStringList out = Run(QStringLiteral(
      "type frm_Test.edtName 粤A 12345\n"
      "key frm_Test.edtName Enter\n"
      "leave frm_Test.edtName\n"
      "show frm_Test.edtName\n"
      "type frm_Test.edtNext\n"));
  EXPECT_EQ(Name->text(), QStringLiteral("粤A 12345"));
  EXPECT_GT(Edits, 0);  // typed, not set: edit handlers run
  EXPECT_EQ(Returns, 1);
  // At least one, because focus may leave the edit more than once while the script runs.
  EXPECT_GE(Exits.Count, 1);
  EXPECT_TRUE(Next->text().isEmpty());
  EXPECT_EQ(out, QStringList{QStringLiteral("show: frm_Test.edtName | 粤A 12345 | enabled=yes | visible=yes | readonly=no")});
}

TEST_F(ScriptCommandsTest, ButtonsChecksRadioItemsAndComboItems) {
  // Checking chk1 twice must leave it on, so "on" sets a state and does not toggle. Items count
  // from 1 in scripts: rg2:2 gives ItemIndex 1.
  const QStringList out = Run(QStringLiteral(
      "click frm_Test.btnSave\ncheck frm_Test.chk1 on\ncheck frm_Test.chk1 on\n"
      "click frm_Test.rg1:2\nselect frm_Test.cbbDirection 出港\nselect frm_Test.cbbDirection 过磅\n"
      "click frm_Test.rg2:2\nclick frm_Test.rg2:3\n"));
  EXPECT_EQ(Saves, 1);
  EXPECT_TRUE(Manual->isChecked());
  // Items 0 and 1 are A and B because rg1 was created before rg2.
  const QList<QRadioButton *> items = Window->findChildren<QRadioButton *>();
  EXPECT_FALSE(items[0]->isChecked());
  EXPECT_TRUE(items[1]->isChecked());
  EXPECT_EQ(Direction->currentText(), QStringLiteral("出港"));
  EXPECT_EQ(Kind->ItemIndex(), 1);
  // One click only: the failing rg2:3 must not reach the group's handler.
  EXPECT_EQ(KindClicks, 1);
  ASSERT_EQ(out.size(), 2);
  EXPECT_TRUE(out[0].startsWith(QStringLiteral("script: line 6: "))) << out[0].toStdString();
  EXPECT_TRUE(out[1].startsWith(QStringLiteral("script: line 8: "))) << out[1].toStdString();
}

TEST_F(ScriptCommandsTest, BoxesTakeTheQueuedAnswerOrTheirDefault) {
  // The queued No serves one box. The second click finds the queue empty and gets the default,
  // Yes.
  const QStringList out = Run(QStringLiteral("answer No\nclick frm_Test.btnAsk\nclick frm_Test.btnAsk\n"));
  EXPECT_EQ(out, (QStringList{QStringLiteral("box: 提示 | question | 详细：确定？ | No"),
                              QStringLiteral("box: 提示 | question | 详细：确定？ | Yes")}));
  EXPECT_EQ(Answer, TMsgResult::Yes);
}

TEST_F(ScriptCommandsTest, TextBoxesTakeTheQueuedTextCutToTheirLengthOrAreCancelled) {
  // Four boxes against three queued answers: the text is cut from "粤A 123456" to the 5 characters
  // "粤A 12", the second box is cancelled as asked, and the third is cancelled because nothing is
  // queued. OK without text confirms an empty string.
  const QStringList out = Run(QStringLiteral("input OK 粤A 123456\nclick frm_Test.btnAskText\n"
                                             "input Cancel\nclick frm_Test.btnAskText\nclick frm_Test.btnAskText\n"
                                             "input OK\nclick frm_Test.btnAskText\n"));
  EXPECT_EQ(out, (QStringList{QStringLiteral("input: 提示 | 车牌： | 粤A 12 | OK"), QStringLiteral("input: 提示 | 车牌： |  | Cancel"),
                              QStringLiteral("input: 提示 | 车牌： |  | Cancel"), QStringLiteral("input: 提示 | 车牌： |  | OK")}));
  // The printed lines show cancelled and empty text alike; here std::nullopt and an empty QString
  // keep them apart.
  EXPECT_EQ(Typed, (std::vector<std::optional<QString>>{QStringLiteral("粤A 12"), std::nullopt, std::nullopt, QString()}));
}

TEST_F(ScriptCommandsTest, AnErrorGoesToTheErrorDisplayAndTheScriptGoesOn) {
  // Armed before Run, but the timer can fire only once the loop turns; "wait 20" gives it time.
  // The click after it shows that the runner outlived the exception.
  Fail->Arm();
  const QStringList out = Run(QStringLiteral("wait 20\nclick frm_Test.btnSave\n"));
  EXPECT_EQ(out, QStringList{QStringLiteral("error: 详细：保存失败")});
  EXPECT_EQ(Saves, 1);
}

TEST_F(ScriptCommandsTest, GridsDumpAndDoubleClick) {
  // The dump prints the header row first, with tabs between columns. Row 2 in the script is model
  // row 1.
  const QStringList out = Run(QStringLiteral("dump frm_Test.grid\ndblclick frm_Test.grid 2\n"));
  EXPECT_EQ(out, (QStringList{QStringLiteral("dump: 车牌\t重量"), QStringLiteral("dump: 粤A12345\t9000"),
                              QStringLiteral("dump: 粤B24680\t6100")}));
  EXPECT_EQ(DoubleClicked, 1);
}

TEST_F(ScriptCommandsTest, TheSearchBoxFindsTextInTheGridHandedOver) {
  Host->ResetSearch(Grid);
  EXPECT_EQ(Host->SearchGrid(), Grid);
  EXPECT_TRUE(Host->FindNext(QStringLiteral("6100")));
  EXPECT_EQ(Grid->currentIndex(), Model.index(1, 1));
  EXPECT_TRUE(Host->FindNext(QStringLiteral("粤")));
  // The search goes on from the cell after 1,1, the last in the grid, so it starts again at the
  // top. The match in 1,0 lies behind the current cell, and 0,0 is reached first. Part of a cell's
  // text is enough.
  EXPECT_EQ(Grid->currentIndex(), Model.index(0, 0));  // wraps round
  EXPECT_FALSE(Host->FindNext(QStringLiteral("沪")));
  Host->ResetSearch(nullptr);
  // With no grid handed over, text that was found a moment ago is no longer found.
  EXPECT_FALSE(Host->FindNext(QStringLiteral("粤")));
}

TEST_F(ScriptCommandsTest, TheToolbarClicksTheCurrentWindowsQueryAndSaveButtons) {
  auto *child = new QWidget;
  child->setObjectName(QStringLiteral("frm_Child"));
  auto *query = new QPushButton(child);
  int queries = 0;
  QObject::connect(query, &QPushButton::clicked, [&queries] { ++queries; });
  child->setProperty("QueryButton", QVariant::fromValue<QObject *>(query));
  // Save sits in frm_Test and not in this child, so the toolbar must go by the property's pointer
  // and not look for a button inside the current window.
  child->setProperty("SaveButton", QVariant::fromValue<QObject *>(Save));
  auto *area = Host->findChild<QMdiArea *>();
  // The subwindow takes ownership of the child, so deleting sub at the end also removes the query
  // button, while the counter its handler refers to is still alive.
  QMdiSubWindow *sub = area->addSubWindow(child);
  SendChildMessage(Host.get(), UM_CHILD_CREATE, child);
  sub->show();
  area->setActiveSubWindow(sub);
  ASSERT_EQ(Host->CurrentWindow(), child);
  Host->findChild<QAction *>(QStringLiteral("actQuery"))->trigger();
  Host->findChild<QAction *>(QStringLiteral("actSave"))->trigger();
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(Saves, 1);
  child->setProperty("QueryButton", QVariant());
  Host->findChild<QAction *>(QStringLiteral("actQuery"))->trigger();  // no button: nothing
  EXPECT_EQ(queries, 1);
  delete sub;
}

TEST_F(ScriptCommandsTest, ScriptsReachTheToolbarAndTheSearchBoxOfTheMainForm) {
  // The current window has a button of the toolbar's name: the script must still reach the toolbar.
  auto *child = new QWidget;
  child->setObjectName(QStringLiteral("frm_Child"));
  auto *layout = new QVBoxLayout(child);
  auto *post = new QPushButton(QStringLiteral("保存"), child);
  post->setObjectName(QStringLiteral("btnPost"));
  auto *sameName = new QPushButton(child);
  sameName->setObjectName(QStringLiteral("btnSave"));
  layout->addWidget(post);
  layout->addWidget(sameName);
  int posts = 0, sameNameClicks = 0;
  QObject::connect(post, &QPushButton::clicked, [&posts] { ++posts; });
  QObject::connect(sameName, &QPushButton::clicked, [&sameNameClicks] { ++sameNameClicks; });
  // The save button is the one named btnPost, while the child's own btnSave is a decoy whose
  // clicks must stay at 0. The query button is frm_Test's Save, so Saves counts the toolbar's
  // query click here.
  child->setProperty("SaveButton", QVariant::fromValue<QObject *>(post));
  child->setProperty("QueryButton", QVariant::fromValue<QObject *>(Save));
  auto *area = Host->findChild<QMdiArea *>();
  QMdiSubWindow *sub = area->addSubWindow(child);
  SendChildMessage(Host.get(), UM_CHILD_CREATE, child);
  sub->show();
  area->setActiveSubWindow(sub);
  Host->ResetSearch(Grid);

  const QStringList out = Run(QStringLiteral(
      "click frm_Main.btnSave\nclick frm_Main.btnQuery\n"
      "type frm_Main.edtSearch 6100\nkey frm_Main.edtSearch Enter\nshow frm_Main.edtSearch\n"
      "controls frm_Main\n"));
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(sameNameClicks, 0);
  EXPECT_EQ(Saves, 1);
  EXPECT_EQ(Grid->currentIndex(), Model.index(1, 1));
  EXPECT_TRUE(out.contains(QStringLiteral("show: frm_Main.edtSearch | 6100 | enabled=yes | visible=yes | readonly=no")));
  EXPECT_TRUE(out.contains(QStringLiteral("control: btnQuery | QToolButton | 查询 | visible=yes")));
  EXPECT_TRUE(out.contains(QStringLiteral("control: btnSave | QToolButton | 保存 | visible=yes")));
  EXPECT_TRUE(out.contains(QStringLiteral("control: edtSearch | QLineEdit | 6100 | visible=yes")));
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("script:"))) << line.toStdString();
    // Listing the main form must stop at the windows in its MDI area, or the child's controls
    // would appear among the toolbar's.
    EXPECT_FALSE(line.contains(QStringLiteral("btnPost"))) << "a control of the window inside the main form";
  }
  delete sub;
}

TEST_F(ScriptCommandsTest, ControlsListsEveryNamedControlOfAWindow) {
  // A password field must be listed under a fixed mask: 4 characters go in and 8 asterisks come
  // out, so not even the length shows.
  Next->setEchoMode(QLineEdit::Password);
  Next->setText(QStringLiteral("pw-7"));
  const QStringList out = Run(QStringLiteral("controls frm_Test\ncontrols frm_None\n"));
  QStringList names;
  // mid(9) drops the 9 characters of "control: ", and the text up to the next space is the name:
  // "control: edtName | QLineEdit" gives "edtName".
  for (const QString &line : out)
    if (line.startsWith(QStringLiteral("control: "))) names << line.mid(9).section(QLatin1Char(' '), 0, 0);
  EXPECT_EQ(names, (QStringList{QStringLiteral("edtName"), QStringLiteral("edtNext"), QStringLiteral("chk1"),
                                QStringLiteral("cbbDirection"), QStringLiteral("rg1"), QStringLiteral("rg2"),
                                QStringLiteral("btnSave"), QStringLiteral("btnAsk"), QStringLiteral("btnAskText"),
                                QStringLiteral("edtFail"), QStringLiteral("grid")}));
  EXPECT_TRUE(out.contains(QStringLiteral("control: edtName | QLineEdit | old | visible=yes")));
  EXPECT_TRUE(out.contains(QStringLiteral("control: cbbDirection | QComboBox | 进港 | visible=yes")));
  EXPECT_TRUE(out.contains(QStringLiteral("control: edtNext | QLineEdit | ******** | visible=yes")));
  EXPECT_FALSE(out.join(QLatin1Char('\n')).contains(QStringLiteral("pw-7")));
  EXPECT_EQ(out.last(), QStringLiteral("script: line 2: no window \"frm_None\""));
}

TEST_F(ScriptCommandsTest, WindowsOfTheirOwnAreFoundByName) {
  // A report preview opens as a window of its own, outside the MDI area.
  QWidget preview(nullptr, Qt::Window);
  preview.setObjectName(QStringLiteral("frPreview"));
  auto *layout = new QVBoxLayout(&preview);
  auto *exit = new QPushButton(QStringLiteral("退出"), &preview);
  exit->setObjectName(QStringLiteral("btnExit"));
  layout->addWidget(exit);
  int clicks = 0;
  QObject::connect(exit, &QPushButton::clicked, [&clicks] { ++clicks; });
  preview.show();
  QStringList out = Run(QStringLiteral("click frPreview.btnExit\nshow frPreview.btnExit\n"));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(out.contains(QStringLiteral("show: frPreview.btnExit | 退出 | enabled=yes | visible=yes | readonly=no")));
  // Once closed it is gone for the script.
  preview.hide();
  // The window is only hidden; the object and its name still exist until the test returns. The
  // lookup must therefore pass over windows that are not visible, and the click count must stay at
  // 1.
  out = Run(QStringLiteral("click frPreview.btnExit\n"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(out, QStringList{QStringLiteral("script: line 1: no window \"frPreview\"")});
}
