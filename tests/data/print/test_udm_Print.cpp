// Tdm_Print on a temporary station folder, under a host main form that publishes the
// global values and the server clock.

#include "platform/report/ReportTestSupport.h"
#include "platform/report/TfrPrepare.h"

#include "data/udm_Print.h"
#include "platform/base/Exception.h"
#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrDesignerForm.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/report/TfrReport.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TScreen.h"
#include "host/VelmoraHostContract.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>

// Plays the host's main form through two properties: GlobalValueAddr hands out the address of
// Values as an integer, so the form must outlive whatever still reads the list through that
// number. The edits are children of the form, which deletes them.
class TPrintHost : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(qlonglong GlobalValueAddr READ GlobalValueAddr)
  Q_PROPERTY(QDateTime ServerDateTime READ ServerDateTime)

public:
  TPrintHost() {
    // The row order matters: SetValue addresses the edits by position, so 1 is employeeName and 3
    // is CompanyName.
    const std::pair<const char *, QString> values[] = {{"site", QStringLiteral("广州天河站")},
                                                       {"employeeName", QStringLiteral("张三")},
                                                       {"employeeCode", QStringLiteral("0001")},
                                                       {"CompanyName", QStringLiteral("华南转运中心")}};
    for (const auto &[name, text] : values) {
      auto *edit = new QLineEdit(text, this);
      edit->setObjectName(QLatin1String(name));
      edit->hide();
      Values.append(edit);
    }
  }
  qlonglong GlobalValueAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Values)); }
  QDateTime ServerDateTime() const { return QDateTime(QDate(2026, 5, 6), QTime(10, 20, 47)); }
  // The index is not checked; the cast holds because the constructor appends QLineEdits.
  void SetValue(int index, const QString &text) { qobject_cast<QLineEdit *>(Values[index])->setText(text); }

  TVelmoraObjectList Values;
};

namespace {

class PrintTest : public ::testing::Test {
protected:
  // Print is built last because Tdm_Print takes the global values while it is constructed: the
  // home folder, the main form and both globals must be in place by then.
  PrintTest() {
    TestApp();
    qputenv("VELMORA_HOME", Home.path().toUtf8());
    QDir(Home.path()).mkpath(QStringLiteral("Report"));
    Host = std::make_unique<TPrintHost>();
    App.SetMainForm(Host.get());
    FPrevious = Application;
    MakeCurrentApplication(&App);
    FPreviousScreen = Screen;
    Screen = &Scr;
    Print = std::make_unique<Tdm_Print>();
  }
  // Print goes first, while Application and Screen still point at this fixture's objects. The
  // globals are put back before App and Scr are destroyed as members, so they are not left
  // pointing at dead objects.
  ~PrintTest() override {
    Print.reset();
    // Freeing one preview may free another with it: hold them by guarded pointers.
    QList<QPointer<QWidget>> previews;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frPreview")) previews << w;
    // A guarded pointer whose widget has already gone reads null, and deleting null does nothing.
    for (const QPointer<QWidget> &w : previews) delete w.data();
    Screen = FPreviousScreen;
    MakeCurrentApplication(FPrevious);
    qunsetenv("VELMORA_HOME");
  }

  // QFile::copy does not overwrite, so an earlier file, such as the faulty one a test wrote, is
  // removed first.
  QString InstallPass() {
    const QString path = Home.filePath(QStringLiteral("Report/Velmora1.frf"));
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(PassTemplatePath(), path));
    return path;
  }
  void InstallTemplate(const TfrTemplate &t, const QString &name) { t.SaveToFile(Home.filePath(QStringLiteral("Report/") + name)); }

  // A missing preview is recorded with EXPECT because ASSERT needs a void function. The empty
  // report is static so that the reference returned in that case outlives the call.
  const TfrPreparedReport &Shown() {
    TfrPreviewForm *preview = Print->frReport->Preview();
    EXPECT_NE(preview, nullptr);
    static const TfrPreparedReport none;
    return preview ? preview->Pages() : none;
  }

