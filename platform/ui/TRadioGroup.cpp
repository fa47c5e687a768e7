/*
 * Shows a list of texts as exclusive radio buttons in a grid and keeps the chosen index, -1 for
 * none. User clicks and SetItemIndex both report a changed index through OnClick.
 */
#include "platform/ui/TRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget *parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this)) {
  FGroup->setExclusive(true);
  connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

void TRadioGroup::SetItems(const QStringList &items) {
  FItems = items;
  // An index past the new end becomes -1 without OnClick being called.
  if (FItemIndex >= FItems.size()) FItemIndex = -1;
  Rebuild();
}

void TRadioGroup::SetColumns(int columns) {
  FColumns = qMax(1, columns);
  Rebuild();
}

void TRadioGroup::Rebuild() {
  qDeleteAll(FButtons);
  FButtons.clear();
  // Rounds up and fills column by column: 7 items in 3 columns give 3 rows, and item 4 lands in
  // row 1, column 1.
  const int rows = (int(FItems.size()) + FColumns - 1) / FColumns;
  for (int i = 0; i < FItems.size(); ++i) {
    auto *button = new QRadioButton(FItems[i], this);
    FGroup->addButton(button, i);
    FLayout->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
    FButtons.append(button);
  }
  FGroup->setExclusive(false);
  for (int i = 0; i < FButtons.size(); ++i) FButtons[i]->setChecked(i == FItemIndex);
  FGroup->setExclusive(true);
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < -1 || index >= FItems.size()) index = -1;
  if (index == FItemIndex) return;
  FItemIndex = index;
  // Unchecking every button of an exclusive group needs the group to let go for a moment.
  FGroup->setExclusive(false);
  for (int i = 0; i < FButtons.size(); ++i) FButtons[i]->setChecked(i == index);
  FGroup->setExclusive(true);
  if (OnClick) OnClick(this);
}

// idClicked comes from user clicks and not from setChecked, so SetItemIndex does not report twice.
void TRadioGroup::Clicked(int index) {
  if (index == FItemIndex) return;
  FItemIndex = index;
  if (OnClick) OnClick(this);
}
