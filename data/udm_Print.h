#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TClientDataSet;
class TfrCSVExport;
class TfrDBDataSet;
class TfrHTMLTableExport;
class TfrJPEGExport;
class TfrPDFExport;
class TfrReport;
class TfrRTFExport;
class TfrTextExport;
class TfrXLSXExport;

// Report printing: prints a dataset through a template of the station's "Report\" folder,
// with the header objects filled from the values read once at start-up, and shows the
// preview, from which the user prints or exports.
class Tdm_Print : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString FSite MEMBER FSite CONSTANT)
  Q_PROPERTY(QString FEmployeeName MEMBER FEmployeeName CONSTANT)
  Q_PROPERTY(QString FEmployeeCode MEMBER FEmployeeCode CONSTANT)
  Q_PROPERTY(QString FCompanyName MEMBER FCompanyName CONSTANT)

public:
  explicit Tdm_Print(QObject *owner = nullptr);
  ~Tdm_Print() override;

  // Prints `DataSet` with the template `TemplateName` (a file name without folder) and shows
  // the preview. `BeforePrepare`, when given, runs after the template is loaded and filled.
  // Every failure is shown with the caption "打印报表"; the dataset keeps its current record.
  void PrintReport(TClientDataSet *DataSet, const QString &TemplateName,
                   const std::function<void()> &BeforePrepare = {});
  // Fills "ReportTitle", "PrintMan", "PrintSite", "PrintDateTime" and "PrintPage" of the
  // loaded template, where it has them.
  void FillReportVariables();
  // The designer on the template at `FileName` (a full path, e.g. TemplatePath("Velmora1.frf")),
  // with no dataset bound and nothing filled; its field list offers the fields of `Fields`
  // when given (their names only: the dataset stays unbound). A file not there yet opens an
  // empty template that saving creates; a faulty one is shown (caption "报表设计") and no
  // designer opens.
  void DesignReport(const QString &FileName, const TClientDataSet *Fields = nullptr);
  // The path PrintReport reads `TemplateName` from.
  static QString TemplatePath(const QString &TemplateName);

  QString FSite;
  QString FEmployeeName;
  QString FEmployeeCode;
  QString FCompanyName;

  TfrReport *frReport;
  TfrDBDataSet *frDBDataSet;
  // The exporters the preview offers, in this order.
  TfrPDFExport *frPDFExport;
  TfrTextExport *frTextExport;
  TfrCSVExport *frCSVExport;
  TfrXLSXExport *frOLEExcelExport;
  TfrRTFExport *frRtfAdvExport;
  TfrJPEGExport *frJPEGExport;
  TfrHTMLTableExport *frHTMLTableExport;
};

extern Tdm_Print *dm_Print;