  // Declared first and so destroyed last: the folder outlives the other members.
  QTemporaryDir Home;
  std::unique_ptr<TPrintHost> Host;
  TApplication App;
  TScreen Scr;
  std::unique_ptr<Tdm_Print> Print;
  TClientDataSet Trucks;
  // Collects the message boxes in Shown, where the tests count them; an empty list means that a
  // print raised no complaint.
  TBoxRecorder Boxes;

private:
  TApplication *FPrevious = nullptr;
  TScreen *FPreviousScreen = nullptr;
};

TEST_F(PrintTest, NoDataIsRefusedBeforeTheTemplateIsLookedFor) {
  // No template in the folder: had it been looked for, the message would name it.
  TClientDataSet empty;
  FillTrucks(empty, {});
  // Three kinds of no data: no dataset, one never filled and one filled with no rows. The cast
  // gives the braced list a single element type, which a bare nullptr would prevent.
  for (TClientDataSet *set : {static_cast<TClientDataSet *>(nullptr), &Trucks, &empty}) {
    Print->PrintReport(set, QStringLiteral("Velmora1.frf"));
  }
  ASSERT_EQ(Boxes.Shown.size(), 3u);
  for (const TMessageBoxRequest &box : Boxes.Shown) {
    EXPECT_EQ(box.Text, QStringLiteral("详细：没有可打印的数据！"));
    EXPECT_EQ(box.Caption, QStringLiteral("打印报表"));
    EXPECT_EQ(box.Icon, TMsgIcon::Warning);
  }
  EXPECT_EQ(Print->frReport->Preview(), nullptr);
}

TEST_F(PrintTest, AMissingTemplateNamesItsFullPath) {
  // Rows are needed here, or the no-data message would come before the one about the file.
  FillTrucks(Trucks, SampleTrucks());
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text,
            QStringLiteral("详细：报表文件\"%1\"不存在！").arg(Home.filePath(QStringLiteral("Report/Velmora1.frf"))));
  EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("打印报表"));
  EXPECT_EQ(Scr.Cursor(), crDefault);
  EXPECT_FALSE(Trucks.ControlsDisabled());
}

TEST_F(PrintTest, ThePassIsFilledFromTheValuesReadAtStartUp) {
  // The host's user changes after start-up: the printout keeps the first values.
  Host->SetValue(1, QStringLiteral("李四"));
  Host->SetValue(3, QStringLiteral("别的公司"));
  InstallPass();
  FillTrucks(Trucks, SampleTrucks());
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  EXPECT_TRUE(Boxes.Shown.empty());
  const TfrPreparedReport &pages = Shown();
  ASSERT_EQ(pages.Count(), 3);
  // Page index 1 is the second record's page, which is why its footer reads 第2页/共3页.
  const TfrPreparedPage &page = pages.Pages[1];
  EXPECT_EQ(Named(page, QStringLiteral("ReportTitle"))->Text, QStringLiteral("华南转运中心"));
  EXPECT_EQ(Named(page, QStringLiteral("PrintMan"))->Text, QStringLiteral("打印人：张三(0001)"));
  EXPECT_EQ(Named(page, QStringLiteral("PrintSite"))->Text, QStringLiteral("打印站点：广州天河站"));
  // Compared up to the minute only, which leaves room for a clock that runs on from the host's
  // 10:20:47: 13 seconds remain before the text would differ.
  EXPECT_TRUE(Named(page, QStringLiteral("PrintDateTime"))->Text.startsWith(QStringLiteral("打印时间：2026-05-06 10:20:")));
  EXPECT_EQ(Named(page, QStringLiteral("PrintPage"))->Text, QStringLiteral("第2页/共3页"));
  EXPECT_EQ(Named(page, QStringLiteral("TruckNumber"))->Text, QStringLiteral("车牌号码：粤A88"));
  EXPECT_EQ(Named(page, QStringLiteral("TruckBarcode"))->Text, QStringLiteral("880000"));
}

