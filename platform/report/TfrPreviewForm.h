#pragma once

#include "platform/report/TfrPreparedReport.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class TfrExportFilter;
class TfrPreviewView;

// The preview of prepared pages, a window of its own ("frPreview"): zoom (cbbZoom: "页宽",
// "整页" or a percentage), page navigation (btnFirst, btnPrior, edtPage, btnNext, btnLast),
// find (edtFind, btnFind), load and save of prepared pages (btnOpen, btnSave), print through
// the system's print dialog (btnPrint), export (btnExport) and exit (btnExit). Dialogs open
// without blocking, so scripts can drive them.
class TfrPreviewForm : public QWidget {
  Q_OBJECT

public:
  TfrPreviewForm(TfrPreparedReport pages, const QList<TfrExportFilter *> &filters, QWidget *parent = nullptr);
  ~TfrPreviewForm() override;

  const TfrPreparedReport &Pages() const { return FPages; }
  int PageIndex() const { return FPage; }  // from 0
  void GotoPage(int index);
  double Zoom() const;
  // "页宽", "整页" or "NN%".
  void SetZoomText(const QString &text);
  // Moves to the next page holding `text` (this one first for a new text); false when none.
  bool FindText(const QString &text);

  // Throw Exception naming the file.
  void LoadPreparedFile(const QString &fileName);
  void SavePreparedFile(const QString &fileName) const;
  void Print(QPrinter &printer, int first = 0, int last = -1) const;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void ApplyZoom();
  void ShowPage();
  void FindClick();
  void OpenClick();
  void SaveClick();
  void PrintClick();
  void ExportClick();
  void ShowError(const QString &message);

  TfrPreparedReport FPages;
  QList<QPointer<TfrExportFilter>> FFilters;
  int FPage = 0;
  QString FLastFind;
  QComboBox *cbbZoom;
  QLineEdit *edtPage;
  QLabel *lblPages;
  QLineEdit *edtFind;
  QScrollArea *FScroll;
  TfrPreviewView *FView;
};
