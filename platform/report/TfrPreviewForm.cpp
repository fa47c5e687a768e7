/*
 * Builds the preview window and keeps the current page index, the drawn page, the page box and the
 * zoom in step. Buttons, keys, the page box and the search all move through GotoPage, which bounds
 * the index and calls ShowPage; that hands the page to the view and applies the zoom again. The
 * view only borrows a pointer into FPages, so code that replaces FPages has to call ShowPage
 * before control returns to the event loop. Saving, printing and exporting work from the form's
 * own FPages, whatever the report object does meanwhile.
 */
#include "platform/report/TfrPreviewForm.h"

#include "platform/ui/CompactButton.h"
#include "platform/ui/FitToScreen.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrExportDialog.h"
#include "platform/report/TfrExportFilter.h"
#include "platform/report/TfrFileDialog.h"
#include "platform/report/TfrPagedOutput.h"
#include "platform/report/TfrPreviewView.h"
#include "platform/ui/TMessageBoxService.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace {
const QString PreparedFilter = QStringLiteral("报表文件 (*.vrp)");
}

TfrPreviewForm::TfrPreviewForm(TfrPreparedReport pages, const QList<TfrExportFilter *> &filters, QWidget *parent)
    : QWidget(parent, Qt::Window), FPages(std::move(pages)) {
  setObjectName(QStringLiteral("frPreview"));
  setWindowTitle(QStringLiteral("预览"));
  // Closing deletes the form, so a holder that may outlive the window needs a guarded pointer, as
  // TfrReport has in its QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  // Kept as QPointer: an exporter deleted while the window is open turns null here and ExportClick
  // leaves it out.
  for (TfrExportFilter *f : filters) FFilters.append(f);

  auto *bar = new QHBoxLayout;
  // Appends to the bar at the moment of the call, so the order of these calls, mixed with the
  // addWidget calls, is the order of the controls from left to right.
  auto button = [this, bar](const char *name, const QString &caption, std::function<void()> action) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    MakeCompactButton(b);
    bar->addWidget(b);
    connect(b, &QPushButton::clicked, this, std::move(action));
  };
  cbbZoom = new QComboBox(this);
  cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
  cbbZoom->setEditable(true);
  cbbZoom->addItems({QStringLiteral("页宽"), QStringLiteral("整页"), QStringLiteral("50%"), QStringLiteral("75%"),
                     QStringLiteral("100%"), QStringLiteral("150%"), QStringLiteral("200%")});
  cbbZoom->setCurrentText(QStringLiteral("100%"));
  cbbZoom->setMinimumWidth(80);
  bar->addWidget(cbbZoom);
  button("btnFirst", QStringLiteral("首页"), [this] { GotoPage(0); });
  button("btnPrior", QStringLiteral("上页"), [this] { GotoPage(FPage - 1); });
  edtPage = new QLineEdit(this);
  edtPage->setObjectName(QStringLiteral("edtPage"));
  // The validator only keeps out what is not a positive number. A number past the end, such as 99
  // in a report of 5 pages, gets through and GotoPage brings it down to the last page.
  edtPage->setValidator(new QIntValidator(1, 1000000, edtPage));
  edtPage->setMaximumWidth(60);
  bar->addWidget(edtPage);
  lblPages = new QLabel(this);
  lblPages->setObjectName(QStringLiteral("lblPages"));
  bar->addWidget(lblPages);
  button("btnNext", QStringLiteral("下页"), [this] { GotoPage(FPage + 1); });
  button("btnLast", QStringLiteral("末页"), [this] { GotoPage(FPages.Count() - 1); });
  edtFind = new QLineEdit(this);
  edtFind->setObjectName(QStringLiteral("edtFind"));
  edtFind->setPlaceholderText(QStringLiteral("查找内容"));
  edtFind->setMinimumWidth(120);
  bar->addWidget(edtFind);
  button("btnFind", QStringLiteral("查找"), [this] { FindClick(); });
  button("btnOpen", QStringLiteral("打开"), [this] { OpenClick(); });
  button("btnSave", QStringLiteral("保存"), [this] { SaveClick(); });
  button("btnPrint", QStringLiteral("打印"), [this] { PrintClick(); });
  button("btnExport", QStringLiteral("导出"), [this] { ExportClick(); });
  button("btnExit", QStringLiteral("退出"), [this] { close(); });
  bar->addStretch(1);

  FView = new TfrPreviewView;
  FScroll = new QScrollArea(this);
  FScroll->setObjectName(QStringLiteral("sbxPages"));
  FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  FScroll->setBackgroundRole(QPalette::Dark);
  FScroll->setWidget(FView);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(FScroll, 1);

  // Connected only now because ApplyZoom uses FView and FScroll, and filling cbbZoom above can
  // already change its current index.
  connect(cbbZoom, &QComboBox::currentIndexChanged, this, &TfrPreviewForm::ApplyZoom);
  connect(cbbZoom->lineEdit(), &QLineEdit::editingFinished, this, &TfrPreviewForm::ApplyZoom);
  // The box counts pages from 1 and GotoPage from 0.
  connect(edtPage, &QLineEdit::editingFinished, this, [this] { GotoPage(edtPage->text().toInt() - 1); });
  connect(edtFind, &QLineEdit::returnPressed, this, &TfrPreviewForm::FindClick);
  FitToScreen(this, QSize(900, 700));
  ShowPage();
  ApplyZoom();
}

