// The report preview and designer driven by scripts through the runner, as the truck
// register's scenarios drive them: windows of their own, found by name.

#include "platform/report/ReportTestSupport.h"

#include "platform/report/TfrDBDataSet.h"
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

class ReportScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    Host = std::make_unique<THostMainForm>(TStationSettings{}, nullptr);
    Host->show();
    File = Dir.filePath(QStringLiteral("Velmora1.frf"));
    ASSERT_TRUE(QFile::copy(PassTemplatePath(), File));
    FillTrucks(Trucks, SampleTrucks());
    Link.SetDataSet(&Trucks);
    Report.SetDataset(&Link);
    Report.AddExportFilter(&Pdf);
    Report.LoadFromFile(File);
  }
  void TearDown() override {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frPreview") || w->objectName() == QLatin1String("frDesigner")) delete w;
    Host.reset();
  }

  QStringList Run(const QString &script) {
    const QString file = Dir.filePath(QStringLiteral("s.txt"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    TScriptRunner runner(Host.get());
    QString problem;
    EXPECT_TRUE(runner.Load(file, &problem)) << problem.toStdString();
    testing::internal::CaptureStdout();
    runner.Start();
    QCoreApplication::exec();
    return QString::fromStdString(testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QTemporaryDir Dir;
  QString File;
  std::unique_ptr<THostMainForm> Host;
  TClientDataSet Trucks;
  TfrDBDataSet Link;
  TfrPDFExport Pdf;
  TfrReport Report;
};

TEST_F(ReportScriptTest, AScriptExportsThePassesToPdfThroughThePreview) {
  Report.ShowReport();
  const QString pdf = Dir.filePath(QStringLiteral("pass.pdf"));
  const QStringList out = Run(QStringLiteral("click frPreview.btnLast\n"
                                             "show frPreview.edtPage\n"
                                             "click frPreview.btnExport\n"
                                             "select frExportDialog.cbbFormat PDF 文件\n"
                                             "type frExportDialog.edtFileName %1\n"
                                             "click frExportDialog.btnOK\n"
                                             "click frPreview.btnExit\n")
                                  .arg(pdf));
  for (const QString &line : out) EXPECT_FALSE(line.startsWith(QStringLiteral("script:"))) << line.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("show: frPreview.edtPage | 3 | enabled=yes | visible=yes | readonly=no")));
  const TToolRun text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  EXPECT_TRUE(text.Out.contains(QStringLiteral("粤B12345")));
  EXPECT_EQ(Report.Preview(), nullptr);
}

TEST_F(ReportScriptTest, AScriptMovesAnObjectInTheDesignerAndSavesIt) {
  Report.DesignReport();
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
  EXPECT_EQ(after, QRectF(before.left() + 2, 30, before.width(), before.height()));
  // Reopened, the designer shows it there.
  Report.DesignReport();
  const QStringList again = Run(QStringLiteral("select frDesigner.cbbObjects TruckNumber\nshow frDesigner.edtTop\n"));
  EXPECT_TRUE(again.contains(QStringLiteral("show: frDesigner.edtTop | 30.0 mm | enabled=yes | visible=yes | readonly=no")))
      << again.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
