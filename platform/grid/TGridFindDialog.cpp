/*
 * Builds a small search form over a grid and leaves the searching to the grid. The button and
 * direct calls share one path: FindNext reads the text, scope and start-match inputs afresh, asks
 * the grid to search, and reports the outcome in the status label. Inputs are not cached, so a
 * change takes effect at the next search.
 */
#include "platform/grid/TGridFindDialog.h"

#include "platform/grid/TDBGridEh.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TGridFindDialog::TGridFindDialog(TDBGridEh *grid) : QDialog(grid), FGrid(grid) {
  setWindowTitle(QStringLiteral("查找"));
  auto *form = new QFormLayout(this);
  FText = new QLineEdit(this);
  FText->setObjectName(QStringLiteral("edtFindText"));
  form->addRow(QStringLiteral("查找内容"), FText);
  FScope = new QComboBox(this);
  FScope->setObjectName(QStringLiteral("cbbFindScope"));
  // FindNext takes index 1 to mean all columns, so these two entries must keep their order.
  FScope->addItems({QStringLiteral("当前列"), QStringLiteral("所有列")});
  form->addRow(QStringLiteral("查找范围"), FScope);
  FFromStart = new QCheckBox(QStringLiteral("匹配开头"), this);
  FFromStart->setObjectName(QStringLiteral("chkFindFromStart"));
  form->addRow(QString(), FFromStart);
  FStatus = new QLabel(this);
  form->addRow(FStatus);
  auto *buttons = new QHBoxLayout;
  auto *next = new QPushButton(QStringLiteral("查找下一个"), this);
  next->setObjectName(QStringLiteral("btnFindNext"));
  next->setDefault(true);
  auto *close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("btnFindClose"));
  buttons->addStretch();
  buttons->addWidget(next);
  buttons->addWidget(close);
  form->addRow(buttons);
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

bool TGridFindDialog::FindNext() {
  const bool found =
      FGrid->FindText(FText->text(), FScope->currentIndex() == 1, FFromStart->isChecked(), true);
  // A hit clears the message that an earlier miss left.
  FStatus->setText(found ? QString() : QStringLiteral("找不到：") + FText->text());
  return found;
}
