// The script runner's commands, one function each, registered by name.

#include "shell/THostMainForm.h"
#include "shell/TLayoutCheck.h"
#include "shell/TScriptRunner.h"

#include "platform/base/Exception.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridScript.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using TStep = TScriptRunner::TStep;

namespace {

// Gives the control the focus from the outside in: top-level window, enclosing MDI child, then the
// control. Activating a window can move the focus to a widget of its own choice, so setFocus has
// to come last.
void FocusControl(QWidget *control) {
  if (QWidget *window = control->window()) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
  }
  // Stops at the nearest MDI child; a control outside the MDI area runs through to the top and
  // nothing is activated here.
  for (QWidget *w = control; w; w = w->parentWidget())
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
      if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
      break;
    }
  control->setFocus(Qt::OtherFocusReason);
  TScriptRunner::Settle();
}

// Chooses the widget that would really receive a key. In a composite control this is the inner
// child with the focus; when the focus is elsewhere, the control's focus proxy, and without one
// the control itself.
QWidget *KeyTarget(QWidget *control) {
  QWidget *focus = QApplication::focusWidget();
  if (focus && (focus == control || control->isAncestorOf(focus))) return focus;
  return control->focusProxy() ? control->focusProxy() : control;
}

// The events are delivered directly and not posted, so the target's handlers have run by the time
// this returns.
void SendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

// Splits "Ctrl+Shift+A" at the plus signs: the last part is the key, all before it must be
// modifiers, in any case of letters. On false the outputs may be half filled and are not to be
// used.
bool ParseKey(const QString &name, int *key, Qt::KeyboardModifiers *modifiers, QString *text) {
  QStringList parts = name.split(QLatin1Char('+'));
  *modifiers = Qt::NoModifier;
  while (parts.size() > 1) {
    const QString m = parts.takeFirst().toLower();
    if (m == QLatin1String("ctrl")) *modifiers |= Qt::ControlModifier;
    else if (m == QLatin1String("shift")) *modifiers |= Qt::ShiftModifier;
    else if (m == QLatin1String("alt")) *modifiers |= Qt::AltModifier;
    else return false;
  }
  // Enter and Escape are handled by hand because they carry a control character as text, and
  // because QKeySequence reads "Enter" as the keypad key, not as Return.
  const QString base = parts.value(0);
  text->clear();
  if (base.compare(QLatin1String("Enter"), Qt::CaseInsensitive) == 0 ||
      base.compare(QLatin1String("Return"), Qt::CaseInsensitive) == 0) {
    *key = Qt::Key_Return;
    *text = QStringLiteral("\r");
  } else if (base.compare(QLatin1String("Escape"), Qt::CaseInsensitive) == 0 ||
             base.compare(QLatin1String("Esc"), Qt::CaseInsensitive) == 0) {
    *key = Qt::Key_Escape;
    *text = QStringLiteral("\x1b");
  } else {
    const QKeySequence sequence = QKeySequence::fromString(base, QKeySequence::PortableText);
    // An empty name gives a count of 0 and a sequence such as "A,B" a count of 2; just one key is
    // accepted.
    if (sequence.count() != 1) return false;
    *key = sequence[0].key();
    if (*key == Qt::Key_unknown) return false;
    // A single character is typed as written, so "a" and "A" share the key code but differ in
    // text. A named key such as F5 keeps an empty text.
    if (base.size() == 1) *text = base;
    else if (*key == Qt::Key_Space) *text = QStringLiteral(" ");
    else if (*key == Qt::Key_Tab) *text = QStringLiteral("\t");
  }
  // With Ctrl held the event is a command and not typing, so no character may go with it.
  // Ctrl+Enter loses its "\r" here too.
  if (*modifiers & Qt::ControlModifier) text->clear();
  return true;
}

