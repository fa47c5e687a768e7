// The preview window, driven through its named controls as a person or a script would.

#include "ReportTestSupport.h"

#include "platform/report/TfrCSVExport.h"
#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrExportDialog.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/report/TfrReport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Every test starts with an open preview of a listing of 100 trucks. Report is given the addresses
// of Link, Pdf and Csv, which are declared before it and so outlive it: members are destroyed in
// reverse order. Keep that order when adding members.
class PreviewTest : public ::testing::Test {
protected:
  PreviewTest() {
    TestApp();
    FillTrucks(Trucks, ManyTrucks(100));
    Link.SetDataSet(&Trucks);
    Report.SetDataset(&Link);
    Report.Template() = ListingTemplate();
    Report.AddExportFilter(&Pdf);
    Report.AddExportFilter(&Csv);
    Preview = Report.ShowReport();
    Settle();
  }
  // Runs before the members are destroyed, so the window goes while the report still exists. After
  // ExitClosesTheWindow the QPointer is already null, and deleting null does nothing.
  ~PreviewTest() override { delete Preview.data(); }

  // findChild searches the whole tree under the window by object name. ASSERT_NE cannot be used in
  // a function that returns a value, so a missing control is reported by its name and the caller
  // still gets null.
  template <typename T> T *Control(QWidget *window, const char *name) {
    T *control = window->findChild<T *>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  void Click(QWidget *window, const char *name) { Control<QPushButton>(window, name)->click(); }
  // Looked up afresh on each call and null when the preview has no such child, which is how the
  // export test sees that the dialog is gone.
  TfrExportDialog *ExportDialog() { return Preview->findChild<TfrExportDialog *>(QStringLiteral("frExportDialog")); }

  QTemporaryDir Dir;
  TClientDataSet Trucks;
  TfrDBDataSet Link;
  TfrPDFExport Pdf;
  TfrCSVExport Csv;
  TfrReport Report;
  QPointer<TfrPreviewForm> Preview;
  TBoxRecorder Boxes;
};

TEST_F(PreviewTest, ShowsThePreparedPagesAndPagesThroughThem) {
  ASSERT_TRUE(Preview);
  EXPECT_TRUE(Preview->isVisible());
  EXPECT_EQ(Preview->objectName(), QStringLiteral("frPreview"));
  EXPECT_EQ(Preview->Pages().Count(), 3);
  EXPECT_EQ(Control<QLabel>(Preview, "lblPages")->text(), QStringLiteral("/ 3"));
  // The steps build on one another, with pages counted from 0: Next goes 0 to 1 to 2 and then
  // stays on the last page; First returns to 0, where Prior stays; Last gives 2 and Prior 1. The
  // edit box counts from 1, hence Page + 1.
  struct TStep {
    const char *Button;
    int Page;
  } steps[] = {{"btnNext", 1}, {"btnNext", 2}, {"btnNext", 2}, {"btnFirst", 0}, {"btnPrior", 0}, {"btnLast", 2}, {"btnPrior", 1}};
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.Button);
    Click(Preview, step.Button);
    EXPECT_EQ(Preview->PageIndex(), step.Page);
    EXPECT_EQ(Control<QLineEdit>(Preview, "edtPage")->text(), QString::number(step.Page + 1));
  }
  QLineEdit *page = Control<QLineEdit>(Preview, "edtPage");
  page->setText(QStringLiteral("3"));
  // setText does not emit editingFinished, so the signal is sent by hand as if the user had left
  // the field. The typed 3 is page index 2.
  Q_EMIT page->editingFinished();
  EXPECT_EQ(Preview->PageIndex(), 2);
}

TEST_F(PreviewTest, ZoomsToAPercentageThePageWidthOrTheWholePage) {
  // The window must be wider than it is high, or the whole page would not have to come out smaller
  // than the page width below.
  Preview->resize(800, 600);
  Settle();
  QComboBox *zoom = Control<QComboBox>(Preview, "cbbZoom");
  EXPECT_DOUBLE_EQ(Preview->Zoom(), 1.0);
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("50%")));
  EXPECT_DOUBLE_EQ(Preview->Zoom(), 0.5);
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("整页")));
  const double whole = Preview->Zoom();
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("页宽")));
  const double width = Preview->Zoom();
  // A4 upright in a landscape window: the whole page is smaller than the page width.
  EXPECT_LT(whole, width);
  QWidget *view = Preview->findChild<QWidget *>(QStringLiteral("pvPage"));
  ASSERT_NE(view, nullptr);
  QWidget *viewport = view->parentWidget();
  // Page width is still the current choice here, so only the width has to fit; the height is
  // checked after going back to the whole page.
  EXPECT_LE(view->width(), viewport->width());
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("整页")));
  EXPECT_LE(view->height(), viewport->height());
  // A percentage typed in.
  zoom->lineEdit()->setText(QStringLiteral("120"));
  // The number is typed without a percent sign: 120 is read as 120%, a factor of 1.2.
  Q_EMIT zoom->lineEdit()->editingFinished();
  EXPECT_DOUBLE_EQ(Preview->Zoom(), 1.2);
}