TEST_F(PrintTest, PrintingTwiceFillsFromTheFileEachTime) {
  InstallPass();
  FillTrucks(Trucks, SampleTrucks());
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  // The first run leaves the header memos filled in the report. Filling those again instead of the
  // file's own text could repeat a value, as in 张三(0001)张三(0001).
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  EXPECT_TRUE(Boxes.Shown.empty());
  const TfrPreparedPage &page = Shown().Pages[0];
  EXPECT_EQ(Named(page, QStringLiteral("ReportTitle"))->Text, QStringLiteral("华南转运中心"));
  EXPECT_EQ(Named(page, QStringLiteral("PrintMan"))->Text, QStringLiteral("打印人：张三(0001)"));
  EXPECT_EQ(Named(page, QStringLiteral("PrintSite"))->Text, QStringLiteral("打印站点：广州天河站"));
}

TEST_F(PrintTest, ATemplateWithoutTheHeaderObjectsPrintsUnchanged) {
  TfrTemplate listing = ListingTemplate();
  listing.Bands[4].Objects[0].Name = QStringLiteral("Total");  // and the footer's memo renamed
  // With this memo renamed too, no object carries a name the header filling looks for, so nothing
  // may be changed and nothing may fail for want of one.
  listing.Bands[3].Objects[0].Name = QStringLiteral("PageNo");
  InstallTemplate(listing, QStringLiteral("list.frf"));
  FillTrucks(Trucks, ManyTrucks(50));
  Print->PrintReport(&Trucks, QStringLiteral("list.frf"));
  EXPECT_TRUE(Boxes.Shown.empty());
  // The reference is prepared from the same template and rows without going through Print, so a
  // difference can only come from what PrintReport adds.
  const TfrPreparedReport direct = PrepareReport(listing, &Trucks);
  const TfrPreparedReport &shown = Shown();
  // Has to stop the test on a mismatch: the loop below indexes the shown pages by the direct
  // report's count.
  ASSERT_EQ(shown.Count(), direct.Count());
  for (int p = 0; p < direct.Count(); ++p) EXPECT_TRUE(shown.Pages[size_t(p)].Objects == direct.Pages[size_t(p)].Objects);
  EXPECT_EQ(Named(shown.Pages[1], QStringLiteral("PageNo"))->Text, QStringLiteral("第2页/共2页"));
}

TEST_F(PrintTest, AFaultyTemplateIsShownAndTheDatasetIsBackAsItWas) {
  FillTrucks(Trucks, SampleTrucks());
  // Record 2 rather than the first, so that a position put back can be told from one left at the
  // start.
  Trucks.SetRecNo(2);
  const QString path = Home.filePath(QStringLiteral("Report/Velmora1.frf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"format\":\"velmora-report\",\"version\":1,\"bands\":[{\"type\":");
  file.close();
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：报表文件\"%1\"格式错误：第 1 行：内容不完整（文件被截断？）").arg(path));
  EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("打印报表"));
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(Trucks.RecNo(), 2);
  EXPECT_FALSE(Trucks.ControlsDisabled());
  EXPECT_EQ(Scr.Cursor(), crDefault);
  EXPECT_EQ(Print->frReport->Preview(), nullptr);
  // Usable again: a good template prints at once.
  InstallPass();
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  // Still the one box of the failed run: the good print added none.
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Print->frReport->Preview(), nullptr);
}

