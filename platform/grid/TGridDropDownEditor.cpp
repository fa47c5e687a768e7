/*
 * Combines a line edit with a button and a popup grid over the column's list source. The button,
 * F4 and Alt+Down all lead to EllipsisClicked, which either calls the grid's OnEditButtonClick or
 * opens the list. Popup and list grid are built on the first opening and reused while the editor
 * lives. ChooseRow ends a selection: it copies the key value into the line edit and emits Chosen,
 * on which the cell delegate commits the text.
 */
#include "platform/grid/TGridDropDownEditor.h"

#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridDataModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

TGridDropDownEditor::TGridDropDownEditor(TDBGridEh *grid, TColumnEh *column, QWidget *parent)
    : QWidget(parent), FGrid(grid), FColumn(column) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FEdit = new QLineEdit(this);
  FEdit->setFrame(false);
  // Lets eventFilter see the opening keys before the line edit handles them.
  FEdit->installEventFilter(this);
  layout->addWidget(FEdit);
  if (column->EllipsisButton() || column->DropDown().ListSource) {
    FButton = new QToolButton(this);
    FButton->setText(QStringLiteral("..."));
    // A click on the button leaves the focus in the line edit.
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setFixedWidth(18);
    layout->addWidget(FButton);
    connect(FButton, &QToolButton::clicked, this, [this] { EllipsisClicked(); });
  }
  // The view gives the focus to the editor widget itself; the proxy passes it on, so typing
  // reaches the text at once.
  setFocusProxy(FEdit);
}

QString TGridDropDownEditor::Text() const { return FEdit->text(); }

void TGridDropDownEditor::SetText(const QString &text) { FEdit->setText(text); }

void TGridDropDownEditor::EllipsisClicked() {
  // A list source takes precedence over the handler. With neither of them, OpenList returns at
  // once and the click does nothing.
  if (FGrid->OnEditButtonClick && !FColumn->DropDown().ListSource) {
    FGrid->OnEditButtonClick(FGrid, FColumn);
    return;
  }
  OpenList();
}

bool TGridDropDownEditor::ListOpen() const { return FPopup && FPopup->isVisible(); }

void TGridDropDownEditor::OpenList() {
  const TColumnDropDownEh &dropDown = FColumn->DropDown();
  if (!dropDown.ListSource) return;
  if (!FPopup) {
    // As a child of this editor, the popup is destroyed with it, and the list grid inside goes
    // too.
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setFrameShape(QFrame::Box);
    auto *layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(1, 1, 1, 1);
    FListGrid = new TDBGridEh(FPopup);
    FListGrid->setObjectName(QStringLiteral("DropDownGrid"));
    FListGrid->SetOptions(TGridOption::dgTitles | TGridOption::dgColLines | TGridOption::dgRowLines);
    FListGrid->SetOptionsEh(TGridOptionEh::dghRowHighlight | TGridOptionEh::dghIncSearch |
                            TGridOptionEh::dghPreferIncSearch);
    FListGrid->SetReadOnly(true);
    // Columns of 80 and 120 give 4 + 200 = 204, and the popup becomes 224 wide, or as wide as the
    // editor if that is more.
    int width = 4;
    for (const TDropDownColumnEh &c : dropDown.Columns) {
      FListGrid->AddColumn(c.FieldName, c.Title, c.Width);
      width += c.Width;
    }
    FListGrid->SetDataSource(dropDown.ListSource);
    layout->addWidget(FListGrid);
    FPopup->resize(std::max(width + 20, this->width()), 200);
    FListGrid->OnDblClick = [this](TDBGridEh *) { ChooseRow(FListGrid->CurrentRow()); };
    FListGrid->OnKeyDown = [this](TDBGridEh *, int &key, Qt::KeyboardModifiers) {
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        key = 0;
        ChooseRow(FListGrid->CurrentRow());
      } else if (key == Qt::Key_Escape) {
        key = 0;
        FPopup->hide();
        FEdit->setFocus();
      }
    };
  }
  // Start on the row that holds the text already typed, if any.
  if (!dropDown.KeyField.isEmpty()) {
    // Without a match the list keeps the current row it has.
    const int row = FListGrid->DataModel()->FindRow(dropDown.KeyField, FEdit->text());
    if (row >= 0) FListGrid->setCurrentIndex(FListGrid->model()->index(row, 0));
  }
  // A popup is a window of its own, so it needs screen coordinates; this point is the editor's
  // lower left corner.
  FPopup->move(mapToGlobal(QPoint(0, height())));
  FPopup->show();
  FListGrid->setFocus();
}

void TGridDropDownEditor::ChooseRow(int row) {
  const TColumnDropDownEh &dropDown = FColumn->DropDown();
  // An empty list reports no valid current row, so Enter there changes nothing and the popup stays
  // open.
  if (!FListGrid || row < 0 || row >= FListGrid->RowCount()) return;
  const QVariant value = FListGrid->DataModel()->Value(row, dropDown.KeyField);
  FEdit->setText(value.isNull() ? QString() : value.toString());
  if (FPopup) FPopup->hide();
  FEdit->setFocus();
  // Emitted last, because the receiver reads Text() to commit and must find the chosen key there.
  Q_EMIT Chosen();
}

bool TGridDropDownEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FEdit && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_F4 ||
        (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
      EllipsisClicked();
      // Consumes the key so that the line edit does not act on it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
