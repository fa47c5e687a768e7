#pragma once

// A host main form for the plug-in tests: publishes what the plug-in reads and records
// what the plug-in does to it. The plug-in is loaded with dlopen, as velmora-host does.

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TRemoteServer.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TChildMessage.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TInputBoxService.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "host/VelmoraHostContract.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

class TTestHostForm : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(qlonglong GlobalCdsAddr READ GlobalCdsAddr)
  Q_PROPERTY(qlonglong GlobalValueAddr READ GlobalValueAddr)
  Q_PROPERTY(QDateTime ServerDateTime READ ServerDateTime)

public:
  explicit TTestHostForm(bool withSites = true) {
    setCentralWidget(new QMdiArea(this));
    if (withSites) {
      Sites = new TClientDataSet(this);
      Sites->setObjectName(QStringLiteral("AllSite"));
      TDataPacket packet;
      for (const char *name : {"SITE_CODE", "SITE_NAME", "SUPERIOR_SITE"}) {
        TFieldDef field;
        field.Name = QLatin1String(name);
        packet.Fields.push_back(field);
      }
      packet.Rows = {{QStringLiteral("001"), QStringLiteral("总部"), QString()},
                     {QStringLiteral("002"), QStringLiteral("北区"), QStringLiteral("001")}};
      Sites->LoadFromPacket(packet);
      Cds.append(Sites);
    }
    for (const char *name : {"site", "employeeName", "employeeCode", "CompanyName"}) {
      auto *edit = new QLineEdit(this);
      edit->setObjectName(QLatin1String(name));
      edit->setText(QStringLiteral("v_") + QLatin1String(name));
      edit->hide();
      Values.append(edit);
    }
  }

  qlonglong GlobalCdsAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Cds)); }
  qlonglong GlobalValueAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Values)); }
  QDateTime ServerDateTime() const { return Clock; }

  Q_INVOKABLE void ResetSearch(QObject *grid) { SearchGrids.append(grid); }

  TVelmoraObjectList Cds;
  TVelmoraObjectList Values;
  TClientDataSet *Sites = nullptr;
  QDateTime Clock = QDateTime(QDate(2026, 5, 6), QTime(10, 20, 47));
  QList<int> Messages;
  QList<QObject *> SearchGrids;
  QString RefuseCreate;  // when set, UM_CHILD_CREATE fails with this message
  bool RefuseWithOtherClass = false;  // ... as a std::logic_error instead of an Exception

protected:
  bool event(QEvent *e) override {
    if (!TChildMessageEvent::IsChildMessage(e)) return QMainWindow::event(e);
    const int message = static_cast<TChildMessageEvent *>(e)->Message();
    Messages.append(message);
    if (message == UM_CHILD_CREATE && !RefuseCreate.isEmpty()) {
      if (RefuseWithOtherClass) throw std::logic_error(RefuseCreate.toStdString());
      throw Exception(RefuseCreate);
    }
    return true;
  }
};

class TTestServer : public TRemoteServer {
  Q_OBJECT

public:
  using TRemoteServer::TRemoteServer;
  TDataPacket Open(const QString &) override { return {}; }
  void ApplyUpdates(const TDelta &) override {}
  qint64 Execute(const QString &) override { return 0; }
  QDateTime ServerDateTime() override { return {}; }
};

// The library under test, loaded and unloaded by each test.
class TPluginLibraryHandle {
public:
  static QString Path() {
    return qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/" VELMORA_LIBRARY_NAME);
  }
  static bool IsLoaded() {
    void *h = dlopen(Path().toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }

  // Returns the start-up's error, or an empty text when the library is ready.
  QString Load() {
    FHandle = dlopen(Path().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) return QString::fromLocal8Bit(dlerror());
    auto loadError = reinterpret_cast<TVelmoraLoadError>(dlsym(FHandle, VELMORA_LOAD_ERROR_SYMBOL));
    Exec = reinterpret_cast<TVelmoraExec>(dlsym(FHandle, VELMORA_EXEC_SYMBOL));
    if (!loadError || !Exec) return QStringLiteral("missing entry");
    const char *error = loadError();
    return error ? QString::fromUtf8(error) : QString();
  }
  void Unload() {
    if (FHandle) dlclose(FHandle);
    FHandle = nullptr;
    Exec = nullptr;
  }
  ~TPluginLibraryHandle() { Unload(); }

  // A module variable of the library (plain C++ globals keep their own names).
  template <class T>
  T *Variable(const char *name) const {
    auto **slot = reinterpret_cast<T **>(dlsym(FHandle, name));
    return slot ? *slot : nullptr;
  }

  // Any symbol of the library: a function (by its mangled name) or a variable's address.
  void *Symbol(const char *name) const { return dlsym(FHandle, name); }

  TVelmoraExec Exec = nullptr;

private:
  void *FHandle = nullptr;
};

// An application, a screen and a host main form of their own for each test, every box
// answered with its default button and recorded.
class PluginTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    qputenv("VELMORA_HOME", QFile::encodeName(Home.path()));
    MakeCurrentApplication(&App);
    Screen = &Scr;
    TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
      Boxes.append(r);
      return r.DefaultButton;
    });
    // A text box is answered from Inputs, then cancelled: a real one would wait for ever.
    TInputBoxService::SetResponder([this](const TInputBoxRequest &r) -> std::optional<QString> {
      Prompts.append(r);
      if (Inputs.isEmpty()) return std::nullopt;
      return Inputs.takeFirst();
    });
  }

  void TearDown() override {
    FreeWindows();
    Library.Unload();
    TMessageBoxService::SetResponder(nullptr);
    TInputBoxService::SetResponder(nullptr);
    Screen = nullptr;
    MakeCurrentApplication(nullptr);
  }

  void StartHost(bool withSites = true) {
    Host = std::make_unique<TTestHostForm>(withSites);
    App.SetMainForm(Host.get());
    MakeCurrentApplication(&App);
    Host->show();
  }

  void Exec(const char *kind, TRemoteServer *server = nullptr, TApplication *app = nullptr) {
    const intptr_t values[2] = {reinterpret_cast<intptr_t>(server ? server : &Server), 0};
    Library.Exec(app ? app : &App, &Scr, values, 1, kind);
    TApplication::ProcessMessages();
  }

  // Plug-in windows run the plug-in's code, so they go before the library is unloaded.
  void FreeWindows() {
    for (TForm *form : App.Forms()) {
      form->BeforeDestruction();
      delete form;
    }
    // Their subwindows still hold the captions, texts that live in the plug-in.
    if (Host) qDeleteAll(Host->findChildren<QMdiSubWindow *>());
    TApplication::ProcessMessages();
  }

  QList<TForm *> Forms() const { return App.Forms(); }

  QTemporaryDir Home;
  TApplication App;
  TScreen Scr;
  std::unique_ptr<TTestHostForm> Host;
  TTestServer Server;
  TPluginLibraryHandle Library;
  QList<TMessageBoxRequest> Boxes;
  QList<TInputBoxRequest> Prompts;
  QList<std::optional<QString>> Inputs;  // answers to the next text boxes; none is Cancel
};
