/*
 * Carries a report from template to window: the template is laid out over the linked dataset into
 * FPrepared, and each new preview gets the pages from there. The designer's preview goes the same
 * way and replaces FPrepared, but its template reaches the report only on a save. Windows,
 * exporters and the dataset are held through QPointer and read as null once deleted.
 */
#include "platform/report/TfrReport.h"

#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrDesignerForm.h"
#include "platform/report/TfrExportFilter.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/ui/TApplication.h"

TfrReport::TfrReport(QObject *owner) : QObject(owner) {}

TfrReport::~TfrReport() = default;

void TfrReport::LoadFromFile(const QString &fileName) {
  // Comes first because it may throw: the name and the prepared pages change only after a
  // successful load. The old pages are then dropped, as they came from the former template.
  FTemplate = TfrTemplate::LoadFromFile(fileName);
  FFileName = fileName;
  FPrepared.Clear();
}

void TfrReport::SaveToFile(const QString &fileName) {
  FTemplate.SaveToFile(fileName);
  FFileName = fileName;
}

void TfrReport::PrepareReport() {
  // The :: is needed, since the member of the same name hides the free function.
  FPrepared = ::PrepareReport(FTemplate, FDataset ? FDataset->DataSet() : nullptr);
}

TfrPreviewForm *TfrReport::ShowPreparedReport() {
  QWidget *parent = Application ? Application->MainForm() : nullptr;
  auto *preview = new TfrPreviewForm(FPrepared, ExportFilters(), parent);
  // The text stays in the preview's zoom box, so a fit chosen before the window is shown is worked
  // out again when it gets its real size.
  if (InitialZoom == TZoom::PageWidth) preview->SetZoomText(QStringLiteral("页宽"));
  else if (InitialZoom == TZoom::WholePage) preview->SetZoomText(QStringLiteral("整页"));
  else preview->SetZoomText(QStringLiteral("%1%").arg(InitialZoomPercent));
  preview->show();
  preview->raise();
  FPreview = preview;
  return preview;
}

TfrPreviewForm *TfrReport::ShowReport() {
  PrepareReport();
  return ShowPreparedReport();
}

void TfrReport::AddExportFilter(TfrExportFilter *filter) {
  // Null and exporters already listed are ignored, so the preview does not offer one twice.
  if (filter && !ExportFilters().contains(filter)) FFilters.append(filter);
}

QList<TfrExportFilter *> TfrReport::ExportFilters() const {
  QList<TfrExportFilter *> filters;
  for (const QPointer<TfrExportFilter> &f : FFilters)
    if (f) filters << f.data();
  return filters;
}

TfrPreviewForm *TfrReport::Preview() const { return FPreview.data(); }

TfrDesignerForm *TfrReport::Designer() const { return FDesigner.data(); }

TfrDesignerForm *TfrReport::DesignReport() {
  QWidget *parent = Application ? Application->MainForm() : nullptr;
  auto *designer = new TfrDesignerForm(FTemplate, FFileName, parent);
  designer->SetGrid(DesignerGrid);
  connect(designer, &TfrDesignerForm::GridChanged, this, [this, designer] { DesignerGrid = designer->Grid(); });
  // The field list offers the linked dataset's fields; the dataset itself stays unbound.
  if (const TClientDataSet *set = FDataset ? FDataset->DataSet() : nullptr; set && set->Active()) {
    QStringList fields;
    for (const TField *field : set->Fields()) fields << field->FieldName();
    designer->SetFields(fields);
  }
  // The preview of the template being designed, over the linked dataset; without one, over
  // no records of the template's fields.
  designer->OnPreview = [self = QPointer<TfrReport>(this)](const TfrTemplate &design) {
    if (!self) return;
    const TClientDataSet *set = self->FDataset ? self->FDataset->DataSet() : nullptr;
    // Declared outside the branch because set may point to it until PrepareReport has run.
    TClientDataSet empty;
    if ((!set || !set->Active()) && !design.Fields.isEmpty()) {
      std::vector<TFieldDef> defs;
      for (const QString &name : design.Fields) {
        TFieldDef def;
        def.Name = name;
        defs.push_back(def);
      }
      empty.CreateDataSet(defs);
      set = &empty;
    }
    self->FPrepared = ::PrepareReport(design, set);
    self->ShowPreparedReport();
  };
  connect(designer, &TfrDesignerForm::Saved, this, [this, designer](const QString &fileName) {
    FTemplate = designer->Template();
    FFileName = fileName;
  });
  designer->show();
  designer->raise();
  FDesigner = designer;
  return designer;
}
