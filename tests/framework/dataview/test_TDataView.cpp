/*
 * Checks how a TDataView grid keeps its column layout in an ini file, and how its footers, enabled
 * state and title sorting follow the dataset. SetUp points the global IniStorageManager at a file
 * in a temporary folder and loads three rows; Open builds a named window over them, and closing or
 * deleting that window saves the layout. Tests then read the file back or open a window of the
 * same name again. The ini section is the path of object names, so form and frame need their names
 * before the window is shown. Windows should be gone before TearDown deletes the storage manager.
 */
#include "framework/frame_DataView.h"
#include "framework/ufrm_BasicBoot.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridScript.h"
#include "platform/ini/TIniFile.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"
#include "framework/TIniPropStorageManEh.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// One window with one grid frame, set up as the truck register sets up its grid.
struct TWindow {
  // View is a child of Form and is deleted with it, so neither pointer may be used once the form
  // is gone.
  TForm *Form = nullptr;
  TDataView *View = nullptr;

  TColumnEh *Col(const char *field) const {
    return View->DataViewGrid->ColumnByField(QString::fromLatin1(field));
  }
  // Lists the fields in the grid's own column order, which follows when a header section is moved.
  QString Order() const {
    QStringList fields;
    for (int i = 0; i < View->DataViewGrid->ColumnCount(); ++i)
      fields << View->DataViewGrid->Column(i)->FieldName();
    return fields.join(QLatin1Char(' '));
  }
};

class DataViewTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast this function. The object is left alive for the tests that follow.
    static int argc = 1;
    static char name[] = "test_dataview";
    static char *argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_TRUE(station.isValid());
    // The folder has to exist beforehand because saving does not create it. The ini file itself is
    // left out, so a test starts without a saved layout.
    ASSERT_TRUE(QDir(station.path()).mkpath(QStringLiteral("WindowsIni")));
    iniFile = station.filePath(QStringLiteral("WindowsIni/Velmora.ini"));
    IniStorageManager = new TIniPropStorageManEh;
    IniStorageManager->SetIniFileName(iniFile);

    TDataPacket packet;
    // ORIG_WEIGHT is the one float field, which lets it be summed and sorted by number.
    for (const char *name : {"TRUCK_NUMBER", "OWNER_CENTER", "TRUCK_MAN", "ORIG_WEIGHT", "GUID"})
      packet.Fields.push_back({QString::fromLatin1(name),
                               QByteArray(name) == "ORIG_WEIGHT" ? TFieldType::ftFloat : TFieldType::ftString,
                               0, {}, {}});
    packet.Rows = {{QStringLiteral("粤B1"), QStringLiteral("深圳"), QStringLiteral("张三"), 6000.0, QStringLiteral("g1")},
                   {QStringLiteral("粤B2"), QStringLiteral("广州"), QStringLiteral("李四"), 7000.5, QStringLiteral("g2")},
                   {QStringLiteral("粤B3"), QStringLiteral("深圳"), QStringLiteral("王五"), 5000.0, QStringLiteral("g3")}};
    cds.LoadFromPacket(std::move(packet));
  }

  void TearDown() override {
    delete IniStorageManager;
    // The manager is a global, so it is set to null to keep later code from reaching a deleted
    // object.
    IniStorageManager = nullptr;
  }

  // Builds the window in the order a real one needs: names and columns first, then the dataset,
  // then show. A saved layout has been applied by the time this returns. With firstColumnHidden,
  // TRUCK_MAN exists in the grid but is not visible.
  TWindow Open(const QString &windowName, bool firstColumnHidden = false) {
    TWindow w;
    w.Form = new TForm(nullptr, TFormStyle::fsNormal);
    w.Form->setObjectName(windowName);
    w.Form->resize(800, 400);
    w.View = new TDataView(w.Form);
    w.View->setObjectName(QStringLiteral("DataView1"));
    TDBGridEh *grid = w.View->DataViewGrid;
    grid->AddColumn(QStringLiteral("TRUCK_MAN"), QStringLiteral("车主/押车员"), 80, !firstColumnHidden);
    grid->AddColumn(QStringLiteral("TRUCK_NUMBER"), QStringLiteral("班车牌号"), 80);
    grid->AddColumn(QStringLiteral("OWNER_CENTER"), QStringLiteral("所属中心"), 100);
    grid->AddColumn(QStringLiteral("ORIG_WEIGHT"), QStringLiteral("班车重量(Kg)"), 80);
    grid->AddColumn(QStringLiteral("GUID"), QString(), 64);  // visible, untitled
    w.View->DS->SetDataSet(&cds);
    w.Form->show();
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.Form));
    return w;
  }

  // Deletes the form outright instead of asking it to close, so OnClose plays no part, yet the
  // layout is still saved. Resetting w drops the dangling pointers.
  void Close(TWindow &w) {
    delete w.Form;
    w = {};
  }

  QTemporaryDir station;
  QString iniFile;
  TClientDataSet cds;
};

