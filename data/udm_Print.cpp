/*
 * Sends a dataset through a template file to a report preview and opens the same templates in a
 * designer. A single TfrReport serves both jobs, so each print or design puts its own template in
 * it. Printing keeps a fixed order: check, load, fill the header texts, run the caller's hook,
 * prepare, show. The names filled in are host globals read in the constructor, while the time is
 * asked for at each fill.
 */
#include "data/udm_Print.h"

#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrDesignerForm.h"
#include "platform/report/TfrCSVExport.h"
#include "platform/report/TfrHTMLTableExport.h"
#include "platform/report/TfrJPEGExport.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrRTFExport.h"
#include "platform/report/TfrTextExport.h"
#include "platform/report/TfrXLSXExport.h"
#include "platform/report/TfrReport.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"

#include <QFileInfo>

Tdm_Print *dm_Print = nullptr;

namespace {
const QString Caption = QStringLiteral("打印报表");

void Warn(const QString &text) { TMessageBoxService::Show(QStringLiteral("详细：") + text, Caption, TMsgIcon::Warning); }
}  // namespace

Tdm_Print::Tdm_Print(QObject *owner) : QObject(owner) {
  setObjectName(QStringLiteral("dm_Print"));
  FSite = GetGlobalValue(QStringLiteral("site"));
  FEmployeeName = GetGlobalValue(QStringLiteral("employeeName"));
  FEmployeeCode = GetGlobalValue(QStringLiteral("employeeCode"));
  FCompanyName = GetGlobalValue(QStringLiteral("CompanyName"));

  frReport = new TfrReport(this);
  frReport->setObjectName(QStringLiteral("frReport"));
  frDBDataSet = new TfrDBDataSet(this);
  frDBDataSet->setObjectName(QStringLiteral("frDBDataSet"));
  frReport->SetDataset(frDBDataSet);
  // Takes `auto` and returns the same pointer type, so each member gets its concrete exporter from
  // one call. frReport has to exist by then.
  auto add = [this](auto *filter, const char *name) {
    filter->setObjectName(QLatin1String(name));
    frReport->AddExportFilter(filter);
    return filter;
  };
  frPDFExport = add(new TfrPDFExport(this), "frPDFExport");
  frTextExport = add(new TfrTextExport(this), "frTextExport");
  frTextExport->ScaleX = frTextExport->ScaleY = 1;
  frCSVExport = add(new TfrCSVExport(this), "frCSVExport");
  frCSVExport->ScaleX = frCSVExport->ScaleY = 1;
  frCSVExport->Delimiter = QLatin1Char(';');
  frOLEExcelExport = add(new TfrXLSXExport(this), "frOLEExcelExport");
  frRtfAdvExport = add(new TfrRTFExport(this), "frRtfAdvExport");
  frJPEGExport = add(new TfrJPEGExport(this), "frJPEGExport");
  frHTMLTableExport = add(new TfrHTMLTableExport(this), "frHTMLTableExport");
}

Tdm_Print::~Tdm_Print() = default;

QString Tdm_Print::TemplatePath(const QString &TemplateName) {
  return StationPath(QStringLiteral("Report\\") + TemplateName);
}

void Tdm_Print::PrintReport(TClientDataSet *DataSet, const QString &TemplateName,
                            const std::function<void()> &BeforePrepare) {
  // Tested in this order because the later checks need a dataset, and before the cursor, controls
  // or bookmark are touched, so these returns have nothing to undo.
  if (!DataSet || !DataSet->Active() || DataSet->IsEmpty()) {
    Warn(QStringLiteral("没有可打印的数据！"));
    return;
  }
  const QString path = TemplatePath(TemplateName);
  if (!QFileInfo::exists(path)) {
    Warn(QStringLiteral("报表文件\"%1\"不存在！").arg(path));
    return;
  }
  if (Screen) Screen->SetCursor(crBusy);
  DataSet->DisableControls();
  const TBookmark bookmark = DataSet->GetBookmark();
  // Whatever leaves the block, the dataset gets its record and its controls back.
  struct TRestore {
    TClientDataSet *DataSet;
    // A reference is enough: `bookmark` is declared before `restore`, so it is destroyed after the
    // destructor below has used it.
    const TBookmark &Bookmark;
    ~TRestore() {
      // Only a move is undone: a record being edited stays in its edit.
      if (DataSet->GetBookmark() != Bookmark && DataSet->BookmarkValid(Bookmark)) DataSet->GotoBookmark(Bookmark);
      DataSet->EnableControls();
      if (Screen) Screen->SetCursor(crDefault);
    }
  } restore{DataSet, bookmark};
  try {
    frDBDataSet->SetDataSet(DataSet);
    frReport->SetDataset(frDBDataSet);
    frReport->LoadFromFile(path);
    // Must follow the load, since most values are added to the texts the template came with; a
    // second fill of the same loaded template would add them twice.
    FillReportVariables();
    // Runs after the fill, so texts it sets in those objects stand, and inside the try, so an
    // Exception it throws ends in a warning.
    if (BeforePrepare) BeforePrepare();
    frReport->PrepareReport();
    frReport->ShowPreparedReport();
  } catch (const Exception &e) {
    Warn(e.Message());
  }
}

void Tdm_Print::FillReportVariables() {
  auto fill = [this](const char *name, const std::function<QString(const QString &)> &text) {
    // An object the template lacks is skipped. Trimming comes first: with PrintMan holding "By: ",
    // name Ann and code 07, the result is "By:Ann(07)".
    if (TfrObject *object = frReport->FindObject(QLatin1String(name))) object->Text = text(object->Text.trimmed());
  };
  fill("ReportTitle", [this](const QString &own) { return FCompanyName + own; });
  fill("PrintMan", [this](const QString &own) {
    return own + FEmployeeName + QLatin1Char('(') + FEmployeeCode + QLatin1Char(')');
  });
  fill("PrintSite", [this](const QString &own) { return own + FSite; });
  fill("PrintDateTime", [](const QString &own) {
    return own + GetServerDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  });
  // Unlike the others, this drops the template's own text; the bracketed names are stored as they
  // stand.
  fill("PrintPage", [](const QString &) { return QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页"); });
}

void Tdm_Print::DesignReport(const QString &FileName, const TClientDataSet *Fields) {
  if (!QFileInfo::exists(FileName)) {
    TfrTemplate blank;
    blank.Bands.push_back(TfrBand{TfrBandType::MasterData, QStringLiteral("MasterData1"), 40, false, {}});
    frReport->Template() = blank;
    frReport->SetFileName(FileName);
  } else {
    try {
      frReport->LoadFromFile(FileName);
    } catch (const Exception &e) {
      TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), QStringLiteral("报表设计"), TMsgIcon::Warning);
      return;
    }
  }
  TfrDesignerForm *designer = frReport->DesignReport();
  // Only strings are handed over. With no dataset or a closed one, SetFields is not called.
  if (Fields && Fields->Active()) {
    QStringList names;
    for (const TField *field : Fields->Fields()) names << field->FieldName();
    designer->SetFields(names);
  }
}