QString ControlText(QWidget *control) {
  // A password stays hidden in a scenario's output as on the screen, length included.
  if (auto *e = qobject_cast<QLineEdit *>(control))
    return e->echoMode() == QLineEdit::Normal || e->text().isEmpty() ? e->text() : QStringLiteral("********");
  if (auto *c = qobject_cast<QComboBox *>(control)) return c->currentText();
  if (auto *s = qobject_cast<QAbstractSpinBox *>(control)) return s->text();
  if (auto *b = qobject_cast<QAbstractButton *>(control)) return b->text();
  if (auto *l = qobject_cast<QLabel *>(control)) return l->text();
  if (auto *t = qobject_cast<QPlainTextEdit *>(control)) return t->toPlainText();
  if (auto *t = qobject_cast<QTextEdit *>(control)) return t->toPlainText();
  // Widgets of other classes are asked by property, so a custom control need not be known here. A
  // property that exists decides even when it is empty; the window title is the last resort.
  const QVariant text = control->property("text");
  if (text.isValid()) return text.toString();
  const QVariant title = control->property("title");
  if (title.isValid()) return title.toString();
  return control->windowTitle();
}

// Looks for the property under Qt's spelling and then the capitalised one; the first that exists
// decides. A control with neither counts as writable.
bool ReadOnly(QWidget *control) {
  for (const char *name : {"readOnly", "ReadOnly"}) {
    const QVariant value = control->property(name);
    if (value.isValid()) return value.toBool();
  }
  return false;
}

