/*
 * Ties a form's events to the host's child window messages and to the datasets the window owns.
 * The constructor binds the handlers; FormCreate then clears the work objects, so a view, dataset
 * or rights set before it are lost. The current view decides the grid, and a change of view or an
 * activation passes that grid through ResetSearch to the host. FormClose can refuse; otherwise it
 * closes the datasets, tells the host and has the form freed. FQuietClose, set through a custom
 * event, drops both the question and the activation message.
 */
#include "framework/ufrm_Basic.h"

#include "data/udm_BasicData.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TChildMessage.h"
#include "platform/ui/TComponent.h"
#include "platform/ui/TFocus.h"
#include "platform/ui/TMessageBoxService.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

QWidget *MainForm() { return Application ? Application->MainForm() : nullptr; }

// The components this window owns, in their order, that are of type T.
template <class T>
QList<T *> Owned(const QObject *window) {
  // findChildren goes through the whole object tree, so the ownership test is needed to drop
  // components found below the window that belong to another owner.
  QList<T *> result;
  for (T *c : window->findChildren<T *>())
    if (IsOwnedBy(c, window)) result.append(c);
  return result;
}

// A record being edited whose values differ from the stored ones is a change the operator
// made (a weight typed and confirmed with Enter but never posted); a new row holds only its
// defaults until posted, and the window that appends it decides about it.
bool EditedRecordChanged(const TClientDataSet *dataSet) {
  // Modified alone is not enough, because a value may have been typed over with the same one; it
  // only lets the comparison of the fields begin.
  if (dataSet->State() != dsEdit || !dataSet->Modified()) return false;
  const int row = dataSet->CurrentRow();
  const TRow &stored = dataSet->RowValues(row);
  for (const TField *field : dataSet->Fields()) {
    const QVariant &now = dataSet->ValueAt(row, field->Index());
    // A stored row may hold fewer values than there are fields; a missing value counts as null, so
    // a field without a stored value is changed only once it holds something.
    const QVariant before = size_t(field->Index()) < stored.size() ? stored[size_t(field->Index())] : QVariant();
    if (now.isNull() != before.isNull()) return true;
    if (now.isNull()) continue;
    try {
      // The stored value is first converted to the field's own type, so that a mere difference of
      // type does not count as a change.
      if (now != field->Convert(before)) return true;
    } catch (const Exception &) {
      // A stored value the field cannot convert is taken as changed: an extra question is better
      // than lost input.
      return true;
    }
  }
  return false;
}

bool HasUnsavedChanges(const TClientDataSet *dataSet) {
  // The Active test comes first, so the state and rows of a closed dataset are not looked at.
  return dataSet->Active() && (dataSet->ChangeCount() > 0 || EditedRecordChanged(dataSet));
}

}  // namespace

Tfrm_Basic::Tfrm_Basic(QObject *owner) : TForm(owner, TFormStyle::fsMDIChild) {
  setObjectName(QStringLiteral("frm_Basic"));
  SetCaption(QStringLiteral("frm_Basic"));
  SetKeyPreview(true);
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  // Each event holds one handler, so a derived constructor that assigns the same event replaces
  // the binding made here and has to call the base handler itself.
  OnCreate = [this](QObject *sender) { FormCreate(sender); };
  OnActivate = [this](QObject *sender) { FormActivate(sender); };
  OnClose = [this](QObject *sender, TCloseAction &action) { FormClose(sender, action); };
  OnDestroy = [this](QObject *sender) { FormDestroy(sender); };
  OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers shift) {
    FormKeyDown(sender, key, shift);
  };
}

Tfrm_Basic::~Tfrm_Basic() = default;

void Tfrm_Basic::FormCreate(QObject *) {
  SendChildMessage(MainForm(), UM_CHILD_CREATE, this);
  FQuietClose = false;
  FDataView = nullptr;
  FDataSet = nullptr;
  FQueryButton = nullptr;
  FSaveButton = nullptr;
  FRights = {false, false, false};
  // Looked up by name on the main form, once per window; later calls of ResetSearch go through
  // this binding.
  FResetSearch.Bind(MainForm(), "ResetSearch");
  // Without the data module the datasets get a null server instead of the window failing here.
  TRemoteServer *server = dm_BasicData ? dm_BasicData->FRemoteServer : nullptr;
  for (TClientDataSetEx *dataSet : Owned<TClientDataSetEx>(this)) dataSet->SetRemoteServer(server);
}

void Tfrm_Basic::FormActivate(QObject *) {
  if (!FQuietClose) SendChildMessage(MainForm(), UM_CHILD_ACTIVATE, this);
  // Another window may have pointed the host's search at its own grid, so it is set again on each
  // activation. Without a view, GridOf gives nullptr and the host receives that.
  ResetSearch(GridOf(FDataView.data()));
}