// TRUCK_MAN comes first but is hidden, so the label and the count land on TRUCK_NUMBER, one in
// each of the two footer rows. The column order stays as built because there is nothing to load.
TEST_F(DataViewTest, RecordCountFootersGoToTheFirstVisibleFieldColumnWithoutAnIniFile) {
  ASSERT_FALSE(QFile::exists(iniFile));
  TWindow w = Open(QStringLiteral("frm_A"), true);
  TDBGridEh *grid = w.View->DataViewGrid;
  EXPECT_EQ(grid->FooterRowCount(), 2);
  EXPECT_EQ(w.Col("TRUCK_MAN")->FooterCount(), 0);
  ASSERT_EQ(w.Col("TRUCK_NUMBER")->FooterCount(), 2);
  EXPECT_EQ(grid->FooterText(w.Col("TRUCK_NUMBER"), 0), QStringLiteral("记录数"));
  EXPECT_EQ(grid->FooterText(w.Col("TRUCK_NUMBER"), 1), QStringLiteral("3"));
  EXPECT_EQ(w.Col("TRUCK_NUMBER")->Footer(1).Alignment, Qt::AlignCenter);
  EXPECT_EQ(w.Col("OWNER_CENTER")->FooterCount(), 0);
  EXPECT_EQ(w.Order(), QStringLiteral("TRUCK_MAN TRUCK_NUMBER OWNER_CENTER ORIG_WEIGHT GUID"));
  // The count is live: appending and posting one record takes the footer from 3 to 4.
  cds.Append();
  cds.Post();
  EXPECT_EQ(grid->FooterText(w.Col("TRUCK_NUMBER"), 1), QStringLiteral("4"));
  Close(w);
}

TEST_F(DataViewTest, NarrowedAndReorderedColumnsSurviveCloseAndReopen) {
  TWindow w = Open(QStringLiteral("frm_Velmora"));
  QHeaderView *header = w.View->DataViewGrid->horizontalHeader();
  // What a user's drags do to the header.
  header->resizeSection(w.Col("OWNER_CENTER")->Section(), 61);
  // moveSection works on visual positions, while Section() gives the logical index, hence the
  // conversion. ORIG_WEIGHT moves from position 3 to 1 and pushes TRUCK_NUMBER and OWNER_CENTER
  // one place to the right.
  header->moveSection(header->visualIndex(w.Col("ORIG_WEIGHT")->Section()),
                      header->visualIndex(w.Col("TRUCK_NUMBER")->Section()));
  const QString order = w.Order();
  EXPECT_EQ(order, QStringLiteral("TRUCK_MAN ORIG_WEIGHT TRUCK_NUMBER OWNER_CENTER GUID"));
  Close(w);

  const TIniFile ini(iniFile);
  const QString section = QStringLiteral("frm_Velmora.DataView1.DataViewGrid.");
  // The list ends with a semicolon after the last name, and GUID is missing from it because it has
  // no title.
  EXPECT_EQ(ini.ReadString(section, QStringLiteral("FieldIndex"), QString()),
            QStringLiteral("TRUCK_MAN;ORIG_WEIGHT;TRUCK_NUMBER;OWNER_CENTER;"));
  EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("OWNER_CENTER"), 0), 61);
  EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("TRUCK_NUMBER"), 0), 80);
  EXPECT_FALSE(ini.ValueExists(section, QStringLiteral("GUID")));  // untitled: not saved

  w = Open(QStringLiteral("frm_Velmora"));
  EXPECT_EQ(w.Order(), order);
  EXPECT_EQ(w.Col("OWNER_CENTER")->Width(), 61);
  // What the user sees: the header shows the columns in the saved order and width.
  header = w.View->DataViewGrid->horizontalHeader();
  QStringList shown;
  // Walks the header from left to right and looks up the column behind each section, so a grid
  // whose column list was reordered without its header would be caught.
  for (int visual = 0; visual < header->count(); ++visual)
    for (int i = 0; i < w.View->DataViewGrid->ColumnCount(); ++i)
      if (w.View->DataViewGrid->Column(i)->Section() == header->logicalIndex(visual))
        shown << w.View->DataViewGrid->Column(i)->FieldName();
  EXPECT_EQ(shown.join(QLatin1Char(' ')), order);
  EXPECT_EQ(header->sectionSize(w.Col("OWNER_CENTER")->Section()), 61);
  Close(w);
}

