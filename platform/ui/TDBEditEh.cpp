/*
 * Binds a line edit to a dataset field through a TFieldDataLink. The link calls back into
 * ShowField when the data changes and into WriteField when the input is to be stored, and its
 * modified flag marks input still pending. Keys and input-method events ask the link for edit mode
 * before they reach the line edit; other edits are checked afterwards and undone if refused.
 * Leaving the control writes the input, and a failed write brings the focus back.
 */
#include "platform/ui/TDBEditEh.h"
#include "platform/ui/KeyDownHandler.h"

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/ui/TFieldDataLink.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

// Keys that change the text of a line edit.
bool ChangesText(const QKeyEvent *event) {
  // The shortcuts are tested first, since a combination such as Ctrl+V would be turned away by the
  // modifier test below.
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
      event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord) ||
      event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfLine))
    return true;
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    default:
      break;
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = event->text();
  // Enter, Tab and Escape carry control characters as their text; these are not printable, so they
  // do not start an edit.
  return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

TDBEditEh::TDBEditEh(QWidget *parent) : QLineEdit(parent), FLink(new TFieldDataLink(this)) {
  FLink->OnDataChange = [this] { ShowField(); };
  FLink->OnUpdateData = [this] {
    if (TField *field = FLink->Field()) WriteField(field, text());
  };
  // textEdited follows user input only, while textChanged also follows setText, so OnChange hears
  // of field refreshes too.
  connect(this, &QLineEdit::textEdited, this, &TDBEditEh::Edited);
  connect(this, &QLineEdit::textChanged, this, &TDBEditEh::Changed);
}

TDBEditEh::~TDBEditEh() = default;

TDataSource *TDBEditEh::DataSource() const { return FLink->DataSource(); }
void TDBEditEh::SetDataSource(TDataSource *source) { FLink->SetDataSource(source); }
QString TDBEditEh::DataField() const { return FLink->FieldName(); }
void TDBEditEh::SetDataField(const QString &name) { FLink->SetFieldName(name); }
TField *TDBEditEh::Field() const { return FLink->Field(); }
bool TDBEditEh::Modified() const { return FLink->Modified(); }

void TDBEditEh::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  setReadOnly(readOnly);
}

void TDBEditEh::SetText(const QString &value) {
  if (FReadOnly || !FLink->Edit()) {
    ShowField();
    return;
  }
  setText(value);
  if (FLink->Bound()) {
    // setText does not raise textEdited, so Edited has not set the flag.
    FLink->SetModified(true);
    if (FLink->Editing()) FLink->UpdateRecord();
  }
}

void TDBEditEh::UpdateRecord() { FLink->UpdateRecord(); }

QString TDBEditEh::FieldText(const TField *field) const {
  if (!field) return {};
  // The two texts may differ, which is why entering and leaving the control refresh it.
  return FHasFocus ? field->Text() : field->DisplayText();
}

void TDBEditEh::WriteField(TField *field, const QString &value) { field->SetAsString(value); }

bool TDBEditEh::AcceptsInput(const QString &) const { return true; }

void TDBEditEh::ShowField() {
  if (!FLink->Bound()) return;
  const QString shown = FieldText(FLink->Field());
  // An unchanged text is not set again, which keeps the cursor and the undo history.
  if (shown == text()) return;
  FShowing = true;
  setText(shown);
  FShowing = false;
}

void TDBEditEh::Edited() {
  if (FShowing || !FLink->Bound()) return;
  // Input that bypassed the keys (a paste from the context menu) is refused the same way.
  if (FReadOnly || !FLink->Edit()) {
    ShowField();
    return;
  }
  FLink->SetModified(true);
}

void TDBEditEh::Changed() {
  if (OnChange) OnChange(this);
}

void TDBEditEh::keyPressEvent(QKeyEvent *event) {
  if (KeyDownConsumed(OnKeyDown, this, event)) return;
  if (event->key() == Qt::Key_Escape && FLink->Modified()) {
    FLink->SetModified(false);
    ShowField();
    selectAll();
    event->accept();
    return;
  }
  if (ChangesText(event)) {
    // A refused key changes nothing and goes no further.
    if (FReadOnly || !AcceptsInput(event->text()) || !FLink->Edit()) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEditEh::inputMethodEvent(QInputMethodEvent *event) {
  if (FReadOnly || !FLink->Edit()) {
    event->accept();
    return;
  }
  QLineEdit::inputMethodEvent(event);
}

void TDBEditEh::focusInEvent(QFocusEvent *event) {
  QLineEdit::focusInEvent(event);
  // Coming back from a popup or another window is no new entry.
  if (FHasFocus) return;
  FHasFocus = true;
  // Pending input is kept rather than overwritten with the field's value.
  if (!FLink->Modified()) ShowField();
  if (OnEnter) OnEnter(this);
}

void TDBEditEh::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  if (!FHasFocus) return;
  // FHasFocus stays set here, so the way back does not count as a new entry.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
  // Cleared before the write, so a ShowField call during it already uses the display text.
  FHasFocus = false;
  try {
    FLink->UpdateRecord();
  } catch (...) {
    // The input stays, and so does the focus, until it can be written.
    FHasFocus = true;
    // With FHasFocus set again, the returning focus does not raise OnEnter.
    setFocus(Qt::OtherFocusReason);
    throw;
  }
  if (!FLink->Modified()) ShowField();
  if (OnExit) OnExit(this);
}
