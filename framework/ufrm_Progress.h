#pragma once

#include "platform/ui/TForm.h"

#include <QPointer>

class QLabel;
class QProgressBar;

// The progress window of a long task: stays on top, centred, cannot be moved or closed
// until the task has finished; its owner window takes no input meanwhile.
class Tfrm_Progress : public TForm {
  Q_OBJECT

public:
  Tfrm_Progress(QWidget *Owner, const QString &WindowCaption, const QString &LabelCaption,
                int Maximum);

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

private:
  void Finish();

  QPointer<QWidget> FOwnerWindow;
  bool FDone = false;
  bool FPlacing = false;
};

// The one progress window, or nullptr.
extern Tfrm_Progress *frm_Progress;
