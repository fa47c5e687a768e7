/*
 * Shared helpers for the widget tests: they create the application, simulate keys and focus,
 * answer message boxes and fill small datasets. Key events go straight to the given widget, while
 * FocusIn also lets queued events run through Settle. A fixture takes TAppHolder as its first base
 * because a QWidget member cannot be constructed before the application exists.
 */
#pragma once

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/ui/TMessageBoxService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <ostream>
#include <vector>

// GoogleTest finds this overload by argument type and prints readable text in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Widgets need one QApplication for the whole program.
inline QApplication &TestApp() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so these must outlive
  // the call.
  static int argc = 1;
  static char name[] = "velmora-test";
  static char *argv[] = {name, nullptr};
  static QApplication *app = qApp ? static_cast<QApplication *>(QApplication::instance())
                                  : new QApplication(argc, argv);
  return *app;
}

// A fixture's first base, so its widget members find the application.
struct TAppHolder {
  TAppHolder() { TestApp(); }
};

inline void Settle() {
  // processEvents may leave deferred deletions pending, so they are sent explicitly. Repeating the
  // pair lets events posted in one round be handled in the next.
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

inline void SendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString &text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

// Types `text` as one key stroke, the way a scripted run does.
inline void TypeText(QWidget *target, const QString &text) { SendKey(target, 0, Qt::NoModifier, text); }

inline void FocusIn(QWidget *control) {
  QWidget *window = control->window();
  window->show();
  window->activateWindow();
  // activateWindow only asks the window system; this sets the active window within Qt, so the
  // focus change below can take effect at once.
  QApplication::setActiveWindow(window);
  control->setFocus(Qt::OtherFocusReason);
  Settle();
}

// Records every message box and answers from a queue (then with the default button).
class TBoxRecorder {
public:
  TBoxRecorder() {
    // The responder captures this object, so the recorder must stay in place while installed; the
    // destructor puts the previous responder back.
    FPrevious = TMessageBoxService::SetResponder([this](const TMessageBoxRequest &request) {
      Shown.push_back(request);
      if (!Answers.empty()) {
        const TMsgResult answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
      }
      return request.DefaultButton;
    });
  }
  ~TBoxRecorder() { TMessageBoxService::SetResponder(std::move(FPrevious)); }

  std::vector<TMessageBoxRequest> Shown;
  std::vector<TMsgResult> Answers;

private:
  TMessageBoxService::TResponder FPrevious;
};

inline TFieldDef Def(const char *name, TFieldType type) {
  TFieldDef def;
  def.Name = QString::fromUtf8(name);
  def.DataType = type;
  return def;
}

// The host's site list: SITE_CODE, SITE_NAME.
inline void FillSites(TClientDataSet &sites) {
  sites.CreateDataSet({Def("SITE_CODE", TFieldType::ftString), Def("SITE_NAME", TFieldType::ftString)});
  // The rows are deliberately listed here in neither code nor name order; row 0 is 755, and a
  // drop-down test relies on that.
  const std::vector<std::pair<QString, QString>> rows{
      {QStringLiteral("755"), QStringLiteral("深圳")},
      {QStringLiteral("010"), QStringLiteral("北京")},
      {QStringLiteral("021"), QStringLiteral("上海")}};
  for (const auto &[code, name] : rows) {
    sites.Append();
    sites.FieldByName(QStringLiteral("SITE_CODE"))->SetAsString(code);
    sites.FieldByName(QStringLiteral("SITE_NAME"))->SetAsString(name);
    sites.Post();
  }
  sites.MergeChangeLog();
  // Appending leaves the cursor on the last row, so it is moved back to 755.
  sites.First();
}