TEST_F(PrintTest, BeforePrepareRunsBusyAndAnyMoveIsUndone) {
  InstallPass();
  FillTrucks(Trucks, SampleTrucks());
  Trucks.SetRecNo(3);
  int calls = 0;
  // The checks inside run in the middle of PrintReport; calls proves that they ran at all, and
  // exactly once.
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"), [&] {
    ++calls;
    EXPECT_EQ(Scr.Cursor(), crBusy);
    EXPECT_TRUE(Trucks.ControlsDisabled());
    EXPECT_EQ(Print->frDBDataSet->DataSet(), &Trucks);
    // Filled before this runs.
    EXPECT_EQ(Print->frReport->FindObject(QStringLiteral("PrintSite"))->Text, QStringLiteral("打印站点：广州天河站"));
    // Moves from record 3 to record 1, so the RecNo of 3 expected afterwards shows that the
    // position was restored.
    Trucks.First();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Trucks.RecNo(), 3);
  EXPECT_EQ(Scr.Cursor(), crDefault);
  // An error raised there is shown like the others.
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"), [] { throw Exception(QStringLiteral("准备失败")); });
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：准备失败"));
  EXPECT_FALSE(Trucks.ControlsDisabled());
}

TEST_F(PrintTest, ARecordBeingEditedPrintsAsTypedAndStaysInItsEdit) {
  InstallPass();
  FillTrucks(Trucks, SampleTrucks());
  Trucks.SetRecNo(2);
  Trucks.Edit();
  // Typed but not posted: the new name exists only in the edit in progress.
  Trucks.FieldByName(QStringLiteral("TRUCK_NAME"))->SetAsString(QStringLiteral("改过的名称"));
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Trucks.State(), dsEdit);
  EXPECT_EQ(Trucks.RecNo(), 2);
  // No change logged means that the record was not posted to get the typed text onto the page;
  // page index 1 below is record 2.
  EXPECT_EQ(Trucks.ChangeCount(), 0);
  EXPECT_EQ(Named(Shown().Pages[1], QStringLiteral("TruckName"))->Text, QStringLiteral("班车名称：改过的名称"));
}

TEST_F(PrintTest, TheDesignerOpensOnTheTemplateUnfilledAndUnbound) {
  const QString path = InstallPass();
  // Printing first leaves a dataset linked and the header memos filled in the report.
  FillTrucks(Trucks, SampleTrucks());
  Print->PrintReport(&Trucks, QStringLiteral("Velmora1.frf"));
  Print->DesignReport(Print->TemplatePath(QStringLiteral("Velmora1.frf")));
  TfrDesignerForm *designer = Print->frReport->Designer();
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(designer->FileName(), path);
  // Compared with a fresh load of the file, so anything the print left in the report's own objects
  // would show up as a difference.
  EXPECT_TRUE(designer->Template() == TfrTemplate::LoadFromFile(path));
  // The title is empty in the file, while the print before had set it to 华南转运中心.
  EXPECT_EQ(designer->Template().FindObject(QStringLiteral("ReportTitle"))->Text, QString());
}

TEST_F(PrintTest, TheDesignerStartsATemplateNotThereYetAndRefusesAFaultyOne) {
  const QString path = Print->TemplatePath(QStringLiteral("Velmora1.frf"));
  // InstallPass was not called, so the Report folder exists but the file does not; the designer
  // must open all the same, with this path as its file name.
  Print->DesignReport(path);
  TfrDesignerForm *designer = Print->frReport->Designer();
  ASSERT_NE(designer, nullptr);
  designer->AddObject(TfrObjectType::Memo);
  designer->SaveToFile(designer->FileName());
  // The first memo added is named Memo1; finding it after a reload proves that the save reached
  // the file.
  EXPECT_NE(TfrTemplate::LoadFromFile(path).FindObject(QStringLiteral("Memo1")), nullptr);
  // Without this the first designer would still be there, and the null expected at the end could
  // not show that the faulty file opened none.
  delete designer;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Well-formed JSON this time: the fault is the unknown band type. The band has no name, so the
  // message quotes an empty one before naming Chart.
  file.write("{\"format\":\"velmora-report\",\"version\":1,\"bands\":[{\"type\":\"Chart\"}]}");
  file.close();
  Print->DesignReport(path);
  EXPECT_EQ(Print->frReport->Designer(), nullptr);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text,
            QStringLiteral("详细：报表文件\"%1\"格式错误：区段\"\"：未知的区段类型\"Chart\"").arg(path));
  EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("报表设计"));
}

}  // namespace

#include "test_udm_Print.moc"