TEST_F(DataViewTest, HiddenColumnsAreNeitherSavedNorTouchedOnLoad) {
  {
    // The inner block ends this TIniFile before Open reads the same file.
    TIniFile ini(iniFile);
    const QString section = QStringLiteral("frm_A.DataView1.DataViewGrid.");
    ini.WriteInteger(section, QStringLiteral("TRUCK_MAN"), 200);
    ini.WriteInteger(section, QStringLiteral("ORIG_WEIGHT"), 0);      // 0: ignored
    ini.WriteInteger(section, QStringLiteral("owner_center"), 140);  // letter case ignored
    ini.WriteString(section, QStringLiteral("FieldIndex"),
                    QStringLiteral("TRUCK_MAN;NO_SUCH;owner_center;ORIG_WEIGHT;"));
  }
  TWindow w = Open(QStringLiteral("frm_A"), true);
  // The hidden column keeps its built width of 80 although the file says 200.
  EXPECT_EQ(w.Col("TRUCK_MAN")->Width(), 80);
  EXPECT_EQ(w.Col("OWNER_CENTER")->Width(), 140);
  EXPECT_EQ(w.Col("ORIG_WEIGHT")->Width(), 80);
  // Named visible columns first, in their saved order; the others keep their relative order.
  EXPECT_EQ(w.Order(), QStringLiteral("OWNER_CENTER ORIG_WEIGHT TRUCK_MAN TRUCK_NUMBER GUID"));
  Close(w);
  const TIniFile ini(iniFile);
  // Saving rewrites the list from the grid: NO_SUCH and the hidden column are gone, the name
  // appears in the grid's own letter case, and TRUCK_NUMBER has been added.
  EXPECT_EQ(ini.ReadString(QStringLiteral("frm_A.DataView1.DataViewGrid."), QStringLiteral("FieldIndex"), QString()),
            QStringLiteral("OWNER_CENTER;ORIG_WEIGHT;TRUCK_NUMBER;"));
  // The hidden column's old entry stays as it was: it is neither written nor listed.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("frm_A.DataView1.DataViewGrid."), QStringLiteral("TRUCK_MAN"), 0), 200);
}

TEST_F(DataViewTest, SameFrameNamesOnTwoWindowsUseTwoSections) {
  TWindow a = Open(QStringLiteral("frm_A"));
  TWindow b = Open(QStringLiteral("frm_B"));
  a.View->DataViewGrid->horizontalHeader()->resizeSection(a.Col("TRUCK_NUMBER")->Section(), 33);
  // Both windows save to one file, one after the other, so the second save must leave the first
  // window's section in place.
  Close(a);
  Close(b);
  const TIniFile ini(iniFile);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("frm_A.DataView1.DataViewGrid."), QStringLiteral("TRUCK_NUMBER"), 0), 33);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("frm_B.DataView1.DataViewGrid."), QStringLiteral("TRUCK_NUMBER"), 0), 80);
  b = Open(QStringLiteral("frm_B"));
  EXPECT_EQ(b.Col("TRUCK_NUMBER")->Width(), 80);
  Close(b);
}

