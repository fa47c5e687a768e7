/*
 * Measures a window as it stands and returns a line of text for each misfit, changing nothing.
 * LayoutFaults compares a top-level window's frame with its screen, then takes each visible
 * descendant, maps it into window coordinates to see whether it lies inside, and asks NeededWidth
 * whether its text fits. Sizes are read as they are now, so the layout has to be done before the
 * call.
 */
#include "shell/TLayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

namespace {

QString Name(const QWidget *w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Inside a scrolled view what lies beyond the edge is reached by scrolling.
bool InScrolledView(const QWidget *w, const QWidget *window) {
  // The walk starts at the parent, so a scroll area itself is still held to the window's bounds.
  // Only what lies within the viewport is excused; the area's own scroll bars are not.
  for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(p); area && area->viewport() != nullptr &&
                                                                       area->viewport()->isAncestorOf(w))
      return true;
  return false;
}

// How wide the control must be to show its whole text, or 0 when it has no text to fit.
int NeededWidth(const QWidget *w) {
  if (const auto *label = qobject_cast<const QLabel *>(w)) {
    // A wrapped label grows in height instead of width, and the markup of a rich text would be
    // measured as if it were shown.
    if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText) return 0;
    int widest = 0;
    for (const QString &line : label->text().split(QLatin1Char('\n')))
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest + 2 * label->margin() + 2 * label->frameWidth();
  }
  // Has to come before the QAbstractButton case, which would match a push button too.
  if (const auto *button = qobject_cast<const QPushButton *>(w)) {
    if (button->text().isEmpty()) return 0;
    // The text and the bevel's margins; the style's 80-pixel habit is no need of the text.
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    // A 60-pixel text with a style margin of 3 needs 60 + 6 + 4 = 70 pixels.
    return button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin + 4;
  }
  if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
    if (button->text().isEmpty()) return 0;
    // The style's own measure: the indicator, the spacing and the text.
    return button->minimumSizeHint().width();
  }
  if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
    // With another echo mode the text on the screen is not the text held, so its width says
    // nothing.
    if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal) return 0;
    const QMargins margins = edit->textMargins();
    return edit->fontMetrics().horizontalAdvance(edit->text()) + margins.left() + margins.right() + 8;
  }
  return 0;
}

}  // namespace

QStringList LayoutFaults(QWidget *window) {
  QStringList faults;
  const QRect bounds = window->rect();
  // An embedded window, such as an MDI child, has no place of its own on the screen and skips this
  // test.
  if (window->isWindow() && window->screen()) {
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (!screen.contains(frame))
      faults << QStringLiteral("off the screen %1,%2 %3x%4 (screen %5x%6)")
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(frame.width())
                    .arg(frame.height())
                    .arg(screen.width())
                    .arg(screen.height());
  }
  for (QWidget *w : window->findChildren<QWidget *>()) {
    // isVisibleTo leaves the window's own state aside, so a window not yet shown can be measured.
    // A child that is itself a window is not laid out inside this one.
    if (!w->isVisibleTo(window) || w->isWindow()) continue;
    const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!InScrolledView(w, window) && !bounds.contains(at))
      faults << QStringLiteral("outside %1 %2,%3 %4x%5 (window %6x%7)")
                    .arg(Name(w))
                    .arg(at.x())
                    .arg(at.y())
                    .arg(at.width())
                    .arg(at.height())
                    .arg(bounds.width())
                    .arg(bounds.height());
    // A control without text to fit needs 0 and passes at any width.
    if (const int needed = NeededWidth(w); needed > w->width())
      faults << QStringLiteral("clipped %1 needs %2 has %3").arg(Name(w)).arg(needed).arg(w->width());
  }
  return faults;
}
