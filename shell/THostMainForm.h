#pragma once

#include "host/VelmoraHostContract.h"
#include "shell/TStationSettings.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QPointer>

#include <functional>

#include <QAbstractItemView>
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class TClientDataSet;
class TClientDataSetEx;
class TRemoteServer;

// The MDI main form of the host shell, as the plug-in sees it: the published lists of
// global datasets and values, the server's clock, "ResetSearch", the child-window
// messages; and, for a person, the menu of the five windows, the window list and the
// toolbar that drives the current window.
class THostMainForm : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(qlonglong GlobalCdsAddr READ GlobalCdsAddr)
  Q_PROPERTY(qlonglong GlobalValueAddr READ GlobalValueAddr)
  Q_PROPERTY(QDateTime ServerDateTime READ ServerDateTime)

public:
  // `server` stays the caller's; the site list is read from it at once.
  THostMainForm(const TStationSettings &settings, TRemoteServer *server, QWidget *parent = nullptr);
  ~THostMainForm() override;

  qlonglong GlobalCdsAddr() const { return qlonglong(reinterpret_cast<quintptr>(&FGlobalCds)); }
  qlonglong GlobalValueAddr() const { return qlonglong(reinterpret_cast<quintptr>(&FGlobalValues)); }
  QDateTime ServerDateTime() const;

  // The grid the host's search works on; nullptr when the current window has none.
  Q_INVOKABLE void ResetSearch(QObject *grid);

  // The plug-in's entry, once the library is loaded; without it the menu does nothing.
  void SetExec(TVelmoraExec exec, void *application, void *screen);
  // Asks the plug-in for a window: `kindText` is the kind followed by its rights suffix.
  void Exec(const QString &kindText);
  void OpenStationWindow(const QString &kind);

  // The plug-in windows announced and not yet closed, oldest first.
  QList<QWidget *> Windows() const;
  void CloseWindow(QWidget *window);
  QWidget *CurrentWindow() const;
  QAbstractItemView *SearchGrid() const { return FSearchGrid; }
  // Finds the next cell holding `text` after the current one; false when none does.
  bool FindNext(const QString &text);
  void ClickCurrentButton(const char *which);
  // The current window's dataset (its "DataSet"), when it is a remote dataset.
  TClientDataSetEx *CurrentDataSet() const;
  // The toolbar's "新增" and "删除" on that dataset, within the operations it allows; a
  // delete asks first. False when nothing was done (the status line says why). "新增" is
  // not offered (disabled while it is current) in a window whose "ToolbarInsert" is false.
  bool InsertCurrentRecord();
  static bool InsertOffered(const QWidget *window);
  bool DeleteCurrentRecord();
  // The warning a station whose [Station] Site names no site of the site list deserves (its
  // windows would find none of its records); empty when the site is listed.
  QString UnknownSiteWarning() const;
  // The status line's text, until the next window notice replaces it.
  void ShowStatus(const QString &text);
  // The station's state beside it ("离线：…"), kept whatever the windows say; empty online.
  void ShowStationState(const QString &text);
  // Whether the server answers (trying it again when it did not): without it the windows
  // that read and write the server are not opened; the entry window, which works from the
  // station cache and the journal, is.
  void SetServerCheck(std::function<bool()> answers) { FServerAnswers = std::move(answers); }

Q_SIGNALS:
  void ChildMessage(int number, const QString &name);
  void ChildOpened(const QString &name, const QString &caption);
  void ChildClosed(const QString &name);

protected:
  // Closing the shell closes its windows first, each asking about unsaved changes; one
  // that stays open keeps the shell open.
  void closeEvent(QCloseEvent *event) override;

public:
  // Shows the shell where it was last closed (WindowsIni/Velmora.ini of `home`, section
  // "frm_Main"), the first time maximized on a screen that holds its 1024 x 700; closing
  // stores it there again.
  void ShowAsLastTime(const QString &home);
  void SaveLayout();

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildGlobalValues();
  void LoadSiteList();
  void BuildMenus();
  void ChildCreated(QWidget *window);
  void ChildActivated(QWidget *window);
  void ChildClosing(QWidget *window);
  void RefreshWindowList();
  static QString WindowCaption(QWidget *window);

  TStationSettings FSettings;
  TRemoteServer *FServer;
  TVelmoraObjectList FGlobalCds;
  TVelmoraObjectList FGlobalValues;
  TClientDataSet *FAllSite = nullptr;
  TVelmoraExec FExec = nullptr;
  void *FApplication = nullptr;
  void *FScreen = nullptr;
  QMdiArea *FMdiArea = nullptr;
  QListWidget *FWindowList = nullptr;
  QLineEdit *FSearchBox = nullptr;
  QLabel *FStatus = nullptr;
  QLabel *FStationState = nullptr;
  std::function<bool()> FServerAnswers;
  QPointer<QAbstractItemView> FSearchGrid;
  QList<QPointer<QWidget>> FWindows;
  QString FLayoutFile;  // where the shell keeps its place
  QHash<QWidget *, QString> FOpened;  // windows shown at least once -> their name
  // The windows that announced themselves during the exec call under way, with their captions.
  struct TAnnounced {
    QPointer<QWidget> Window;
    QString Caption;
  };
  QList<TAnnounced> *FAnnounced = nullptr;
};
