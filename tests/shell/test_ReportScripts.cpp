// The report preview and designer driven by scripts through the runner, as the truck
// register's scenarios drive them: windows of their own, found by name.

#include "platform/report/ReportTestSupport.h"

#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrDesignerCanvas.h"
#include "platform/report/TfrDesignerForm.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/report/TfrReport.h"
#include "shell/THostApplication.h"
#include "shell/THostMainForm.h"
#include "shell/TScriptRunner.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs script text against a real host form and report inside the test process. SetUp copies the
// pass template into a temporary directory and ties sample truck rows to the report through the
// data link. A test opens the preview or designer itself, then Run plays the script, whose steps
// find that window by its object name. Results are checked twice: in the lines the runner prints,
// and in what is left in the report, the designer or the file.
class ReportScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    Host = std::make_unique<THostMainForm>(TStationSettings{}, nullptr);
    Host->show();
    // A copy, because the designer test saves over this file.
    File = Dir.filePath(QStringLiteral("Velmora1.frf"));
    ASSERT_TRUE(QFile::copy(PassTemplatePath(), File));
    FillTrucks(Trucks, SampleTrucks());
    Link.SetDataSet(&Trucks);
    Report.SetDataset(&Link);
    Report.AddExportFilter(&Pdf);
    Report.LoadFromFile(File);
  }
  void TearDown() override {
    // The preview and the designer are top-level windows that the host form does not own, and a
    // test may end with one still open. They are deleted here while the report they belong to
    // still exists, since the fixture's members are destroyed only after TearDown.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frPreview") || w->objectName() == QLatin1String("frDesigner")) delete w;
    Host.reset();
  }

  // Start() sets the script going and exec() runs the event loop it needs. These scripts have no
  // quit step, so Run relies on the loop ending when the script does. The file is closed before
  // Load so that all its text is on disk.
  QStringList Run(const QString &script) {
    const QString file = Dir.filePath(QStringLiteral("s.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    TScriptRunner runner(Host.get());
    QString problem;
    EXPECT_TRUE(runner.Load(file, &problem)) << problem.toStdString();
    // Capturing starts after loading, so the result holds only what the running steps print.
    testing::internal::CaptureStdout();
    runner.Start();
    QCoreApplication::exec();
    // Skipping empty parts drops the empty piece after the last newline, so each entry is a
    // printed line.
    return QString::fromStdString(testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QTemporaryDir Dir;
  QString File;
  std::unique_ptr<THostMainForm> Host;
  TClientDataSet Trucks;
  TfrDBDataSet Link;
  TfrPDFExport Pdf;
  // Declared last and so destroyed first: it is handed the addresses of Link and Pdf, and Link
  // that of Trucks, so none of them goes before its user.
  TfrReport Report;
};

TEST_F(ReportScriptTest, AScriptExportsThePassesToPdfThroughThePreview) {
  Report.ShowReport();
  const QString pdf = Dir.filePath(QStringLiteral("pass.pdf"));
  // The steps follow a user's path: last page, page number, export dialog, exit. The single %1
  // takes the path of the PDF in the temporary directory.
  const QStringList out = Run(QStringLiteral("click frPreview.btnLast\n"
                                             "show frPreview.edtPage\n"
                                             "click frPreview.btnExport\n"
                                             "select frExportDialog.cbbFormat PDF 文件\n"
                                             "type frExportDialog.edtFileName %1\n"
                                             "click frExportDialog.btnOK\n"
                                             "click frPreview.btnExit\n")
                                  .arg(pdf));
  // A step that fails prints a line starting with "script:", so having none means each step found
  // its control and was carried out.
  for (const QString &line : out) EXPECT_FALSE(line.startsWith(QStringLiteral("script:"))) << line.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("show: frPreview.edtPage | 3 | enabled=yes | visible=yes | readonly=no")));
  // The "-" sends the extracted text to standard output, where RunTool picks it up. Finding a
  // plate there shows that the PDF holds real text, not just a picture of it.
  const TToolRun text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  EXPECT_TRUE(text.Out.contains(QStringLiteral("粤B12345")));
  // btnExit must also clear the report's pointer to its preview, not merely hide the window.
  EXPECT_EQ(Report.Preview(), nullptr);
}

TEST_F(ReportScriptTest, AScriptMovesAnObjectInTheDesignerAndSavesIt) {
  Report.DesignReport();
  // The loaded template is a temporary that dies at the end of this statement, so the rectangle is
  // copied out rather than the object pointer kept.
  const QRectF before = TfrTemplate::LoadFromFile(File).FindObject(QStringLiteral("TruckNumber"))->Rect;
  const QStringList out = Run(QStringLiteral("select frDesigner.cbbObjects TruckNumber\n"
                                             "key frDesigner.pbDesign Right\n"
                                             "key frDesigner.pbDesign Right\n"
                                             "type frDesigner.edtTop 30\n"
                                             "leave frDesigner.edtTop\n"
                                             "click frDesigner.btnSave\n"
                                             "click frDesigner.btnExit\n"));
  for (const QString &line : out) EXPECT_FALSE(line.startsWith(QStringLiteral("script:"))) << line.toStdString();
  // Nothing asked on closing: it was saved.
  for (const QString &line : out) EXPECT_FALSE(line.startsWith(QStringLiteral("box:"))) << line.toStdString();
  EXPECT_EQ(Report.Designer(), nullptr);
  const QRectF after = TfrTemplate::LoadFromFile(File).FindObject(QStringLiteral("TruckNumber"))->Rect;
  // Two Right keys add 1 mm each to the left edge, the typed 30 becomes the top, and the size
  // stays as it was. Reading the file again proves that the change was saved and not only shown.
  EXPECT_EQ(after, QRectF(before.left() + 2, 30, before.width(), before.height()));
  // Reopened, the designer shows it there.
  Report.DesignReport();
  // Each Run has its own runner and capture, so this output holds nothing from the first script.
  const QStringList again = Run(QStringLiteral("select frDesigner.cbbObjects TruckNumber\nshow frDesigner.edtTop\n"));
  EXPECT_TRUE(again.contains(QStringLiteral("show: frDesigner.edtTop | 30.0 mm | enabled=yes | visible=yes | readonly=no")))
      << again.join(QLatin1Char('\n')).toStdString();
}

// The mouse in scripts: a field list's row dropped on the surface makes a memo there, clicks
// at a point pick objects (with Shift, one more); a drop where nothing takes it, a row the
// list lacks and a point outside the control are reported and the script goes on.
TEST_F(ReportScriptTest, AScriptDropsAFieldOnTheDesignerAndPicksObjectsByClicking) {
  // The pointer is kept because this test looks at the designer's template and selection in
  // memory; nothing is saved.
  TfrDesignerForm *designer = Report.DesignReport();
  ASSERT_NE(designer, nullptr);
  // The pass: 5 mm margins, its data band on top; 4 pixels a millimetre.
  const QStringList out = Run(QStringLiteral("drop frDesigner.lstFields 2 frDesigner.pbDesign 420 260\n"
                                             "drop frDesigner.lstFields 2 frDesigner.pbDesign 420 8\n"
                                             "drop frDesigner.lstFields 99 frDesigner.pbDesign 420 260\n"
                                             "clickat frDesigner.pbDesign 192 130\n"
                                             "clickat frDesigner.pbDesign 500 272 Shift\n"
                                             "clickat frDesigner.pbDesign 5000 10\n"));
  const QStringList failures = out.filter(QStringLiteral("script:"));
  // Comparing the whole list also proves that steps 1, 4 and 5 succeeded. Step 2 is refused
  // because 8 pixels is 2 mm from the top, inside the 5 mm margin.
  EXPECT_EQ(failures, (QStringList{QStringLiteral("script: line 2: \"frDesigner.pbDesign\" takes no drop at 420,8"),
                                   QStringLiteral("script: line 3: \"frDesigner.lstFields\" has no row 99"),
                                   QStringLiteral("script: line 6: 5000,10 lies outside \"frDesigner.pbDesign\"")}))
      << out.join(QLatin1Char('\n')).toStdString();
  const TfrObject *dropped = designer->Template().FindObject(QStringLiteral("Memo1"));
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->Text, QStringLiteral("[TRUCK_NAME]"));
  // Pixels become millimetres inside the margins: 420 / 4 - 5 = 100 and 260 / 4 - 5 = 60.
  EXPECT_EQ(dropped->Rect.topLeft(), QPointF(100, 60));
  QStringList picked;
  // Picked() gives pairs of band and object indices, turned into names here. The Shift click at
  // 500,272 falls at 120,63 mm, to the right of and below the new memo's corner at 100,60, so the
  // memo joins the first object instead of replacing it.
  for (const auto &[band, object] : designer->Canvas()->Picked())
    picked << designer->Template().Bands[size_t(band)].Objects[size_t(object)].Name;
  EXPECT_EQ(picked, (QStringList{QStringLiteral("TruckNumber"), QStringLiteral("Memo1")}));
}