QString Flag(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// CmdDump puts tabs between cells and prints a row per line, so a tab or line feed inside a value
// would break its columns.
QString CellText(const QAbstractItemModel *model, int row, int column) {
  QString text = model->index(row, column).data(Qt::DisplayRole).toString();
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

void CmdExec(TScriptRunner &runner, const TStep &step) { runner.Host()->Exec(step.Args[0]); }

void CmdAnswer(TScriptRunner &runner, const TStep &step) {
  // An unlisted word would yield a default-constructed result; CheckAnswer, registered with this
  // command, accepts just these four.
  static const QHash<QString, TMsgResult> answers{{QStringLiteral("OK"), TMsgResult::OK},
                                                  {QStringLiteral("Cancel"), TMsgResult::Cancel},
                                                  {QStringLiteral("Yes"), TMsgResult::Yes},
                                                  {QStringLiteral("No"), TMsgResult::No}};
  runner.QueueAnswer(answers.value(step.Args[0]));
}

void CmdInput(TScriptRunner &runner, const TStep &step) {
  // Cancelling is queued as nullopt, which keeps it apart from OK with an empty text: "input OK"
  // without more queues an empty string.
  if (step.Args[0] == QLatin1String("Cancel")) runner.QueueInput(std::nullopt);
  else runner.QueueInput(step.Args.value(1));
}

void CmdType(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  FocusControl(control);
  // Looked up after FocusControl, because a composite control may only then have passed the focus
  // to its inner editor.
  QWidget *target = KeyTarget(control);
  // Select everything, then type: the new text replaces the old one as a person's would.
  if (auto *edit = qobject_cast<QLineEdit *>(target)) edit->selectAll();
  else SendKey(target, Qt::Key_A, Qt::ControlModifier, QString());
  // The whole text travels in one key event, so "12.5" arrives as a single insertion and not as
  // four keystrokes. An empty text would insert nothing and leave the old one, so Delete removes
  // the selection instead.
  const QString text = step.Args.value(1);
  if (text.isEmpty()) SendKey(target, Qt::Key_Delete, Qt::NoModifier, QString());
  else SendKey(target, 0, Qt::NoModifier, text);
}

// Takes the focus away as the Tab key would, so that whatever the control does on losing it takes
// place. The value typed before is left alone.
void CmdLeave(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  QWidget *focus = QApplication::focusWidget();
  // A control that never had the focus could not lose it, so it is given the focus first unless it
  // or a child of it already has it.
  if (!focus || (focus != control && !control->isAncestorOf(focus))) FocusControl(control);
  QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : control;
  // The focus chain is a ring; coming back to the starting widget means that no other candidate
  // exists.
  for (QWidget *next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
    // Children of the control are passed over, since moving among them would not leave it. The
    // same goes for hidden or disabled widgets, those Tab does not reach, and those of another
    // window.
    if (next != control && !control->isAncestorOf(next) && next->isEnabled() && next->isVisible() &&
        (next->focusPolicy() & Qt::TabFocus) && next->window() == from->window()) {
      next->setFocus(Qt::TabFocusReason);
      break;
    }
  }
  // A form with nothing else to take the focus still has to let the control go.
  if (QApplication::focusWidget() == from) from->clearFocus();
}

// Serves two kinds of group: one with an ItemIndex property, and a plain container of radio
// buttons. The script counts items from 1, so item 2 sets ItemIndex 1 or clicks buttons[1].
void ClickRadioItem(TScriptRunner &runner, const TStep &step, QWidget *group, int item) {
  const QVariant itemIndex = group->property("ItemIndex");
  if (itemIndex.isValid()) {
    // The upper limit can be tested only if the group also has an Items property; without it just
    // the lower one is.
    const QVariant items = group->property("Items");
    if (item < 1 || (items.isValid() && item > items.toStringList().size())) {
      runner.Fail(step, QStringLiteral("\"%1\" has no item %2").arg(step.Args[0]).arg(item));
      return;
    }
    group->setProperty("ItemIndex", item - 1);
    return;
  }
  // Buttons are numbered in the order of the object tree, which need not be their order on the
  // screen.
  const QList<QRadioButton *> buttons = group->findChildren<QRadioButton *>();
  if (item < 1 || item > buttons.size()) {
    runner.Fail(step, QStringLiteral("\"%1\" has no item %2").arg(step.Args[0]).arg(item));
    return;
  }
  buttons[item - 1]->click();
}

// The suffix FindControl splits off the name decides what is clicked: "title:" or "ctrl+title:" a
// grid heading, a number an item of a radio group, and no suffix the button itself.
void CmdClick(TScriptRunner &runner, const TStep &step) {
  QString suffix;
  QWidget *control = runner.FindControl(step, step.Args[0], &suffix);
  if (!control) return;
  if (!suffix.isEmpty() && (suffix.startsWith(QLatin1String("title:")) || suffix.startsWith(QLatin1String("ctrl+title:")))) {
    TDBGridEh *grid = TGridScript::FindGrid(control);
    if (!grid) {
      runner.Fail(step, QStringLiteral("\"%1\" is not a grid").arg(step.Args[0]));
      return;
    }
    // An error from the grid is turned into a failure of this step instead of leaving the command
    // as an exception.
    try {
      TGridScript::Click(grid, suffix);
    } catch (const Exception &e) {
      runner.Fail(step, e.Message());
    }
    return;
  }
  if (!suffix.isEmpty()) {
    bool ok = false;
    const int item = suffix.toInt(&ok);
    if (!ok) {
      runner.Fail(step, QStringLiteral("\"%1\" is not an item number").arg(suffix));
      return;
    }
    ClickRadioItem(runner, step, control, item);
    return;
  }
  auto *button = qobject_cast<QAbstractButton *>(control);
  if (!button) {
    runner.Fail(step, QStringLiteral("\"%1\" is not a button").arg(step.Args[0]));
    return;
  }
  // click() runs the same signals as a mouse click. Qt ignores it on a disabled button, and the
  // step does not fail for that.
  button->click();
}

void CmdCheck(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  auto *box = qobject_cast<QAbstractButton *>(control);
  const QString state = step.Args[1].toLower();
  if (!box || !box->isCheckable() || (state != QLatin1String("on") && state != QLatin1String("off"))) {
    runner.Fail(step, QStringLiteral("cannot check \"%1\" %2").arg(step.Args[0], step.Args[1]));
    return;
  }
  // Clicked only when the state differs, so "on" for a box already on does nothing. A click is
  // used because setChecked would not emit clicked(), and handlers tied to that signal would be
  // missed.
  if (box->isChecked() != (state == QLatin1String("on"))) box->click();
}

void CmdSelect(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  // A page control's page by its caption, as a click on its tab.
  if (auto *pages = qobject_cast<QTabWidget *>(control)) {
    // The caption must match exactly; of two pages with the same caption the first is taken.
    for (int i = 0; i < pages->count(); ++i)
      if (pages->tabText(i) == step.Args[1]) {
        pages->setCurrentIndex(i);
        return;
      }
    runner.Fail(step, QStringLiteral("\"%1\" has no page \"%2\"").arg(step.Args[0], step.Args[1]));
    return;
  }
  auto *combo = qobject_cast<QComboBox *>(control);
  // A composite control is searched for the combo box inside it. If there is none, index becomes
  // -1 and the step fails like one with an unknown item.
  if (!combo) combo = control->findChild<QComboBox *>();
  // findText compares the whole text, case included, by default.
  const int index = combo ? combo->findText(step.Args[1]) : -1;
  if (index < 0) {
    runner.Fail(step, QStringLiteral("\"%1\" has no item \"%2\"").arg(step.Args[0], step.Args[1]));
    return;
  }
  FocusControl(control);
  combo->setCurrentIndex(index);
  // setCurrentIndex emits no activated signal, as that one stands for a choice made by a person,
  // so both forms are emitted here. They are sent even when the item was current already, just as
  // picking it again would.
  Q_EMIT combo->activated(index);
  Q_EMIT combo->textActivated(combo->itemText(index));
}

void CmdKey(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  int key = 0;
  Qt::KeyboardModifiers modifiers;
  QString text;
  // Parsed before the focus moves, so an unknown key leaves the window as it was.
  if (!ParseKey(step.Args[1], &key, &modifiers, &text)) {
    runner.Fail(step, QStringLiteral("unknown key \"%1\"").arg(step.Args[1]));
    return;
  }
  FocusControl(control);
  // KeyTarget is asked only now, after FocusControl, so that the key reaches the inner widget that
  // took the focus.
  SendKey(KeyTarget(control), key, modifiers, text);
}

void CmdDblclick(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  auto *view = qobject_cast<QAbstractItemView *>(control);
  if (!view) view = control->findChild<QAbstractItemView *>();
  bool ok = false;
  const int row = step.Args[1].toInt(&ok);
  // Rows are counted from 1 in scripts and from 0 in the model: with 5 rows, 1 to 5 are accepted
  // and row 5 becomes index 4.
  if (!view || !view->model() || !ok || row < 1 || row > view->model()->rowCount()) {
    runner.Fail(step, QStringLiteral("\"%1\" has no row %2").arg(step.Args[0], step.Args[1]));
    return;
  }
  // A hidden column has no rectangle to click in, so the first one shown is used.
  int column = 0;
  if (auto *table = qobject_cast<QTableView *>(view))
    while (column < view->model()->columnCount() && table->isColumnHidden(column)) ++column;
  const QModelIndex index = view->model()->index(row - 1, column);
  FocusControl(view);
  // Scrolling comes before visualRect, whose result depends on the scroll position; a row out of
  // view would otherwise give a point outside the viewport.
  view->scrollTo(index);
  view->setCurrentIndex(index);
  const QPoint at = view->visualRect(index).center();
  QWidget *viewport = view->viewport();
  // A double click reaches a Qt widget as press, release, double click, release. The events go to
  // the viewport, which is where an item view receives its mouse input.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    // buttons() tells what is still held after the event, so a release reports no button.
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
}

bool ParseModifiers(const QString &text, Qt::KeyboardModifiers *modifiers) {
  *modifiers = Qt::NoModifier;
  // Without modifiers the text is empty; splitting it would give one empty part, which the loop
  // refuses.
  if (text.isEmpty()) return true;
  for (const QString &part : text.split(QLatin1Char('+'))) {
    // Blanks around a name are dropped, so "Shift + Ctrl" is read like "shift+ctrl".
    const QString m = part.trimmed().toLower();
    if (m == QLatin1String("shift")) *modifiers |= Qt::ShiftModifier;
    else if (m == QLatin1String("ctrl")) *modifiers |= Qt::ControlModifier;
    else if (m == QLatin1String("alt")) *modifiers |= Qt::AltModifier;
    else return false;
  }
  return true;
}

// A left click at a point of the control (pixels from its top-left corner), as a person's
// press and release there with the keys named held down.
void CmdClickAt(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  const QPointF at(step.Args[1].toDouble(), step.Args[2].toDouble());
  // The point is rounded before the test. In a control 100 pixels wide, x = 99.4 becomes 99 and is
  // inside, while 99.6 becomes 100 and is refused.
  if (!control->rect().contains(at.toPoint())) {
    runner.Fail(step, QStringLiteral("%1,%2 lies outside \"%3\"").arg(step.Args[1], step.Args[2], step.Args[0]));
    return;
  }
  Qt::KeyboardModifiers modifiers;
  // The result is not looked at: the check registered for "clickat" parses the same text and
  // reports unknown names.
  ParseModifiers(step.Args.value(3), &modifiers);
  FocusControl(control);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // The button is listed as held during the press and no longer during the release, while the
    // modifiers stay down for both.
    QMouseEvent event(type, at, control->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
    QApplication::sendEvent(control, &event);
  }
}

// Row ROW of a list or grid dragged onto a point of another control and dropped there,
// carrying what the view's own drag would carry.
void CmdDrop(TScriptRunner &runner, const TStep &step) {
  QWidget *source = runner.FindControl(step, step.Args[0]);
  if (!source) return;
  auto *view = qobject_cast<QAbstractItemView *>(source);
  if (!view) view = source->findChild<QAbstractItemView *>();
  const int row = step.Args[1].toInt();
  // toInt gives 0 for a text that is no number, so the lower limit refuses that as well.
  if (!view || !view->model() || row < 1 || row > view->model()->rowCount()) {
    runner.Fail(step, QStringLiteral("\"%1\" has no row %2").arg(step.Args[0], step.Args[1]));
    return;
  }
  QWidget *target = runner.FindControl(step, step.Args[2]);
  if (!target) return;
  const QPointF at(step.Args[3].toDouble(), step.Args[4].toDouble());
  // The row is represented by its first column alone, and mimeData is asked for this one index.
  const QModelIndex index = view->model()->index(row - 1, 0);
  view->setCurrentIndex(index);
  // mimeData hands over ownership of the object. The drag events below only point to it, so it has
  // to live until the drop has been delivered.
  std::unique_ptr<QMimeData> data(view->model()->mimeData({index}));
  if (!data) {
    runner.Fail(step, QStringLiteral("\"%1\" cannot drag row %2").arg(step.Args[0], step.Args[1]));
    return;
  }
  // A target expects enter, then move, then drop, and may prepare on entering what it needs for
  // the drop.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  // Both answers count, since a target may accept the drag as a whole but not this point. A
  // refused drag ends with a leave event, so that the target can drop any mark it has drawn.
  if (!enter.isAccepted() || !move.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    runner.Fail(step, QStringLiteral("\"%1\" takes no drop at %2,%3").arg(step.Args[2], step.Args[3], step.Args[4]));
    return;
  }
  QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

void CmdWait(TScriptRunner &runner, const TStep &step) {
  bool ok = false;
  const int ms = step.Args[0].toInt(&ok);
  if (!ok || ms < 0) {
    runner.Fail(step, QStringLiteral("\"%1\" is not a number of milliseconds").arg(step.Args[0]));
    return;
  }
  // A nested event loop is used instead of a sleep, so timers, repaints and queued signals go on
  // during the wait.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void CmdDump(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  // The data grid prints itself with its footers and sort marks.
  if (const TDBGridEh *grid = TGridScript::FindGrid(control)) {
    for (const QString &line : TGridScript::Dump(grid)) runner.Print(QStringLiteral("dump: ") + line);
    return;
  }
  // Any other item view is printed from its model: the titles first, then a line for each row. A
  // composite control is searched for the view inside it.
  auto *view = qobject_cast<QAbstractItemView *>(control);
  if (!view) view = control->findChild<QAbstractItemView *>();
  if (!view || !view->model()) {
    runner.Fail(step, QStringLiteral("\"%1\" is not a grid").arg(step.Args[0]));
    return;
  }
  const QAbstractItemModel *model = view->model();
  auto *table = qobject_cast<QTableView *>(view);
  // Holds the model's column numbers. They are sorted by their place on the screen below, so
  // titles and cells can both follow this one list.
  QList<int> columns;
  for (int c = 0; c < model->columnCount(); ++c) {
    // Only a table view can be asked about hidden columns; for another view all of the model's
    // columns are printed.
    if (table && table->isColumnHidden(c)) continue;
    columns << c;
  }
  // Columns in the order shown, as a person reads them.
  if (table)
    std::sort(columns.begin(), columns.end(), [table](int a, int b) {
      return table->horizontalHeader()->visualIndex(a) < table->horizontalHeader()->visualIndex(b);
    });
  QStringList titles;
  for (int c : columns) titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  runner.Print(QStringLiteral("dump: ") + titles.join(QLatin1Char('\t')));
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c : columns) cells << CellText(model, r, c);
    runner.Print(QStringLiteral("dump: ") + cells.join(QLatin1Char('\t')));
  }
}

void CmdShow(TScriptRunner &runner, const TStep &step) {
  QWidget *control = runner.FindControl(step, step.Args[0]);
  if (!control) return;
  QString text = ControlText(control);
  // A line feed is written as the two characters "\n", which keeps the output to one line for each
  // control.
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  // All five values go into a single arg() call. Chained calls would take a "%2" inside the
  // control's own text for a place to fill.
  runner.Print(QStringLiteral("show: %1 | %2 | enabled=%3 | visible=%4 | readonly=%5")
                   .arg(step.Args[0], text, Flag(control->isEnabled()), Flag(control->isVisible()),
                        Flag(ReadOnly(control))));
}

void CmdControls(TScriptRunner &runner, const TStep &step) {
  QWidget *window = runner.FindWindow(step.Args[0]);
  if (!window) {
    runner.Fail(step, QStringLiteral("no window \"%1\"").arg(step.Args[0]));
    return;
  }
  // The same text rules as in CmdShow apply, so a password is masked in this list as well.
  for (QWidget *control : runner.NamedControls(window)) {
    QString text = ControlText(control);
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    runner.Print(QStringLiteral("control: %1 | %2 | %3 | visible=%4")
                     .arg(control->objectName(), QString::fromLatin1(control->metaObject()->className()), text,
                          Flag(control->isVisible())));
  }
}

void CmdLayout(TScriptRunner &runner, const TStep &step) {
  QWidget *window = runner.FindWindow(step.Args[0]);
  if (!window) {
    runner.Fail(step, QStringLiteral("no window \"%1\"").arg(step.Args[0]));
    return;
  }
  const QStringList faults = LayoutFaults(window);
  for (const QString &fault : faults) runner.Print(QStringLiteral("layout: %1: %2").arg(step.Args[0], fault));
  // A window that fits still gets a line, with the size at which it was measured, so a silent
  // result cannot be mistaken for a good one.
  if (faults.isEmpty())
    runner.Print(QStringLiteral("layout: %1: fits %2x%3").arg(step.Args[0]).arg(window->width()).arg(window->height()));
}

void CmdResize(TScriptRunner &runner, const TStep &step) {
  QWidget *host = runner.Host();
  // Leaves the maximized state first, as the size asked for applies to a normal window.
  host->showNormal();
  host->resize(step.Args[0].toInt(), step.Args[1].toInt());
  // Lets the pending resize and layout events run, so that a following "layout" or "screenshot"
  // sees the new arrangement.
  QApplication::processEvents();
}

void CmdScreenshot(TScriptRunner &runner, const TStep &step) {
  // grab() renders the shell and its child widgets, not the screen, so a dialog in a window of its
  // own does not appear. The image format follows from the file name's extension.
  if (!runner.Host()->grab().save(step.Args[0]))
    runner.Fail(step, QStringLiteral("cannot write \"%1\"").arg(step.Args[0]));
}

void CmdClose(TScriptRunner &runner, const TStep &step) {
  QWidget *window = runner.FindWindow(step.Args[0]);
  if (!window) {
    runner.Fail(step, QStringLiteral("no window \"%1\"").arg(step.Args[0]));
    return;
  }
  runner.Host()->CloseWindow(window);
}

void CmdQuit(TScriptRunner &runner, const TStep &) { runner.RequestQuit(); }

// Like the other checks below, returns an empty string for acceptable arguments and the complaint
// otherwise. The four words are case-sensitive, as are the keys CmdAnswer looks up.
QString CheckAnswer(const TStep &step) {
  static const QStringList answers{QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Yes"),
                                   QStringLiteral("No")};
  return answers.contains(step.Args[0]) ? QString() : QStringLiteral("answer must be OK, Cancel, Yes or No");
}

QString CheckInput(const TStep &step) {
  // OK passes with or without a text. Cancel has no use for one, so a text after it is reported
  // instead of being dropped silently.
  if (step.Args[0] == QLatin1String("OK")) return QString();
  if (step.Args[0] == QLatin1String("Cancel"))
    return step.Args.value(1).isEmpty() ? QString() : QStringLiteral("input Cancel takes no text");
  return QStringLiteral("input must be OK TEXT or Cancel");
}

QString CheckOnOff(const TStep &step) {
  // Lower-cased as in CmdCheck, so both accept "On" and "OFF".
  const QString state = step.Args[1].toLower();
  return state == QLatin1String("on") || state == QLatin1String("off") ? QString()
                                                                        : QStringLiteral("check needs on or off");
}

QString CheckNumber(const QString &text, const char *what) {
  bool ok = false;
  // toInt has to run first, since it sets ok. A text that is no number gives 0 and passes the
  // first test, so ok decides; "-1" fails the first. Zero passes here, and a row of 0 is refused
  // when the command runs.
  return text.toInt(&ok) >= 0 && ok ? QString() : QStringLiteral("%1 must be a number").arg(QLatin1String(what));
}

// Tests two arguments in a row, x and y: from 1 for "clickat" (1 and 2), from 3 for "drop" (3 and
// 4). Fractions and negative values pass, since the control's size is not known here.
QString CheckPoint(const TStep &step, int first) {
  for (int i = first; i < first + 2; ++i) {
    bool ok = false;
    step.Args[i].toDouble(&ok);
    if (!ok) return QStringLiteral("\"%1\" is not a number of pixels").arg(step.Args[i]);
  }
  return QString();
}

QString CheckKey(const TStep &step) {
  int key = 0;
  Qt::KeyboardModifiers modifiers;
  QString text;
  // Uses the same parser as CmdKey, so the two cannot disagree on what a key is; the parsed values
  // are thrown away.
  return ParseKey(step.Args[1], &key, &modifiers, &text) ? QString()
                                                          : QStringLiteral("unknown key \"%1\"").arg(step.Args[1]);
}

}  // namespace

