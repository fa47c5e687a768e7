/*
 * Builds a fold button and switches the parent widget between its open height and the button's
 * own. Whether the panel is folded is read from its current height, so no separate flag is kept.
 * The open height and size limits travel from one click to the next as dynamic properties of the
 * button.
 */
#include "framework/frame_Panel.h"

#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVariant>

namespace {

// A small arrow: down (open the panel) or up (fold it).
QIcon Arrow(bool down) {
  QPixmap pixmap(22, 10);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const QPolygon up{QPoint(7, 7), QPoint(15, 7), QPoint(11, 2)};
  const QPolygon dn{QPoint(7, 3), QPoint(15, 3), QPoint(11, 8)};
  painter.drawPolygon(down ? dn : up);
  return QIcon(pixmap);
}

}  // namespace

TWorkPanel::TWorkPanel(QWidget *parent) : TFrame(parent) {
  setObjectName(QStringLiteral("WorkPanel1"));
  setFixedSize(106, 10);
  ShowHide = {Arrow(true), Arrow(false)};

  ShowSpeed = new QToolButton(this);
  ShowSpeed->setObjectName(QStringLiteral("ShowSpeed"));
  ShowSpeed->setAutoRaise(true);
  ShowSpeed->setGeometry(0, 0, 22, 10);
  ShowSpeed->setIconSize(QSize(22, 10));
  ShowSpeed->setToolTip(QStringLiteral("最小化面板"));
  ShowSpeed->setFocusPolicy(Qt::NoFocus);
  ShowSpeed->setIcon(ShowHide.value(1));
  connect(ShowSpeed, &QToolButton::clicked, this, [this] { ShowSpeedClick(ShowSpeed); });
}

void TWorkPanel::ShowSpeedClick(QObject *) {
  QWidget *panel = parentWidget();
  if (!panel) return;
  // A panel 120 high is above the button's 10, so it folds: 120 goes into Tag and the height
  // becomes 10. The next click finds 10, which is not greater than 10, and opens it.
  if (panel->height() > ShowSpeed->height()) {
    ShowSpeed->setIcon(ShowHide.value(0));
    ShowSpeed->setProperty("Tag", panel->height());
    // The panel's own size limits come back when it opens again.
    ShowSpeed->setProperty("TagMin", panel->minimumHeight());
    ShowSpeed->setProperty("TagMax", panel->maximumHeight());
    panel->setFixedHeight(ShowSpeed->height());
    ShowSpeed->setToolTip(QStringLiteral("最大化面板"));
  } else {
    ShowSpeed->setIcon(ShowHide.value(1));
    const int height = ShowSpeed->property("Tag").toInt();
    const QVariant minimum = ShowSpeed->property("TagMin");
    const QVariant maximum = ShowSpeed->property("TagMax");
    // The fold left both limits at 10, so they must be put back before resize, which would
    // otherwise be held at 10.
    panel->setMinimumHeight(minimum.isValid() ? minimum.toInt() : 0);
    panel->setMaximumHeight(maximum.isValid() ? maximum.toInt() : QWIDGETSIZE_MAX);
    panel->resize(panel->width(), height);
    // A panel that had a fixed height gets it again, and under a layout or without a parent the
    // height is pinned too, since a layout would override a plain resize.
    if (panel->minimumHeight() == panel->maximumHeight() || panel->parentWidget() == nullptr ||
        panel->parentWidget()->layout())
      panel->setFixedHeight(height);
    ShowSpeed->setToolTip(QStringLiteral("最小化面板"));
  }
}
