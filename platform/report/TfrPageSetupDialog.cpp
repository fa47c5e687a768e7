/*
 * Builds the page setup form in code, fills it from the settings it is given and reads it back
 * when asked. The controls themselves hold the state: no copy of the settings is kept, so Page()
 * reflects whatever has been typed or set so far. The constructor loads the values first and
 * connects the signals last, and a change of paper rewrites the size fields. Confirming checks the
 * margins through Page() before the dialog is accepted.
 */
#include "platform/report/TfrPageSetupDialog.h"

#include "platform/ui/TMessageBoxService.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The last entry of the paper list, recognised by its text. It must differ from the names in
// Papers, or the size fields would be both editable and overwritten.
const QString Custom = QStringLiteral("自定义");

// A field holding tenths of a millimetre, which is enough for Letter's 215.9 × 279.4. setValue
// clamps to the range, so a value outside it is shown as the nearest limit.
QDoubleSpinBox *MmBox(QWidget *parent, const char *name, double min, double max) {
  auto *box = new QDoubleSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setRange(min, max);
  box->setDecimals(1);
  box->setSuffix(QStringLiteral(" mm"));
  return box;
}

}  // namespace

TfrPageSetupDialog::TfrPageSetupDialog(const TfrPageSettings &page, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frPageSetup"));
  setWindowTitle(QStringLiteral("页面设置"));
  // The dialog deletes itself once closed, so it must live on the heap, and its pointer is not to
  // be kept after that.
  setAttribute(Qt::WA_DeleteOnClose);

  cbbPaperSize = new QComboBox(this);
  cbbPaperSize->setObjectName(QStringLiteral("cbbPaperSize"));
  for (const TfrPaper &paper : Papers) cbbPaperSize->addItem(QString::fromLatin1(paper.Name));
  cbbPaperSize->addItem(Custom);
  edtPageWidth = MmBox(this, "edtPageWidth", 10, 2000);
  edtPageHeight = MmBox(this, "edtPageHeight", 10, 2000);
  cbbOrientation = new QComboBox(this);
  cbbOrientation->setObjectName(QStringLiteral("cbbOrientation"));
  cbbOrientation->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
  edtMarginLeft = MmBox(this, "edtMarginLeft", 0, 500);
  edtMarginTop = MmBox(this, "edtMarginTop", 0, 500);
  edtMarginRight = MmBox(this, "edtMarginRight", 0, 500);
  edtMarginBottom = MmBox(this, "edtMarginBottom", 0, 500);
  auto *btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  auto *btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto *size = new QHBoxLayout;
  size->addWidget(edtPageWidth);
  size->addWidget(new QLabel(QStringLiteral("×"), this));
  size->addWidget(edtPageHeight);
  auto *margins = new QGridLayout;
  margins->addWidget(new QLabel(QStringLiteral("左"), this), 0, 0);
  margins->addWidget(edtMarginLeft, 0, 1);
  margins->addWidget(new QLabel(QStringLiteral("右"), this), 0, 2);
  margins->addWidget(edtMarginRight, 0, 3);
  margins->addWidget(new QLabel(QStringLiteral("上"), this), 1, 0);
  margins->addWidget(edtMarginTop, 1, 1);
  margins->addWidget(new QLabel(QStringLiteral("下"), this), 1, 2);
  margins->addWidget(edtMarginBottom, 1, 3);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("纸张"), cbbPaperSize);
  form->addRow(QStringLiteral("宽 × 高"), size);
  form->addRow(QStringLiteral("方向"), cbbOrientation);
  form->addRow(QStringLiteral("页边距"), margins);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);

  // The settings carry no paper name, so it is looked up from the size: 210 × 297 selects A4,
  // while 200 × 300 matches nothing and selects the custom entry.
  const QString paper = page.PaperName();
  cbbPaperSize->setCurrentText(paper.isEmpty() ? Custom : paper);
  edtPageWidth->setValue(page.Width);
  edtPageHeight->setValue(page.Height);
  cbbOrientation->setCurrentIndex(page.Landscape ? 1 : 0);
  edtMarginLeft->setValue(page.Margins.left());
  edtMarginTop->setValue(page.Margins.top());
  edtMarginRight->setValue(page.Margins.right());
  edtMarginBottom->setValue(page.Margins.bottom());
  // Called by hand because the signal is not connected yet: it sets whether the size fields can be
  // edited and, for a named paper, puts in its listed size.
  PaperChanged();
  connect(cbbPaperSize, &QComboBox::currentIndexChanged, this, &TfrPageSetupDialog::PaperChanged);
  // The margins are checked against the sheet as turned. On A5, left 80 and right 70 make 150,
  // which is refused upright (148 wide) but passes in landscape (210 wide).
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (!Page().MarginsFit()) {
      TMessageBoxService::Show(QStringLiteral("详细：页边距超出纸张！"), windowTitle(), TMsgIcon::Warning);
      return;
    }
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrPageSetupDialog::PaperChanged() {
  // A named paper gives its size; a size of one's own starts from the one shown.
  const bool custom = cbbPaperSize->currentText() == Custom;
  edtPageWidth->setEnabled(custom);
  edtPageHeight->setEnabled(custom);
  // The custom entry matches no paper here, so switching from A4 to it leaves 210 and 297 in the
  // now editable fields.
  for (const TfrPaper &paper : Papers)
    if (cbbPaperSize->currentText() == QLatin1String(paper.Name)) {
      edtPageWidth->setValue(paper.Width);
      edtPageHeight->setValue(paper.Height);
    }
}

// Width and height are returned upright even for landscape; only the flag, index 1 in the order
// the entries were added, tells that the sheet is turned.
TfrPageSettings TfrPageSetupDialog::Page() const {
  TfrPageSettings page;
  page.Width = edtPageWidth->value();
  page.Height = edtPageHeight->value();
  page.Landscape = cbbOrientation->currentIndex() == 1;
  page.Margins = QMarginsF(edtMarginLeft->value(), edtMarginTop->value(), edtMarginRight->value(),
                           edtMarginBottom->value());
  return page;
}

// The children go in QWidget's destructor, after this one: an edit losing its focus there
// must not reach a dialog that is already half gone.
TfrPageSetupDialog::~TfrPageSetupDialog() {
  // The search covers nested children too, and the null signal and slot match every connection
  // from a child to this dialog, including the lambdas that have it as their context.
  for (QObject *child : findChildren<QObject *>()) QObject::disconnect(child, nullptr, this, nullptr);
}
