#include "platform/ui/TForm.h"

#include "platform/ui/TApplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

#include <utility>

namespace {

// A text built from a literal points into the library that holds the literal, and so does
// every copy of it. Names and captions reach the host (titles, window lists, status bar),
// which keeps them after the plug-in is unloaded: they get storage of their own.
QString OwnStorage(const QString &text) { return QString(text.constData(), text.size()); }

}  // namespace

TForm::TForm(QObject *owner, TFormStyle style) : QWidget(nullptr), FOwner(owner), FStyle(style) {
  auto *application = qobject_cast<TApplication *>(owner);
  if (application) application->AddForm(this);

  QMdiArea *area = nullptr;
  if (style == TFormStyle::fsMDIChild) {
    TApplication *app = application ? application : Application;
    area = app ? app->MdiArea() : nullptr;
  }
  if (area) {
    FSubWindowObject = area->addSubWindow(this, Qt::SubWindow | Qt::WindowTitleHint |
                                              Qt::WindowSystemMenuHint |
                                              Qt::WindowMaximizeButtonHint |
                                              Qt::WindowCloseButtonHint);
    SubWindow()->setAttribute(Qt::WA_DeleteOnClose, false);
    SubWindow()->hide();
    connect(area, &QMdiArea::subWindowActivated, this, &TForm::SubWindowActivated);
  } else {
    QWidget *ownerWidget = qobject_cast<QWidget *>(owner);
    if (!ownerWidget && application) ownerWidget = application->MainForm();
    Qt::WindowFlags flags = Qt::Window;
    if (style == TFormStyle::fsStayOnTop)
      flags = Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    setParent(ownerWidget ? ownerWidget->window() : nullptr, flags);
    if (owner && !application && owner != parent())
      connect(owner, &QObject::destroyed, this, [this] { Release(); });
  }
  if (qApp) qApp->installEventFilter(this);
}

TForm::~TForm() {
  if (qApp) qApp->removeEventFilter(this);
  if (auto *application = qobject_cast<TApplication *>(FOwner.data())) application->RemoveForm(this);
  // Deleted on its own, it takes its empty subwindow along; deleted by the subwindow, the
  // posted deletion dies with it.
  if (FSubWindowObject) FSubWindowObject->deleteLater();
}

void TForm::SetCaption(const QString &caption) {
  const QString title = OwnStorage(caption);
  setWindowTitle(title);
  if (SubWindow()) SubWindow()->setWindowTitle(title);
}

void TForm::Show() {
  if (FReleased) return;
  ++FShowing;
  try {
    ShowNow();
  } catch (...) {
    --FShowing;
    throw;
  }
  if (--FShowing == 0 && FShowFailure) std::rethrow_exception(std::exchange(FShowFailure, nullptr));
}

void TForm::Deliver(const std::function<void()> &handler) {
  if (FShowing == 0) {
    handler();
    return;
  }
  try {
    handler();
  } catch (...) {
    if (!FShowFailure) FShowFailure = std::current_exception();
  }
}

void TForm::ShowNow() {
  if (SubWindow()) {
    show();
    if (!FShownOnce) {
      FShownOnce = true;
      SubWindow()->showMaximized();
    } else if (!SubWindow()->isVisible()) {
      SubWindow()->show();
    }
    SubWindow()->raise();
    if (QMdiArea *area = SubWindow()->mdiArea()) {
      if (area->activeSubWindow() != SubWindow()) area->setActiveSubWindow(SubWindow());
    }
    return;
  }
  if (FCentred && !isVisible()) {
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  show();
  raise();
  activateWindow();
}

bool TForm::Close() {
  if (FReleased) return true;
  QPointer<TForm> self(this);
  if (SubWindow()) SubWindow()->close();
  else close();
  return !self || FReleased || !isVisible();
}

void TForm::Release() {
  if (FReleased) return;
  FReleased = true;
  BeforeDestruction();
  hide();
  if (SubWindow()) SubWindow()->deleteLater();
  else deleteLater();
}

void TForm::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  if (OnCreate) OnCreate(this);
  setObjectName(OwnStorage(objectName()));
  SetCaption(Caption());
  if (FStyle == TFormStyle::fsMDIChild) Show();
}

void TForm::BeforeDestruction() {
  if (FDestroyed) return;
  FDestroyed = true;
  Q_EMIT Destroying();
  if (OnDestroy) OnDestroy(this);
}

void TForm::closeEvent(QCloseEvent *event) {
  if (FReleased) {
    event->accept();
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case TCloseAction::caNone:
      event->ignore();
      return;
    case TCloseAction::caFree:
      event->accept();
      FReleased = true;
      BeforeDestruction();
      if (SubWindow()) {
        // The subwindow that asked frees itself, and this form with it, once the close
        // completes; asked directly, the form frees itself and its subwindow.
        SubWindow()->setAttribute(Qt::WA_DeleteOnClose, true);
        SubWindow()->deleteLater();
      } else {
        deleteLater();
      }
      return;
    case TCloseAction::caMinimize:
      event->ignore();
      if (SubWindow()) SubWindow()->showMinimized();
      else showMinimized();
      return;
    case TCloseAction::caHide:
      event->accept();
      if (SubWindow()) SubWindow()->hide();
      return;
  }
}

void TForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!event->spontaneous() && OnShow) Deliver([this] { OnShow(this); });
}

bool TForm::event(QEvent *event) {
  if (event->type() == QEvent::WindowActivate && !FSubWindowObject && isWindow()) Activated();
  return QWidget::event(event);
}

bool TForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyRelease) {
    // The press before it has been delivered: a new press may reuse its address.
    FPreviewedEvent = nullptr;
    return false;
  }
  if (event->type() != QEvent::KeyPress || !FKeyPreview || !OnKeyDown || !watched->isWidgetType())
    return false;
  auto *widget = static_cast<QWidget *>(watched);
  if (widget != this && !isAncestorOf(widget)) return false;
  // A key the control ignored travels on to its parents: preview it once only.
  if (event == FPreviewedEvent && FPreviewedReceiver && FPreviewedReceiver != watched &&
      FPreviewedReceiver->isWidgetType() &&
      widget->isAncestorOf(static_cast<QWidget *>(FPreviewedReceiver.data())))
    return false;
  FPreviewedEvent = event;
  FPreviewedReceiver = watched;
  auto *keyEvent = static_cast<QKeyEvent *>(event);
  int key = keyEvent->key();
  OnKeyDown(this, key, keyEvent->modifiers());
  // Text typed without a key code (an input method's, a scripted run's) has nothing to zero.
  return key == 0 && keyEvent->key() != 0;
}

void TForm::SubWindowActivated(QMdiSubWindow *window) {
  if (window && window == FSubWindowObject.data()) Activated();
}

void TForm::Activated() {
  // A form whose showing failed is not activated on top of it.
  if (FReleased || !FCreated || FShowFailure) return;
  if (OnActivate) Deliver([this] { OnActivate(this); });
}
