#pragma once

// Shared by the report tests: the truck rows a pass prints, the shipped pass template, a
// listing template, offscreen rendering and the command-line readers (pdftotext, zbarimg,
// openpyxl) that check what the exporters wrote.

#include "platform/db/TClientDataSet.h"
#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPreparedReport.h"
#include "platform/report/TfrTemplate.h"
#include "platform/ui/UiTestSupport.h"

#include <QDate>
#include <QImage>
#include <QPainter>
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

inline QImage RenderPage(const TfrPreparedPage &page, double dotsPerMm) {
  QImage image(QSize(qRound(page.Size.width() * dotsPerMm), qRound(page.Size.height() * dotsPerMm)),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  TfrPagePainter::PaintPage(painter, page, dotsPerMm);
  painter.end();
  return image;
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
