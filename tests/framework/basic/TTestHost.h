#pragma once

#include "platform/ui/TApplication.h"
#include "platform/ui/TChildMessage.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <vector>

// A host main form as the plug-in sees one: an MDI area, a toolbar with a search box as the
// shell has, the child messages recorded in order, and (in THostWithSearch) the published
// "ResetSearch".
class THostWithoutSearch : public QMainWindow {
  Q_OBJECT

public:
  struct TMessage {
    int Number;
    QPointer<QWidget> Window;
  };

  THostWithoutSearch() {
    auto *tools = addToolBar(QStringLiteral("工具"));
    Search = new QLineEdit(tools);
    tools->addWidget(Search);
    Area = new QMdiArea(this);
    setCentralWidget(Area);
    resize(900, 600);
  }

  std::vector<TMessage> Messages;
  std::function<void(const TChildMessageEvent &)> OnMessage;
  QMdiArea *Area;
  QLineEdit *Search;

  int Count(int number) const {
    int n = 0;
    for (const TMessage &m : Messages) n += m.Number == number;
    return n;
  }

protected:
  bool event(QEvent *event) override {
    if (TChildMessageEvent::IsChildMessage(event)) {
      auto *message = static_cast<TChildMessageEvent *>(event);
      Messages.push_back({message->Message(), message->Window()});
      if (OnMessage) OnMessage(*message);
      return true;
    }
    return QMainWindow::event(event);
  }
};

class THostWithSearch : public THostWithoutSearch {
  Q_OBJECT

public:
  std::vector<QPointer<QObject>> SearchGrids;
  int SearchCalls = 0;

  Q_INVOKABLE void ResetSearch(QObject *grid) {
    ++SearchCalls;
    SearchGrids.emplace_back(grid);
  }
};

// A host whose "ResetSearch" takes item views only, as a host written for another grid
// class would declare it.
class THostWithTypedSearch : public THostWithoutSearch {
  Q_OBJECT

public:
  std::vector<QAbstractItemView *> SearchGrids;

  Q_INVOKABLE void ResetSearch(QAbstractItemView *grid) { SearchGrids.push_back(grid); }
};

// Makes `host` the main form of a current application for the life of the object.
class THostApplication {
public:
  explicit THostApplication(QWidget *host) {
    FApplication.SetMainForm(host);
    FPrevious = Application;
    MakeCurrentApplication(&FApplication);
    host->show();
  }
  ~THostApplication() { MakeCurrentApplication(FPrevious); }
  TApplication *Get() { return &FApplication; }

private:
  TApplication FApplication;
  TApplication *FPrevious = nullptr;
};