TEST_F(DataViewTest, MissingIniFolderIsReportedOnCloseAndNothingIsWritten) {
  const QString elsewhere = station.filePath(QStringLiteral("NoSuchFolder/Velmora.ini"));
  IniStorageManager->SetIniFileName(elsewhere);
  QStringList shown;
  // The responder answers in place of a real message box, which would wait for a user. It captures
  // shown by reference, so it is removed again before shown goes out of scope.
  TMessageBoxService::SetResponder([&](const TMessageBoxRequest &request) {
    shown << request.Caption + QLatin1Char('|') + request.Text;
    return TMsgResult::OK;
  });
  TWindow w = Open(QStringLiteral("frm_A"));
  Close(w);
  // Not while the window was being deleted: once that is over.
  EXPECT_TRUE(shown.isEmpty());
  // The message is put off to the event loop, so it arrives here and not inside the delete.
  QApplication::processEvents();
  TMessageBoxService::SetResponder(nullptr);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown.first().startsWith(QStringLiteral("保存表格布局|详细：")));
  EXPECT_FALSE(QFile::exists(elsewhere));
  EXPECT_FALSE(QDir(station.filePath(QStringLiteral("NoSuchFolder"))).exists());
}

// Counts the times a file is written (each write is a new file renamed over the old one).
class TFileWrites {
public:
  // Watches the folder and not the file: a rename puts a new file under the name, and a watch on
  // the old one would miss it. Events carry names relative to the folder, so just the bare file
  // name is kept for comparing.
  explicit TFileWrites(const QString &fileName) : FName(QFileInfo(fileName).fileName().toUtf8()) {
    // Non-blocking mode makes read fail when no events are waiting, which is what ends the loop in
    // Count().
    FHandle = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FHandle >= 0)
      ::inotify_add_watch(FHandle, QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(),
                          IN_MOVED_TO | IN_CREATE);
  }
  ~TFileWrites() {
    if (FHandle >= 0) ::close(FHandle);
  }
  bool Valid() const { return FHandle >= 0; }
  // Reads the events queued so far and returns the running total since construction, not the
  // number since the last call. A second call that gives the same value therefore means nothing
  // was written in between.
  int Count() {
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = ::read(FHandle, buffer, sizeof buffer)) > 0)
      for (char *p = buffer; p < buffer + n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(p);
        // The name is padded with zero bytes up to len, and QByteArray stops at the first of them.
        // A temporary file's own creation has another name and is not counted.
        if (event->len > 0 && QByteArray(event->name) == FName) ++FCount;
        // Events vary in length, so the next one starts after the fixed part plus this event's len
        // bytes of name.
        p += sizeof(inotify_event) + event->len;
      }
    return FCount;
  }

private:
  QByteArray FName;
  int FHandle = -1;
  int FCount = 0;
};

TEST_F(DataViewTest, TheLayoutIsWrittenOnceBeforeTheWindowIsDeleted) {
  TWindow w = Open(QStringLiteral("frm_V"));
  w.Form->OnClose = [](QObject *, TCloseAction &action) { action = TCloseAction::caFree; };
  w.View->DataViewGrid->horizontalHeader()->resizeSection(w.Col("TRUCK_NUMBER")->Section(), 55);
  // Watching starts after the window is open, so just the writes made by closing and deleting it
  // are counted.
  TFileWrites writes(iniFile);
  ASSERT_TRUE(writes.Valid());
  QPointer<TForm> form = w.Form;
  ASSERT_TRUE(form->Close());
  // Closed, not yet deleted: the layout is on disk already, in one write.
  ASSERT_TRUE(form);
  {
    const TIniFile ini(iniFile);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("frm_V.DataView1.DataViewGrid."), QStringLiteral("TRUCK_NUMBER"), 0), 55);
    EXPECT_EQ(ini.ReadString(QStringLiteral("frm_V.DataView1.DataViewGrid."), QStringLiteral("FieldIndex"), QString()),
              QStringLiteral("TRUCK_MAN;TRUCK_NUMBER;OWNER_CENTER;ORIG_WEIGHT;"));
  }
  EXPECT_EQ(writes.Count(), 1);
  // No event loop is running here, so the deletion that caFree asked for has to be delivered by
  // hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(form);
  EXPECT_EQ(writes.Count(), 1);  // deleting it writes nothing more
}

