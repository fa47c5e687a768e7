/*
 * Shows the progress of a task that runs in the same thread and blocks its owner meanwhile. The
 * constructor disables the owner, and the task then calls Advance, which updates the bar and lets
 * waiting events run. At the end Finish enables the owner, sets FDone and closes the window. FDone
 * is the key to closing: until it is set, FormClose refuses.
 */
#include "framework/ufrm_Progress.h"

#include "platform/ui/TApplication.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QProgressBar>
#include <QScreen>

// The constructor does not set this; whoever creates the window does. It is cleared only while it
// still names the window that is going, so a newer window keeps its entry.
Tfrm_Progress *frm_Progress = nullptr;

Tfrm_Progress::Tfrm_Progress(QWidget *Owner, const QString &WindowCaption, const QString &LabelCaption,
                             int Maximum)
    : TForm(Owner, TFormStyle::fsStayOnTop), FOwnerWindow(Owner) {
  setObjectName(QStringLiteral("frm_Progress"));
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  setFixedSize(304, 46);
  SetCentred(true);

  progress = new QProgressBar(this);
  progress->setObjectName(QStringLiteral("progress"));
  progress->setGeometry(2, 17, 300, 25);
  progress->setTextVisible(true);
  progress->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #a09583; }"));
  progress->setMinimum(0);
  progress->setValue(0);

  lbCaption = new QLabel(QStringLiteral("lbCaption"), this);
  lbCaption->setObjectName(QStringLiteral("lbCaption"));
  lbCaption->move(2, 4);

  OnClose = [this](QObject *sender, TCloseAction &action) { FormClose(sender, action); };
  OnDestroy = [this](QObject *) {
    if (frm_Progress == this) frm_Progress = nullptr;
  };

  // An owner that is no TForm has no subwindow here, and only the owner itself is disabled.
  if (auto *form = qobject_cast<TForm *>(Owner)) FOwnerFrame = form->SubWindow();
  SetOwnerEnabled(false);
  FDone = false;
  SetCaption(WindowCaption);
  lbCaption->setText(LabelCaption);
  lbCaption->adjustSize();
  // A negative maximum becomes 0. The value 0 has then reached the maximum already, so the first
  // Advance finishes.
  progress->setMaximum(Maximum > 0 ? Maximum : 0);
  TApplication::ProcessMessages();
}

Tfrm_Progress::~Tfrm_Progress() {
  // Freed with its owner or the application rather than finished: nothing may point here.
  if (frm_Progress == this) frm_Progress = nullptr;
  // A window deleted before its task ended must still give the owner back, or it would stay
  // disabled.
  if (!FDone) SetOwnerEnabled(true);
}

void Tfrm_Progress::SetOwnerEnabled(bool on) {
  if (FOwnerWindow) FOwnerWindow->setEnabled(on);
  if (FOwnerFrame) FOwnerFrame->setEnabled(on);
}

bool Tfrm_Progress::eventFilter(QObject *watched, QEvent *event) {
  // The subwindow's close button, the shell's window menu and Ctrl+F4 all end in a close
  // request to the subwindow or the form: refused until the task is done.
  if (event->type() == QEvent::Close && !FDone && watched &&
      (watched == FOwnerWindow.data() || watched == FOwnerFrame.data())) {
    event->ignore();
    return true;
  }
  return TForm::eventFilter(watched, event);
}

int Tfrm_Progress::Progress() const { return progress->value(); }
int Tfrm_Progress::MaxValue() const { return progress->maximum(); }

void Tfrm_Progress::Advance(const QString &LabelCaption, int Position) {
  lbCaption->setText(LabelCaption);
  lbCaption->adjustSize();
  // With a maximum of 3 and the bar at 2, -1 moves it to 3 and the window finishes below; a
  // position of 7 is cut to 3 and finishes too.
  if (Position == -1)
    progress->setValue(qMin(progress->value() + 1, progress->maximum()));
  else if (Position != -2)
    progress->setValue(qBound(0, Position, progress->maximum()));
  // Handling events can delete this window or finish it through a nested call, so members are
  // touched afterwards only if it still exists and is not done.
  QPointer<Tfrm_Progress> self(this);
  TApplication::ProcessMessages();
  if (!self || FDone) return;
  if (Position == -2 || Position >= progress->maximum() || progress->value() >= progress->maximum())
    Finish();
}

void Tfrm_Progress::Finish() {
  SetOwnerEnabled(true);
  hide();
  // Must be set before Close, since FormClose refuses while it is false.
  FDone = true;
  Close();
}

void Tfrm_Progress::FormClose(QObject *, TCloseAction &Action) {
  if (!FDone) {
    Action = TCloseAction::caNone;
    return;
  }
  if (frm_Progress == this) frm_Progress = nullptr;
  Action = TCloseAction::caFree;
}

void Tfrm_Progress::moveEvent(QMoveEvent *event) {
  // Only moves that come from the window system are undone. FPlacing keeps the move made below
  // from starting another round.
  TForm::moveEvent(event);
  // The window cannot be dragged: put it back in the centre.
  if (FPlacing || !isVisible() || !event->spontaneous()) return;
  QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  if (frame.topLeft() == pos()) return;
  FPlacing = true;
  move(frame.topLeft());
  FPlacing = false;
}