void TfrPreviewForm::GotoPage(int index) {
  // The bounds let callers pass FPage - 1 or Count() - 1 unchecked: with 3 pages, 3 becomes 2 and
  // -1 becomes 0. An empty report needs its own branch, since std::clamp is undefined when the
  // upper bound (-1) is below the lower (0).
  if (FPages.IsEmpty()) index = 0;
  else index = std::clamp(index, 0, FPages.Count() - 1);
  FPage = index;
  ShowPage();
}

void TfrPreviewForm::ShowPage() {
  // The view gets the address of an element of FPages.Pages, not a copy; null tells it there is
  // nothing to draw, and the page box then shows 0.
  FView->SetPage(FPages.IsEmpty() ? nullptr : &FPages.Pages[size_t(FPage)]);
  edtPage->setText(QString::number(FPages.IsEmpty() ? 0 : FPage + 1));
  lblPages->setText(QStringLiteral("/ %1").arg(FPages.Count()));
  // Pages may differ in size, so a fit to width or to the whole page has to be worked out again
  // for each one.
  ApplyZoom();
}

double TfrPreviewForm::Zoom() const { return FView->Zoom(); }

// On an editable combo box setCurrentText changes only the text and not the index, so no signal
// brings ApplyZoom about and it is called here.
void TfrPreviewForm::SetZoomText(const QString &text) {
  cbbZoom->setCurrentText(text);
  ApplyZoom();
}

// Turns the text of cbbZoom into a factor for the view. It runs again on a page change, a resize
// and an edit, so the text in the box is the lasting setting and the factor only follows from it.
void TfrPreviewForm::ApplyZoom() {
  if (FPages.IsEmpty()) return;
  const QSizeF page = FPages.Pages[size_t(FPage)].Size;
  const double dpm = FView->ScreenDotsPerMm();
  // The 24 pixels are the view's Border of 12 on both sides; change the two together.
  const QSize room = FScroll->viewport()->size() - QSize(24, 24);
  const QString text = cbbZoom->currentText().trimmed();
  double zoom = FView->Zoom();
  if (text == QStringLiteral("页宽")) {
    // Width is left for the vertical scroll bar that a tall page brings up. With 800 pixels of
    // room, a bar of 16 and a 210 mm page at 96 dpi (about 794 pixels), the factor is 784 / 794,
    // about 0.99.
    zoom = (room.width() - FScroll->verticalScrollBar()->sizeHint().width()) / (page.width() * dpm);
  } else if (text == QStringLiteral("整页")) {
    // The smaller ratio wins, so neither side of the page runs out of the viewport.
    zoom = std::min(room.width() / (page.width() * dpm), room.height() / (page.height() * dpm));
  } else {
    bool ok = false;
    const int percent = QString(text).remove(QLatin1Char('%')).trimmed().toInt(&ok);
    // Text that is no positive whole number leaves the zoom as it was; "150%" and "150" both give
    // 1.5.
    if (!ok || percent <= 0) return;
    zoom = percent / 100.0;
  }
  FView->SetZoom(zoom);
}

void TfrPreviewForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  ApplyZoom();
}

