/*
 * Builds the export window and runs the chosen exporter. The format box and FFilters share one
 * order, so the box's index picks the exporter, and a change of format rewrites the extension in
 * the file name. Browsing only fills the name in; OK goes through ExportNow, and the dialog closes
 * as accepted only when that returns true. The report is kept by reference and must outlive the
 * dialog, while the exporters are held by QPointer and may go earlier.
 */
#include "platform/report/TfrExportDialog.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrExportFilter.h"
#include "platform/ui/TMessageBoxService.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TfrExportDialog::TfrExportDialog(const TfrPreparedReport &report, const QList<TfrExportFilter *> &filters,
                                 QWidget *parent)
    : QDialog(parent), FReport(report) {
  setObjectName(QStringLiteral("frExportDialog"));
  setWindowTitle(QStringLiteral("导出"));
  // The dialog deletes itself on closing, so it has to be created with new and not be used once it
  // has closed.
  setAttribute(Qt::WA_DeleteOnClose);
  for (TfrExportFilter *f : filters) FFilters.append(f);

  cbbFormat = new QComboBox(this);
  cbbFormat->setObjectName(QStringLiteral("cbbFormat"));
  for (TfrExportFilter *f : filters) cbbFormat->addItem(f->Caption());
  edtFileName = new QLineEdit(this);
  edtFileName->setObjectName(QStringLiteral("edtFileName"));
  edtFileName->setMinimumWidth(320);
  auto *btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  auto *btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  auto *btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(edtFileName, 1);
  fileRow->addWidget(btnBrowse);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("格式"), cbbFormat);
  form->addRow(QStringLiteral("文件"), fileRow);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);

  // The name must be in place before FormatChanged, which leaves an empty one alone. FormatChanged
  // is called by hand because the box took its first item before the connect below.
  edtFileName->setText(QDir::home().filePath(QStringLiteral("report")));
  FormatChanged();
  connect(cbbFormat, &QComboBox::currentIndexChanged, this, &TfrExportDialog::FormatChanged);
  connect(btnBrowse, &QPushButton::clicked, this, &TfrExportDialog::Browse);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (ExportNow()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrExportFilter *TfrExportDialog::CurrentFilter() const {
  const int index = cbbFormat->currentIndex();
  // An empty box has index -1, and an exporter destroyed since reads as null through its QPointer;
  // both give nullptr, which the callers test.
  return index >= 0 && index < FFilters.size() ? FFilters[index].data() : nullptr;
}

void TfrExportDialog::FormatChanged() {
  TfrExportFilter *filter = CurrentFilter();
  if (!filter) return;
  const QString name = edtFileName->text().trimmed();
  if (name.isEmpty()) return;
  const QFileInfo info(name);
  edtFileName->setText(QDir(info.path()).filePath(info.completeBaseName() + QLatin1Char('.') + filter->Extension()));
}

void TfrExportDialog::Browse() {
  TfrExportFilter *filter = CurrentFilter();
  if (!filter) return;
  auto *dialog = new QFileDialog(this, QStringLiteral("导出"), edtFileName->text(),
                                 QStringLiteral("%1 (*.%2)").arg(filter->Caption(), filter->Extension()));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(filter->Extension());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the chosen name arrives by this signal; a cancelled dialog leaves
  // the edit as it was.
  connect(dialog, &QFileDialog::fileSelected, edtFileName, &QLineEdit::setText);
  dialog->open();
}

bool TfrExportDialog::ExportNow() {
  TfrExportFilter *filter = CurrentFilter();
  const QString fileName = edtFileName->text().trimmed();
  if (!filter || fileName.isEmpty()) {
    TMessageBoxService::Show(QStringLiteral("详细：请选择导出格式和文件！"), windowTitle(), TMsgIcon::Warning);
    return false;
  }
  try {
    filter->Export(FReport, fileName);
  } catch (const Exception &e) {
    TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), windowTitle(), TMsgIcon::Warning);
    return false;
  }
  return true;
}

// The children go in QWidget's destructor, after this one: an edit losing its focus there
// must not reach a form that is already half gone.
TfrExportDialog::~TfrExportDialog() {
  for (QObject *child : findChildren<QObject *>()) QObject::disconnect(child, nullptr, this, nullptr);
}