// Here the form is deleted without being closed first, so saving happens during the deletion. The
// section must still begin with frm_Q, which means the path has to be taken while the frame can
// still reach its form. w is not passed to Close() because its form is already gone.
TEST_F(DataViewTest, WindowFreedThroughTheEventLoopSavesUnderItsFullPath) {
  TWindow w = Open(QStringLiteral("frm_Q"));
  w.View->DataViewGrid->horizontalHeader()->resizeSection(w.Col("TRUCK_NUMBER")->Section(), 44);
  w.Form->deleteLater();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const TIniFile ini(iniFile);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("frm_Q.DataView1.DataViewGrid."), QStringLiteral("TRUCK_NUMBER"), 0), 44);
}

TEST_F(DataViewTest, EditingStatesDisableTheGridUnlessTheWindowTakesTheHandler) {
  TWindow w = Open(QStringLiteral("frm_A"));
  TDBGridEh *grid = w.View->DataViewGrid;
  struct TStep {
    const char *Name;
    std::function<void()> Do;
    bool Enabled;
  };
  // The steps form one sequence on the same dataset, each starting from the state the previous one
  // left, so their order matters.
  const std::vector<TStep> steps = {
      {"edit", [&] { cds.Edit(); }, false},
      {"post", [&] { cds.Post(); }, true},
      {"insert", [&] { cds.Insert(); }, false},
      {"cancel", [&] { cds.Cancel(); }, true},
      {"set key", [&] { cds.SetKey(); }, false},
      {"cancel key", [&] { cds.Cancel(); }, true},
  };
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.Name);
    step.Do();
    EXPECT_EQ(grid->isEnabled(), step.Enabled);
  }
  // Back in browse state, disabled controls come back.
  cds.DisableControls();
  // Going back to browse state is what enables the controls again: there is no EnableControls call
  // here, yet ControlsDisabled() is false after Cancel.
  cds.Edit();
  cds.Cancel();
  EXPECT_FALSE(cds.ControlsDisabled());

  int own = 0;
  // A handler set by the window takes the place of the frame's own reaction, so the grid stays
  // enabled during Edit. It captures own by reference, and the window is closed before own goes
  // away.
  w.View->OnDSStateChange = [&](TDataSource *) { ++own; };
  cds.Edit();
  EXPECT_TRUE(grid->isEnabled());
  // The exact number of state changes is left open; the handler just has to have been called.
  EXPECT_GE(own, 1);
  cds.Cancel();
  Close(w);
}

TEST_F(DataViewTest, PaintedDataColumnsBecomeTitleButtonsAndSortOnClick) {
  TWindow w = Open(QStringLiteral("frm_A"), true);
  TDBGridEh *grid = w.View->DataViewGrid;
  QImage image(grid->size(), QImage::Format_ARGB32);
  // Columns become title buttons as they are drawn, so the grid is painted into an image before
  // the buttons are checked.
  grid->render(&image);
  EXPECT_TRUE(w.Col("ORIG_WEIGHT")->TitleButton());
  EXPECT_TRUE(w.Col("TRUCK_NUMBER")->TitleButton());
  EXPECT_FALSE(w.Col("TRUCK_MAN")->TitleButton());  // hidden: never drawn
  grid->SelectRow(1);
  grid->SelectRow(2);
  ASSERT_EQ(grid->SelectedRows().size(), 2u);
  // The current row is put at the end first, so that the jump to row 0 after sorting can be seen.
  cds.SetCurrentRow(2);
  // A click on a title clears the selection, sorts ascending and goes to the first record, which
  // is then the lightest truck at 5000.
  TGridScript::Click(grid, QStringLiteral("title:ORIG_WEIGHT"));
  EXPECT_TRUE(grid->SelectedRows().empty());
  EXPECT_EQ(cds.CurrentRow(), 0);
  EXPECT_EQ(cds.FieldByName(QStringLiteral("ORIG_WEIGHT"))->AsFloat(), 5000.0);
  // Ctrl adds to the sort instead of replacing it, so ORIG_WEIGHT and TRUCK_NUMBER are both index
  // fields afterwards.
  TGridScript::Click(grid, QStringLiteral("ctrl+title:TRUCK_NUMBER"));
  EXPECT_EQ(cds.IndexFields().size(), 2u);
  Close(w);
}

