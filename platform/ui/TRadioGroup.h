#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

// A captioned group of radio buttons chosen by index: ItemIndex is the checked item (-1 for
// none). OnClick runs whenever the index changes, by a click or by setting it.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)

public:
  explicit TRadioGroup(QWidget *parent = nullptr);

  QStringList Items() const { return FItems; }
  void SetItems(const QStringList &items);
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int index);
  // Items laid out in this many columns, filled down first.
  int Columns() const { return FColumns; }
  void SetColumns(int columns);
  QRadioButton *Button(int index) const { return FButtons.value(index); }
  // The checked item's text, empty with none.
  QString ItemText() const { return FItems.value(FItemIndex); }

  std::function<void(QObject *sender)> OnClick;

private:
  void Rebuild();
  void Clicked(int index);

  QStringList FItems;
  QList<QRadioButton *> FButtons;
  QButtonGroup *FGroup;
  QGridLayout *FLayout;
  int FItemIndex = -1;
  int FColumns = 1;
};
