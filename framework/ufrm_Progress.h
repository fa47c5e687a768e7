#pragma once

#include "platform/ui/TForm.h"

#include <QPointer>

class QLabel;
class QProgressBar;

// The progress window of a long task: stays on top, centred, cannot be moved or closed
// until the task has finished; its owner window takes no input meanwhile, and cannot be
// closed either (an MDI child's subwindow, its close button included, is disabled and its
// close requests refused). However the window goes, frm_Progress no longer names it.
class Tfrm_Progress : public TForm {
  Q_OBJECT

public:
  Tfrm_Progress(QWidget *Owner, const QString &WindowCaption, const QString &LabelCaption,
                int Maximum);
  ~Tfrm_Progress() override;

  // Position -1 advances by one, -2 finishes at once, anything else becomes the position;
  // reaching the maximum finishes too.
  void Advance(const QString &LabelCaption, int Position);

  void FormClose(QObject *Sender, TCloseAction &Action);

  bool Done() const { return FDone; }
  int Progress() const;
  int MaxValue() const;

  QProgressBar *progress;
  QLabel *lbCaption;

protected:
  void moveEvent(QMoveEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Finish();
  void SetOwnerEnabled(bool on);

  QPointer<QWidget> FOwnerWindow;
  QPointer<QWidget> FOwnerFrame;  // the owner's MDI subwindow, when it is an MDI child
  bool FDone = false;
  bool FPlacing = false;
};

// The one progress window, or nullptr.
extern Tfrm_Progress *frm_Progress;
