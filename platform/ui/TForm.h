#pragma once

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

#include <QMdiSubWindow>

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TFormStyle { fsNormal, fsMDIChild, fsStayOnTop };

// A form with the toolkit's life cycle over a QWidget.
//
// An MDI child lives in a QMdiSubWindow of the MDI area of its application's main form
// (a top-level window when there is none). Other forms are top-level windows, kept above
// their owner when the owner is a widget.
//
// Events are plain handlers a form binds in its constructor; a derived form rebinds them
// and chains to the base handler by calling it:
//   OnCreate    once, after the whole object is constructed (see CreateForm)
//   OnShow      each time the form becomes visible
//   OnActivate  each time the form (its MDI subwindow) becomes the active one
//   OnClose     on every close request; set the action: caNone keeps the form open,
//               caHide hides it, caFree frees it once the close completes
//   OnDestroy   once, before the form is freed (while all its parts still exist)
//   OnKeyDown   with KeyPreview, before the focused control of the form sees the key;
//               setting the key to 0 consumes it
class TForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
  TForm(QObject *owner, TFormStyle style);
  ~TForm() override;

  QObject *Owner() const { return FOwner.data(); }
  TFormStyle FormStyle() const { return FStyle; }
  // nullptr also while the subwindow is being destroyed.
  QMdiSubWindow *SubWindow() const { return qobject_cast<QMdiSubWindow *>(FSubWindowObject.data()); }

  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString &caption);

  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool on) { FKeyPreview = on; }

  // MDI children are shown maximised; others at their size, centred on the screen when
  // `SetCentred` was asked for.
  void SetCentred(bool on) { FCentred = on; }

  // Shows the form and brings it to the front.
  void Show();
  // Asks the form to close (OnClose decides); returns whether it closed.
  bool Close();
  // Frees the form once pending events have run; OnDestroy runs first.
  void Release();
  bool Closing() const { return FReleased; }

  // Runs OnCreate, then shows a form that is visible on creation (MDI children).
  // Called by CreateForm.
  void AfterConstruction();
  // Emits Destroying, then runs OnDestroy, once. Called before the form is freed by
  // Release, by its close, by its subwindow or by its application.
  void BeforeDestruction();

  std::function<void(QObject *sender)> OnCreate;
  std::function<void(QObject *sender)> OnShow;
  std::function<void(QObject *sender)> OnActivate;
  std::function<void(QObject *sender, TCloseAction &action)> OnClose;
  std::function<void(QObject *sender)> OnDestroy;
  std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;

Q_SIGNALS:
  // The form is about to be freed and every part of it still stands: the parts that keep
  // state (grid layouts) save it now rather than while they are being deleted.
  void Destroying();

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void SubWindowActivated(QMdiSubWindow *window);
  void Activated();
  void ShowNow();
  // Runs a handler; inside Show it keeps what the handler throws for Show to throw, so the
  // exception never unwinds Qt's own frames (which hold no cleanups and would leak).
  void Deliver(const std::function<void()> &handler);

  QPointer<QObject> FOwner;
  TFormStyle FStyle;
  // Held as a plain object: the subwindow outlives its own destructor's class while it
  // deletes this form.
  QPointer<QObject> FSubWindowObject;
  bool FKeyPreview = false;
  bool FCentred = false;
  bool FCreated = false;
  bool FShownOnce = false;
  bool FDestroyed = false;
  bool FReleased = false;
  bool FInClose = false;
  int FShowing = 0;
  std::exception_ptr FShowFailure;
  // The key event last previewed and its receiver: a key that the focused control ignores
  // travels on to its parents, and is previewed only once.
  const QEvent *FPreviewedEvent = nullptr;
  QPointer<QObject> FPreviewedReceiver;
};

// Creates a form and runs its creation handler after the whole object exists. A handler
// that throws frees the form again and the exception goes on.
template <class T, class... Args>
T *CreateForm(Args &&...args) {
  T *form = new T(std::forward<Args>(args)...);
  try {
    form->AfterConstruction();
  } catch (...) {
    form->BeforeDestruction();
    delete form;
    throw;
  }
  return form;
}