// A window of the framework built as the five windows build theirs: the frame, its columns
// and the dataset are made before the window is first shown.
class TKindWindow : public Tfrm_BasicBoot {
public:
  // The dataset and the frame are created with the window as their owner, so they are deleted with
  // it.
  TKindWindow(QObject *owner, const QString &kind, const TDataPacket &rows) : Tfrm_BasicBoot(owner) {
    setObjectName(kind);
    cds = new TClientDataSetEx(this);
    cds->setObjectName(QStringLiteral("cds"));
    cds->LoadFromPacket(rows);
    DataView1 = new TDataView(this);
    DataView1->setObjectName(QStringLiteral("DataView1"));
    DataView1->DataViewGrid->AddColumn(QStringLiteral("TRUCK_NUMBER"), QStringLiteral("班车牌号"), 80);
    // The weight column brings two footers of its own, a label and a sum, which share the two
    // footer rows with the record count on TRUCK_NUMBER.
    TColumnEh *weight =
        DataView1->DataViewGrid->AddColumn(QStringLiteral("ORIG_WEIGHT"), QStringLiteral("班车重量(Kg)"), 80);
    weight->AddFooter(TFooterValueType::fvtStaticText, QStringLiteral("总重量"));
    weight->AddFooter(TFooterValueType::fvtSum);
    DataView1->DS->SetDataSet(cds);
    // The work objects are handed over on show, so DataViewGrid() is checked after Show().
    OnShow = [this](QObject *) { SetWorkObjects(DataView1, cds, nullptr, nullptr); };
  }

  TClientDataSetEx *cds;
  TDataView *DataView1;
};

// Each of the five kinds of window shows its data view over a dataset, hands the grid to the
// host through SetWorkObjects, and keeps its layout when the user closes it.
TEST_F(DataViewTest, FrameworkWindowsShowADataViewAndKeepItsLayout) {
  for (const char *kind : {"frm_Velmora", "frm_velmoraQuery", "frm_calWeightInput", "frm_velmoraEdit",
                           "frm_WeigthRPT"}) {
    SCOPED_TRACE(kind);
    auto *window = CreateForm<TKindWindow>(nullptr, QString::fromLatin1(kind), cds.Data());
    window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    TDBGridEh *grid = window->DataView1->DataViewGrid;
    EXPECT_EQ(window->DataViewGrid(), grid);
    // The dump gives the titles, the three rows and the two footer rows, with cells parted by
    // tabs. The sum is 6000 + 7000.5 + 5000 = 18000.5.
    EXPECT_EQ(TGridScript::Dump(grid), QStringList({QStringLiteral("班车牌号\t班车重量(Kg)"),
                                                    QStringLiteral("粤B1\t6000"), QStringLiteral("粤B2\t7000.5"),
                                                    QStringLiteral("粤B3\t5000"), QStringLiteral("记录数\t总重量"),
                                                    QStringLiteral("3\t18000.5")}));
    // Section 0 is TRUCK_NUMBER, the first column added, whose saved width is read back at the
    // end.
    grid->horizontalHeader()->resizeSection(0, 71);
    QPointer<TKindWindow> alive(window);
    EXPECT_TRUE(window->Close());
    // Deleting may take more than one round of deferred events, so up to five are delivered,
    // stopping as soon as the window is gone.
    for (int i = 0; i < 5 && alive; ++i) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    const TIniFile ini(iniFile);
    EXPECT_EQ(ini.ReadInteger(QString::fromLatin1(kind) + QStringLiteral(".DataView1.DataViewGrid."),
                              QStringLiteral("TRUCK_NUMBER"), 0),
              71);
  }
}

}  // namespace