void TfrPreviewForm::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_PageDown: GotoPage(FPage + 1); return;
    case Qt::Key_PageUp: GotoPage(FPage - 1); return;
    // Home and End move between pages only with Ctrl; without it they go on to QWidget.
    case Qt::Key_Home: if (event->modifiers() & Qt::ControlModifier) { GotoPage(0); return; } break;
    case Qt::Key_End: if (event->modifiers() & Qt::ControlModifier) { GotoPage(FPages.Count() - 1); return; } break;
    case Qt::Key_Escape: close(); return;
    default: break;
  }
  if (event->matches(QKeySequence::Find)) {
    edtFind->setFocus();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TfrPreviewForm::FindText(const QString &text) {
  if (text.isEmpty()) return false;
  // The same text again starts on the following page, so repeated searches walk through the
  // matches; a new text starts on the page in view.
  const int from = text.compare(FLastFind, Qt::CaseInsensitive) == 0 ? FPage + 1 : FPage;
  FLastFind = text;
  // On the last of 3 pages a repeated search gives 3 % 3 = 0 and starts over from the first. The
  // check for an empty report also avoids a division by zero.
  const int page = FPages.FindText(text, FPages.IsEmpty() ? 0 : from % FPages.Count());
  // A failed search clears the old marks but stays on the page.
  FView->SetHighlight(page < 0 ? QString() : text);
  if (page < 0) return false;
  GotoPage(page);
  return true;
}

void TfrPreviewForm::FindClick() {
  const QString text = edtFind->text().trimmed();
  if (text.isEmpty()) return;
  if (!FindText(text))
    TMessageBoxService::Show(QStringLiteral("没有找到\"%1\"。").arg(text), QStringLiteral("提示"), TMsgIcon::Information);
}

void TfrPreviewForm::LoadPreparedFile(const QString &fileName) {
  // If loading throws, the assignment does not happen and the pages in view stay as they were.
  FPages = TfrPreparedReport::LoadFromFile(fileName);
  FLastFind.clear();
  FView->SetHighlight(QString());
  // Reset before ShowPage, since the old index may lie past the end of the new pages.
  FPage = 0;
  ShowPage();
}

void TfrPreviewForm::SavePreparedFile(const QString &fileName) const { FPages.SaveToFile(fileName); }

void TfrPreviewForm::Print(QPrinter &printer, int first, int last) const {
  // Puts the origin at the corner of the paper instead of the printable area, matching objects
  // placed from the page's top-left corner.
  printer.setFullPage(true);
  PaintPreparedPages(printer, FPages, first, last);
}

void TfrPreviewForm::ShowError(const QString &message) {
  TMessageBoxService::Show(QStringLiteral("详细：") + message, windowTitle(), TMsgIcon::Warning);
}

void TfrPreviewForm::OpenClick() {
  AskFileName(this, QStringLiteral("打开"), QString(), PreparedFilter, QString(), windowTitle(),
              [this](const QString &file) { LoadPreparedFile(file); });
}

void TfrPreviewForm::SaveClick() {
  AskFileName(this, QStringLiteral("保存"), QString(), PreparedFilter, QStringLiteral("vrp"), windowTitle(),
              [this](const QString &file) { SavePreparedFile(file); });
}

void TfrPreviewForm::PrintClick() {
  // On the heap because open() below returns at once, while the dialog and the accepted handler
  // still use the printer.
  auto *printer = new QPrinter(QPrinter::HighResolution);
  auto *dialog = new QPrintDialog(printer, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Keeps the range at 1 to 1 when there are no pages, instead of an upper end of 0.
  dialog->setMinMax(1, std::max(1, FPages.Count()));
  connect(dialog, &QObject::destroyed, this, [printer] { delete printer; });
  connect(dialog, qOverload<>(&QDialog::accepted), this, [this, printer, dialog] {
    // The defaults of Print, kept unless a range or the current page is chosen. The dialog counts
    // from 1, so pages 2 to 4 become 1 and 3.
    int first = 0, last = -1;
    if (dialog->printRange() == QAbstractPrintDialog::PageRange) {
      first = dialog->fromPage() - 1;
      last = dialog->toPage() - 1;
    } else if (dialog->printRange() == QAbstractPrintDialog::CurrentPage) {
      first = last = FPage;
    }
    // Caught here because an exception must not leave a slot and pass through Qt's event loop.
    try {
      Print(*printer, first, last);
    } catch (const Exception &e) {
      ShowError(e.Message());
    }
  });
  dialog->open();
}

void TfrPreviewForm::ExportClick() {
  QList<TfrExportFilter *> filters;
  for (const QPointer<TfrExportFilter> &f : FFilters)
    if (f) filters << f.data();
  auto *dialog = new TfrExportDialog(FPages, filters, this);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->show();
}

// The children go in QWidget's destructor, after this one: an edit losing its focus there
// must not reach a form that is already half gone.
TfrPreviewForm::~TfrPreviewForm() {
  // findChildren goes down through all levels, so the line edit inside cbbZoom is covered too. The
  // lambdas are cut off as well, since they were connected with the form as their context.
  for (QObject *child : findChildren<QObject *>()) QObject::disconnect(child, nullptr, this, nullptr);
}