void Tfrm_Basic::FormClose(QObject *, TCloseAction &Action) {
  const QList<TClientDataSetEx *> dataSets = Owned<TClientDataSetEx>(this);
  if (!FQuietClose) {
    // All questions are asked before the first dataset is closed, so a refusal leaves every
    // dataset open with its changes. Each changed dataset asks on its own: with two of them the
    // operator confirms twice.
    for (TClientDataSetEx *dataSet : dataSets) {
      if (!HasUnsavedChanges(dataSet)) continue;
      const TMsgResult answer = TMessageBoxService::Show(
          QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"), Caption(), TMsgIcon::Question,
          TMsgButtons::OKCancel, TMsgResult::Cancel);
      if (answer != TMsgResult::OK) {
        Action = TCloseAction::caNone;
        return;
      }
    }
  }
  for (TClientDataSetEx *dataSet : dataSets)
    if (dataSet->Active()) dataSet->Close();
  SendChildMessage(MainForm(), UM_CHILD_CLOSE, this);
  // The registry variable is cleared before the form is freed, so it does not go on pointing at a
  // deleted window.
  if (FFormVariable) FFormVariable();
  Action = TCloseAction::caFree;
}

void Tfrm_Basic::FormDestroy(QObject *) {
  // Takes in the base class TClientDataSet too, and covers a window destroyed without passing
  // through FormClose; datasets closed there are skipped.
  for (TClientDataSet *dataSet : Owned<TClientDataSet>(this))
    if (dataSet->Active()) dataSet->Close();
}

void Tfrm_Basic::FormKeyDown(QObject *, int &Key, Qt::KeyboardModifiers Shift) {
  if (!KeyPreview()) return;
  if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return;
  if (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return;
  // Enter does not move the focus while a mouse button is held down.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
  QWidget *focus = QApplication::focusWidget();
  // Focus may lie in another window or nowhere; moving on from there would pull it out of place.
  if (!focus || (focus != this && !isAncestorOf(focus))) return;
  // Round within the window, never on into the shell's toolbar.
  SelectNextControl(focus, true, this);
}

void Tfrm_Basic::SetRights(const QString &Text) {
  // "101" gives true, false, true; "1" gives true, false, false, as missing characters and
  // characters other than "1" clear the flag.
  for (int i = 0; i < 3; ++i) FRights[size_t(i)] = i < Text.size() && Text.at(i) == QLatin1Char('1');
}

QString Tfrm_Basic::RightsText() const {
  QString text;
  for (bool right : FRights) text += right ? QLatin1Char('1') : QLatin1Char('0');
  return text;
}

void Tfrm_Basic::SetWorkObjects(QWidget *View, TClientDataSetEx *DataSet, QAbstractButton *QueryButton,
                                QAbstractButton *SaveButton) {
  SetCurrentDataView(View);
  SetCurrentDataSet(DataSet);
  SetQueryButton(QueryButton);
  SetSaveButton(SaveButton);
}

void Tfrm_Basic::SetCurrentDataView(QWidget *View) {
  // Setting the same view again does not call the host.
  if (View == FDataView.data()) return;
  FDataView = View;
  ResetSearch(GridOf(View));
}

void Tfrm_Basic::ResetSearch(QObject *Grid) {
  try {
    FResetSearch.Call(Grid);
  } catch (const Exception &e) {
    // A host that declares another grid class cannot search ours: said once, then the
    // window works on without the search.
    FResetSearch.Clear();
    // The binding has been cleared by now, so an activation caused by closing this message does
    // not raise the same error again.
    TMessageBoxService::Show(QStringLiteral("详细：") + e.Message() + QStringLiteral("，查找功能不可用。"), Caption(),
                             TMsgIcon::Warning);
  }
}

void Tfrm_Basic::SetCurrentDataSet(TClientDataSetEx *DataSet) {
  if (DataSet != FDataSet.data()) FDataSet = DataSet;
}

void Tfrm_Basic::SetQueryButton(QAbstractButton *QueryButton) {
  if (QueryButton != FQueryButton.data()) FQueryButton = QueryButton;
}

void Tfrm_Basic::SetSaveButton(QAbstractButton *SaveButton) {
  if (SaveButton != FSaveButton.data()) FSaveButton = SaveButton;
}

QObject *Tfrm_Basic::GridOf(QWidget *View) {
  if (!View) return nullptr;
  // A direct child wins over a deeper one of the same name, so a grid nested in some inner frame
  // is taken only when the view has none of its own.
  if (QObject *grid = View->findChild<QObject *>(QStringLiteral("DataViewGrid"), Qt::FindDirectChildrenOnly))
    return grid;
  return View->findChild<QObject *>(QStringLiteral("DataViewGrid"));
}

QObject *Tfrm_Basic::DataViewGrid() const { return GridOf(FDataView.data()); }

QObject *Tfrm_Basic::DataSetObject() const { return FDataSet.data(); }

bool Tfrm_Basic::event(QEvent *event) {
  // Only sets the flag and closes nothing; a later FormClose then skips the question, and unsaved
  // changes are dropped.
  if (int(event->type()) == UM_CHILD_QUIET) {
    FQuietClose = true;
    return true;
  }
  return TForm::event(event);
}
