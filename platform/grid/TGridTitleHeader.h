#pragma once

#include <QHeaderView>

class TDBGridEh;

// The title row: multi-line captions, title buttons and sort marks (an arrow and, in a
// multi-column sort, the column's place in it). A click reports the keyboard modifiers held
// when the button went down, so Ctrl+click can extend a sort.
class TGridTitleHeader : public QHeaderView {
  Q_OBJECT

public:
  explicit TGridTitleHeader(TDBGridEh *grid);

  QSize sizeHint() const override;
  void TitlesChanged();

Q_SIGNALS:
  void TitleClicked(int section, Qt::KeyboardModifiers modifiers);

protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  TDBGridEh *FGrid;
  Qt::KeyboardModifiers FPressModifiers;
};
