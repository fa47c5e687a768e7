#pragma once

// Shared by the report tests: the truck rows a pass prints, the shipped pass template, a
// listing template, offscreen rendering against control pictures and the command-line readers (pdftotext, zbarimg,
// openpyxl) that check what the exporters wrote.

#include "platform/db/TClientDataSet.h"
#include "platform/report/TfrJPEGExport.h"
#include "platform/report/TfrPreparedReport.h"
#include "platform/report/TfrTemplate.h"
#include "platform/ui/UiTestSupport.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

struct TTruck {
  QString Number, Name, Site, Center;
  double Tare;
  QString Barcode;
};

inline std::vector<TTruck> SampleTrucks() {
  return {{QStringLiteral("粤B12345"), QStringLiteral("天河一号"), QStringLiteral("广州天河站"),
           QStringLiteral("华南转运中心"), 6000, QStringLiteral("123450")},
          {QStringLiteral("粤A88"), QStringLiteral("白云二号"), QStringLiteral("广州白云站"),
           QStringLiteral("华南转运中心"), 5400.5, QStringLiteral("880000")},
          {QStringLiteral("湘C1234567"), QStringLiteral("长沙专线"), QStringLiteral("长沙岳麓站"),
           QStringLiteral("华中转运中心"), 7250, QStringLiteral("1234567")}};
}

// The columns of TAB_TRUCK_WEIGHT that a pass prints.
inline void FillTrucks(TClientDataSet &set, const std::vector<TTruck> &trucks) {
  set.CreateDataSet({Def("TRUCK_NUMBER", TFieldType::ftString), Def("TRUCK_NAME", TFieldType::ftString),
                     Def("OWNER_SITE", TFieldType::ftString), Def("OWNER_CENTER", TFieldType::ftString),
                     Def("ORIG_WEIGHT", TFieldType::ftFloat), Def("TRUCK_BARCODE", TFieldType::ftString),
                     Def("TRUCK_TODATE", TFieldType::ftDateTime), Def("TRUCK_TODATEEND", TFieldType::ftDateTime)});
  for (const TTruck &t : trucks) {
    set.Append();
    set.FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(t.Number);
    set.FieldByName(QStringLiteral("TRUCK_NAME"))->SetAsString(t.Name);
    set.FieldByName(QStringLiteral("OWNER_SITE"))->SetAsString(t.Site);
    set.FieldByName(QStringLiteral("OWNER_CENTER"))->SetAsString(t.Center);
    set.FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetValue(t.Tare);
    set.FieldByName(QStringLiteral("TRUCK_BARCODE"))->SetAsString(t.Barcode);
    set.FieldByName(QStringLiteral("TRUCK_TODATE"))->SetValue(QDateTime(QDate(2026, 1, 1), QTime()));
    set.FieldByName(QStringLiteral("TRUCK_TODATEEND"))->SetValue(QDateTime(QDate(2026, 12, 31), QTime()));
    set.Post();
  }
  set.MergeChangeLog();
  set.First();
}

inline QString SourcePath(const QString &relative) {
  return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QLatin1Char('/') + relative;
}
inline QString PassTemplatePath() { return SourcePath(QStringLiteral("data/Report/Velmora1.frf")); }

inline TfrObject Obj(TfrObjectType type, const QString &name, QRectF rect) {
  TfrObject o;
  o.Type = type;
  o.Name = name;
  o.Rect = rect;
  return o;
}

inline TfrObject Memo(const QString &name, QRectF rect, const QString &text) {
  TfrObject o;
  o.Name = name;
  o.Rect = rect;
  o.Text = text;
  return o;
}