// Malformed mouse steps are refused when the script is read, naming the line.
TEST_F(ReportScriptTest, MalformedMouseStepsAreRefusedWhenRead) {
  // Each pair is a one-line script and the exact message expected for it. Parse is static and
  // needs no host form, so these errors appear before any step could run.
  const std::pair<const char *, const char *> cases[] = {
      {"clickat frDesigner.pbDesign 10 x", "line 1: \"x\" is not a number of pixels"},
      {"clickat frDesigner.pbDesign 10 20 Meta", "line 1: unknown keys \"Meta\""},
      {"drop frDesigner.lstFields first frDesigner.pbDesign 1 2", "line 1: ROW must be a number"},
      {"drop frDesigner.lstFields 1 frDesigner.pbDesign 1", "line 1: \"drop\" needs more arguments"}};
  for (const auto &[line, error] : cases) {
    // Adds the script line to a failure message, as the checks below are shared by the four cases.
    SCOPED_TRACE(line);
    const QString file = Dir.filePath(QStringLiteral("bad.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(line);
    f.close();
    QList<TScriptRunner::TStep> steps;
    QString problem;
    EXPECT_FALSE(TScriptRunner::Parse(file, &steps, &problem));
    EXPECT_EQ(problem, QString::fromUtf8(error));
  }
}

}  // namespace