// Ties each command word to the function that runs it and, where one is given, to a check that
// judges the arguments without needing a window. Until this has been called none of these commands
// is registered.
void RegisterScriptCommands() {
  using C = TScriptRunner::TCommand;
  auto add = [](const char *name, C command) { TScriptRunner::RegisterCommand(QLatin1String(name), command); };
  add("exec", C{1, false, false, CmdExec, {}});
  add("answer", C{1, false, false, CmdAnswer, CheckAnswer});
  add("input", C{1, true, false, CmdInput, CheckInput});
  add("type", C{1, true, false, CmdType, {}});
  add("leave", C{1, false, false, CmdLeave, {}});
  add("click", C{1, false, false, CmdClick, {}});
  add("check", C{2, false, false, CmdCheck, CheckOnOff});
  add("select", C{1, true, true, CmdSelect, {}});
  add("key", C{2, false, false, CmdKey, CheckKey});
  add("dblclick", C{2, false, false, CmdDblclick, [](const TStep &s) { return CheckNumber(s.Args[1], "ROW"); }});
  add("clickat", C{3, true, false, CmdClickAt, [](const TStep &s) {
        // A complaint about the point comes before one about the modifier names, so one message is
        // given at a time.
        const QString point = CheckPoint(s, 1);
        Qt::KeyboardModifiers modifiers;
        if (!point.isEmpty()) return point;
        return ParseModifiers(s.Args[3], &modifiers) ? QString()
                                                     : QStringLiteral("unknown keys \"%1\"").arg(s.Args[3]);
      }});
  // The arguments are source, row, target, x and y; the row is tested first, and the point only if
  // the row is a number.
  add("drop", C{5, false, false, CmdDrop, [](const TStep &s) {
        const QString row = CheckNumber(s.Args[1], "ROW");
        return row.isEmpty() ? CheckPoint(s, 3) : row;
      }});
  add("wait", C{1, false, false, CmdWait, [](const TStep &s) { return CheckNumber(s.Args[0], "MS"); }});
  add("dump", C{1, false, false, CmdDump, {}});
  add("show", C{1, false, false, CmdShow, {}});
  add("controls", C{1, false, false, CmdControls, {}});
  add("screenshot", C{0, true, true, CmdScreenshot, {}});
  add("layout", C{1, false, false, CmdLayout, {}});
  add("resize", C{2, false, false, CmdResize, [](const TStep &s) {
        // The height is looked at only when the width is acceptable.
        const QString width = CheckNumber(s.Args[0], "WIDTH");
        return width.isEmpty() ? CheckNumber(s.Args[1], "HEIGHT") : width;
      }});
  add("close", C{1, false, false, CmdClose, {}});
  add("quit", C{0, false, false, CmdQuit, {}});
}
