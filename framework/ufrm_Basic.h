#pragma once

#include "platform/ui/TForm.h"
#include "platform/ui/TPublished.h"

#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <functional>

#include "platform/db/TClientDataSetEx.h"

// The base of every window of the plug-in: an MDI child of the host's main form that
// announces itself to the host (UM_CHILD_CREATE, UM_CHILD_ACTIVATE, UM_CHILD_CLOSE, see
// platform/ui/TChildMessage.h), keeps the host's search ("ResetSearch") on its current
// grid, asks before unsaved changes are dropped, frees itself when closed and clears its
// registry variable.
//
// Create windows with CreateForm<T>(Application): the creation handler then runs once the
// whole window exists. A derived window binds its own handlers in its constructor and
// calls the base ones from them (its FormCreate first calls Tfrm_BasicBoot::FormCreate).
//
// The current view is a data view frame (TDataView, passed as the QWidget it is); its grid
// is its child named "DataViewGrid".
class Tfrm_Basic : public TForm {
  Q_OBJECT
  Q_PROPERTY(QObject *DataView READ DataViewObject)
  Q_PROPERTY(QObject *DataViewGrid READ DataViewGrid)
  Q_PROPERTY(QObject *DataSet READ DataSetObject)
  Q_PROPERTY(QObject *QueryButton READ QueryButtonObject)
  Q_PROPERTY(QObject *SaveButton READ SaveButtonObject)
  Q_PROPERTY(QString Rights READ RightsText)
  Q_PROPERTY(bool QuietClose READ QuietClose)

public:
  explicit Tfrm_Basic(QObject *owner);
  ~Tfrm_Basic() override;

  // Handlers bound to the form's events.
  void FormCreate(QObject *Sender);
  void FormActivate(QObject *Sender);
  void FormClose(QObject *Sender, TCloseAction &Action);
  void FormDestroy(QObject *Sender);
  void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);

  // Three characters; a flag is set where its character is "1".
  void SetRights(const QString &Text);
  // The registry variable holding this window; it is set to nullptr when the window
  // closes.
  template <class T>
  void SetFormVariable(T **Address) {
    if (Address)
      FFormVariable = [Address] { *Address = nullptr; };
    else
      FFormVariable = nullptr;
  }
  void SetFormVariable(std::nullptr_t) { FFormVariable = nullptr; }

  void SetWorkObjects(QWidget *View, TClientDataSetEx *DataSet, QAbstractButton *QueryButton,
                      QAbstractButton *SaveButton);
  void SetCurrentDataView(QWidget *View);
  void SetCurrentDataSet(TClientDataSetEx *DataSet);
  void SetQueryButton(QAbstractButton *QueryButton);
  void SetSaveButton(QAbstractButton *SaveButton);

  bool QuietClose() const { return FQuietClose; }
  bool Right(int index) const { return index >= 0 && index < 3 && FRights[size_t(index)]; }
  QString RightsText() const;
  QWidget *DataView() const { return FDataView.data(); }
  QObject *DataViewGrid() const;
  TClientDataSetEx *DataSet() const { return FDataSet.data(); }
  QAbstractButton *QueryButton() const { return FQueryButton.data(); }
  QAbstractButton *SaveButton() const { return FSaveButton.data(); }

  // The grid of a data view frame: its child named "DataViewGrid".
  static QObject *GridOf(QWidget *View);

  bool FQuietClose = false;
  std::array<bool, 3> FRights{};

protected:
  bool event(QEvent *event) override;

  QPointer<QWidget> FDataView;
  QPointer<TClientDataSetEx> FDataSet;
  QPointer<QAbstractButton> FQueryButton;
  QPointer<QAbstractButton> FSaveButton;
  std::function<void()> FFormVariable;
  TPublishedMethod FResetSearch;

  // Calls FResetSearch; a host method that does not take the grid's class is reported.
  void ResetSearch(QObject *Grid);

private:
  QObject *DataViewObject() const { return FDataView.data(); }
  QObject *DataSetObject() const;
  QObject *QueryButtonObject() const { return FQueryButton.data(); }
  QObject *SaveButtonObject() const { return FSaveButton.data(); }
};
