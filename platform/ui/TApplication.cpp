/*
 * Keeps the current application, its main form and the list of forms it owns. Forms are held
 * through QPointer, so one deleted elsewhere reads as null instead of dangling. When the current
 * application changes, or its main form is set, the message box service is given the new parent
 * window.
 */
#include "platform/ui/TApplication.h"

#include "platform/ui/TForm.h"
#include "platform/ui/TMessageBoxService.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

TApplication *Application = nullptr;

void MakeCurrentApplication(TApplication *application) {
  Application = application;
  TMessageBoxService::SetParentWindow(application ? application->MainForm() : nullptr);
}

TApplication::TApplication(QObject *parent) : QObject(parent) {}

TApplication::~TApplication() {
  // The loop walks a copy and the member list is emptied first, so a RemoveForm call made while a
  // form is being deleted cannot alter the list under the loop.
  const QList<QPointer<TForm>> forms = FForms;
  FForms.clear();
  for (const QPointer<TForm> &form : forms) {
    // Deleting one form may have taken a later one with it.
    if (!form) continue;
    form->BeforeDestruction();
    // A form in an MDI subwindow goes with its subwindow.
    if (QMdiSubWindow *sub = form->SubWindow())
      delete sub;
    else
      delete form.data();
  }
  if (Application == this) MakeCurrentApplication(nullptr);
}

void TApplication::SetMainForm(QWidget *form) {
  FMainForm = form;
  if (Application == this) TMessageBoxService::SetParentWindow(form);
}

QMdiArea *TApplication::MdiArea() const {
  if (!FMainForm) return nullptr;
  if (auto *window = qobject_cast<QMainWindow *>(FMainForm.data()))
    if (auto *area = qobject_cast<QMdiArea *>(window->centralWidget())) return area;
  return FMainForm->findChild<QMdiArea *>();
}

QList<TForm *> TApplication::Forms() const {
  QList<TForm *> forms;
  for (const QPointer<TForm> &form : FForms)
    if (form) forms.append(form.data());
  return forms;
}

void TApplication::AddForm(TForm *form) {
  if (form && !FForms.contains(form)) FForms.append(form);
}

void TApplication::RemoveForm(TForm *form) {
  // Entries whose form is already gone are dropped in the same pass.
  FForms.removeIf([form](const QPointer<TForm> &p) { return !p || p.data() == form; });
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