// An A4 listing: a title, a column header on every page, one 6 mm row per record and a
// page footer "第[PAGE#]页/共[TOTALPAGES]页"; a summary after the last row.
inline TfrTemplate ListingTemplate() {
  TfrTemplate t;
  TfrBand title{TfrBandType::ReportTitle, QStringLiteral("ReportTitle1"), 12, false,
                {Memo(QStringLiteral("Title"), {0, 0, 190, 10}, QStringLiteral("班车清单"))}};
  TfrBand header{TfrBandType::PageHeader, QStringLiteral("PageHeader1"), 8, false,
                 {Memo(QStringLiteral("HNumber"), {0, 0, 60, 8}, QStringLiteral("班车牌号")),
                  Memo(QStringLiteral("HName"), {60, 0, 70, 8}, QStringLiteral("班车名称")),
                  Memo(QStringLiteral("HTare"), {130, 0, 60, 8}, QStringLiteral("班车重量"))}};
  TfrBand data{TfrBandType::MasterData, QStringLiteral("MasterData1"), 6, false,
               {Memo(QStringLiteral("Number"), {0, 0, 60, 6}, QStringLiteral("[TRUCK_NUMBER]")),
                Memo(QStringLiteral("Name"), {60, 0, 70, 6}, QStringLiteral("[TRUCK_NAME]")),
                Memo(QStringLiteral("Tare"), {130, 0, 60, 6}, QStringLiteral("[ORIG_WEIGHT]"))}};
  data.Objects[2].HAlign = TfrHAlign::Right;
  TfrBand footer{TfrBandType::PageFooter, QStringLiteral("PageFooter1"), 8, false,
                 {Memo(QStringLiteral("PrintPage"), {0, 0, 190, 8}, QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页"))}};
  TfrBand summary{TfrBandType::ReportSummary, QStringLiteral("ReportSummary1"), 8, false,
                  {Memo(QStringLiteral("Total"), {0, 0, 190, 8}, QStringLiteral("合计"))}};
  t.Bands = {title, header, data, footer, summary};
  return t;
}

inline std::vector<TTruck> ManyTrucks(int n) {
  std::vector<TTruck> trucks;
  for (int i = 0; i < n; ++i)
    trucks.push_back({QStringLiteral("粤B%1").arg(10000 + i), QStringLiteral("班车%1").arg(i + 1),
                      QStringLiteral("广州天河站"), QStringLiteral("华南转运中心"), 5000.0 + i,
                      QString::number(10000 + i) + QLatin1Char('0')});
  return trucks;
}

// The texts of a page's memos, in the order they were placed.
inline QStringList PageTexts(const TfrPreparedPage &page) {
  QStringList texts;
  for (const TfrObject &o : page.Objects)
    if (o.Type == TfrObjectType::Memo) texts << o.Text;
  return texts;
}

inline const TfrObject *Named(const TfrPreparedPage &page, const QString &name) {
  for (const TfrObject &o : page.Objects)
    if (o.Name == name) return &o;
  return nullptr;
}

// A page as the JPEG exporter draws it, `dotsPerMm` pixels a millimetre.
inline QImage RenderPage(const TfrPreparedPage &page, double dotsPerMm) { return TfrJPEGExport::RenderPage(page, dotsPerMm); }

// Pixels whose grey differs by more than the anti-aliasing of a glyph's edge makes it differ.
inline qint64 DifferingPixels(const QImage &image, const QImage &control) {
  qint64 differing = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    const auto *b = reinterpret_cast<const QRgb *>(control.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) differing += std::abs(qGray(a[x]) - qGray(b[x])) > 96;
  }
  return differing;
}

// As many differing pixels as a page may have and still look like its control: a missing
// word or a line moved by a pixel differs in far more.
inline qint64 DifferingLimit(const QImage &image) { return qint64(image.width()) * image.height() / 20000; }

// A rendered page against tests/platform/report/control/NAME.png. With
// VELMORA_UPDATE_CONTROLS=1 the rendering becomes the control instead (look at it before
// committing it). On a mismatch the rendering and a picture of the differences (the control
// faded, the differing pixels red) are written to rendered/ in the test's working folder,
// the build's folder of this test, and the failure names both.
inline ::testing::AssertionResult LooksLikeControl(const QImage &page, const QString &name) {
  const QImage image = page.convertToFormat(QImage::Format_RGB32);
  const QString control = SourcePath(QStringLiteral("tests/platform/report/control/%1.png").arg(name));
  // Grey pages are kept grey and packed tight: a control is committed.
  if (qEnvironmentVariableIntValue("VELMORA_UPDATE_CONTROLS") == 1 &&
      !(image.allGray() ? image.convertToFormat(QImage::Format_Grayscale8) : image).save(control, "PNG", 0))
    return ::testing::AssertionFailure() << "cannot write " << control.toStdString();
  const QImage expected = QImage(control).convertToFormat(QImage::Format_RGB32);
  qint64 differing = -1;
  if (expected.size() == image.size()) {
    differing = DifferingPixels(image, expected);
    if (differing < DifferingLimit(image)) return ::testing::AssertionSuccess();
  }
  QDir().mkpath(QStringLiteral("rendered"));
  const QString actual = QDir(QStringLiteral("rendered")).absoluteFilePath(name + QStringLiteral(".png"));
  const QString diff = QDir(QStringLiteral("rendered")).absoluteFilePath(name + QStringLiteral("-diff.png"));
  image.save(actual);
  QImage marks(image.size(), QImage::Format_RGB32);
  marks.fill(Qt::white);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int a = qGray(image.pixel(x, y));
      const int b = expected.valid(x, y) ? qGray(expected.pixel(x, y)) : 255;
      marks.setPixel(x, y, std::abs(a - b) > 96 ? qRgb(255, 0, 0) : qRgb(191 + b / 4, 191 + b / 4, 191 + b / 4));
    }
  marks.save(diff);
  auto failure = ::testing::AssertionFailure();
  if (differing < 0)
    failure << "page " << image.width() << "x" << image.height() << " against control " << expected.width() << "x"
            << expected.height() << " (" << control.toStdString() << ")";
  else
    failure << differing << " pixels differ from " << control.toStdString() << " (at most " << DifferingLimit(image) - 1 << ")";
  return failure << "; rendered: " << actual.toStdString() << ", differences: " << diff.toStdString();
}

struct TToolRun {
  int Status = -1;
  QString Out;
  QString Err;
};

inline TToolRun RunTool(const QString &program, const QStringList &args) {
  QProcess process;
  process.start(program, args);
  TToolRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// What zbarimg reads from a picture: "CODE-128:123450" lines.
inline QStringList DecodeBarcodes(const QString &imageFile) {
  const TToolRun run = RunTool(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), imageFile});
  return run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
