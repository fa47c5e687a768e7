#pragma once

#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrDesignerGrid.h"
#include "platform/report/TfrPreparedReport.h"
#include "platform/report/TfrTemplate.h"

#include <QList>
#include <QObject>
#include <QPointer>

class TfrDesignerForm;
class TfrExportFilter;
class TfrPreviewForm;

// The report object: a template loaded from a file, the dataset link it prints over, the
// prepared pages, the preview that shows them and the designer. Both windows open without
// blocking: the prepared pages are the preview's own copy, so the dataset is free again as
// soon as ShowReport returns.
class TfrReport : public QObject {
  Q_OBJECT

public:
  enum class TZoom { PageWidth, WholePage, Percent };

  explicit TfrReport(QObject *owner = nullptr);
  ~TfrReport() override;

  TfrDBDataSet *Dataset() const { return FDataset.data(); }
  void SetDataset(TfrDBDataSet *dataset) { FDataset = dataset; }

  TfrTemplate &Template() { return FTemplate; }
  const TfrTemplate &Template() const { return FTemplate; }
  // The file last loaded or saved; the designer saves there.
  const QString &FileName() const { return FFileName; }
  void SetFileName(const QString &fileName) { FFileName = fileName; }

  // Throws Exception naming the file's full path; on failure the report keeps what it held.
  void LoadFromFile(const QString &fileName);
  void SaveToFile(const QString &fileName);

  TfrObject *FindObject(const QString &name) { return FTemplate.FindObject(name); }

  // Lays the template out over the linked dataset. Throws Exception (an unknown field).
  void PrepareReport();
  const TfrPreparedReport &PreparedPages() const { return FPrepared; }

  // The preview of the prepared pages; and PrepareReport followed by it.
  TfrPreviewForm *ShowPreparedReport();
  TfrPreviewForm *ShowReport();
  // The designer on a copy of the loaded template, with no dataset linked and nothing
  // filled; what it saves becomes the report's template.
  TfrDesignerForm *DesignReport();

  // Exporters the preview offers, in the order added.
  void AddExportFilter(TfrExportFilter *filter);
  QList<TfrExportFilter *> ExportFilters() const;

  TZoom InitialZoom = TZoom::Percent;
  int InitialZoomPercent = 100;
  // The designer's grid: each designer opens with it, and a change there is kept here.
  TfrDesignerGrid DesignerGrid;

  // The windows last opened, while they are open.
  TfrPreviewForm *Preview() const;
  TfrDesignerForm *Designer() const;

private:
  QPointer<TfrDBDataSet> FDataset;
  TfrTemplate FTemplate;
  QString FFileName;
  TfrPreparedReport FPrepared;
  QList<QPointer<TfrExportFilter>> FFilters;
  QPointer<TfrPreviewForm> FPreview;
  QPointer<TfrDesignerForm> FDesigner;
};
