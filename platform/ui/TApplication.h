#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QMdiArea;
#include <QWidget>
class TForm;

// The application object a plug-in adopts from its host: the main form (the parent of
// message boxes and of MDI child windows) and the forms it owns. It has no name, so a
// component path ends at it.
class TApplication : public QObject {
  Q_OBJECT

public:
  explicit TApplication(QObject *parent = nullptr);
  // Frees the forms still owned, as the toolkit's application does when it ends.
  ~TApplication() override;

  QWidget *MainForm() const { return FMainForm.data(); }
  void SetMainForm(QWidget *form);

  // The MDI area of the main form (its central widget or the first one found in it).
  QMdiArea *MdiArea() const;

  // Forms owned by this application, in creation order. Forms register themselves.
  QList<TForm *> Forms() const;
  void AddForm(TForm *form);
  void RemoveForm(TForm *form);

  // Lets pending events (paints, timers, input) run.
  static void ProcessMessages();

private:
  QPointer<QWidget> FMainForm;
  QList<QPointer<TForm>> FForms;
};

// The current application. Adopting another one (MakeCurrent) also makes its main form
// the parent of message boxes.
extern TApplication *Application;
void MakeCurrentApplication(TApplication *application);