TEST_F(PreviewTest, FindsTextPageAfterPage) {
  Control<QLineEdit>(Preview, "edtFind")->setText(QStringLiteral("粤B10050"));
  Click(Preview, "btnFind");
  EXPECT_EQ(Preview->PageIndex(), 1);
  // The header is on every page: the next find moves on, and wraps.
  Control<QLineEdit>(Preview, "edtFind")->setText(QStringLiteral("班车牌号"));
  // A new text is looked for from the page on show, so the first click stays on page index 1.
  // Repeating the same text starts one page further: 2, then round to 0.
  Click(Preview, "btnFind");
  EXPECT_EQ(Preview->PageIndex(), 1);
  Click(Preview, "btnFind");
  EXPECT_EQ(Preview->PageIndex(), 2);
  Click(Preview, "btnFind");
  EXPECT_EQ(Preview->PageIndex(), 0);
  // Wrapping past the last page is not a failure and brings up no message.
  EXPECT_TRUE(Boxes.Shown.empty());
  Control<QLineEdit>(Preview, "edtFind")->setText(QStringLiteral("无此车"));
  Click(Preview, "btnFind");
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("没有找到\"无此车\"。"));
  // A search without a hit leaves the page where it was.
  EXPECT_EQ(Preview->PageIndex(), 0);
}

TEST_F(PreviewTest, ExportsThroughItsDialogAndKeepsItOpenOnFailure) {
  Click(Preview, "btnExport");
  TfrExportDialog *dialog = ExportDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  QComboBox *format = Control<QComboBox>(dialog, "cbbFormat");
  // One entry for each filter the fixture added, PDF and CSV.
  EXPECT_EQ(format->count(), 2);
  // A folder that is not there: the message, and the dialog waits for another name.
  QLineEdit *file = Control<QLineEdit>(dialog, "edtFileName");
  file->setText(Dir.filePath(QStringLiteral("none/listing.pdf")));
  Click(dialog, "btnOK");
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(Boxes.Shown[0].Text.startsWith(QStringLiteral("详细：文件\"%1\"无法写入").arg(file->text())));
  EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("导出"));
  EXPECT_TRUE(dialog->isVisible());
  // Choosing another format changes the file's extension.
  file->setText(Dir.filePath(QStringLiteral("listing.pdf")));
  format->setCurrentIndex(format->findText(QStringLiteral("CSV 文件")));
  // Only the extension is replaced; folder and base name stay.
  EXPECT_EQ(file->text(), Dir.filePath(QStringLiteral("listing.csv")));
  Click(dialog, "btnOK");
  Settle();
  // findChild would still find a hidden dialog, so null means that it was deleted after the
  // successful export.
  EXPECT_EQ(ExportDialog(), nullptr);
  QFile csv(Dir.filePath(QStringLiteral("listing.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // The row of truck 100, its fields joined by semicolons.
  EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains(QStringLiteral("粤B10099;班车100;5099")));
}

TEST_F(PreviewTest, SavesLoadsAndPrintsThePreparedPages) {
  const QString saved = Dir.filePath(QStringLiteral("listing.vrp"));
  Preview->SavePreparedFile(saved);
  // A report of a single page, so the three pages seen after loading can only come from the saved
  // file.
  TfrReport other;
  other.Template() = ListingTemplate();
  other.Template().Bands[2].Objects.clear();
  other.PrepareReport();  // no dataset: one page
  TfrPreviewForm *second = other.ShowPreparedReport();
  EXPECT_EQ(second->Pages().Count(), 1);
  second->LoadPreparedFile(saved);
  EXPECT_EQ(second->Pages().Count(), 3);
  EXPECT_EQ(Control<QLabel>(second, "lblPages")->text(), QStringLiteral("/ 3"));
  // The test deletes this window itself, while the report it belongs to is still in scope.
  delete second;
  // The printer gets the pages asked for.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = Dir.filePath(QStringLiteral("printed.pdf"));
  printer.setOutputFileName(pdf);
  // First and last page, counted from 0 and both included: the second and third of three.
  Preview->Print(printer, 1, 2);
  const TToolRun text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  // pdftotext ends each page with a form feed, so the empty piece after the last one is skipped.
  const QStringList pages = text.Out.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_EQ(pages.size(), 2);
  // Printing part of the report does not renumber it: the first printed page still says 2 of 3.
  EXPECT_TRUE(pages[0].contains(QStringLiteral("第2页/共3页")));
  EXPECT_TRUE(pages[1].contains(QStringLiteral("第3页/共3页")));
}

TEST_F(PreviewTest, ExitClosesTheWindow) {
  Click(Preview, "btnExit");
  Settle();
  // The QPointer turns null only when the window is deleted, so hiding it would not pass. The
  // report must forget its pointer too.
  EXPECT_TRUE(Preview.isNull());
  EXPECT_EQ(Report.Preview(), nullptr);
}

}  // namespace
