/*
 * Shows a field's key as the text found for it in a list dataset, and writes a key back when a row
 * is picked or its text is entered. ShowField goes from key to text; SetText and WriteField go
 * from text to key. RebuildList copies the list's rows into an item model for the popup when the
 * list or its columns change. FUpdating silences the handlers while code alters the combo, after
 * which ShowText reports a changed text. The link's modified flag marks input not yet written.
 */
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/KeyDownHandler.h"

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/ui/TFieldDataLink.h"

#include <QAction>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// The role under which a row's first item keeps the raw key value beside its display text.
constexpr int KeyRole = Qt::UserRole + 1;

// The arrow and page keys count as changes because a combo box moves its current row with them, so
// they need the edit check as well.
bool ChangesText(const QKeyEvent *event) {
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
    return true;
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      break;
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

// Draws three dots of 2 by 2 pixels at x = 3, 7 and 11 on a transparent pixmap, so no image file
// is needed.
QIcon EllipsisIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int x : {3, 7, 11}) painter.drawRect(x, 11, 2, 2);
  return QIcon(pixmap);
}

}  // namespace

TDBLookupComboboxEh::TDBLookupComboboxEh(QWidget *parent)
    : QComboBox(parent), FLink(new TFieldDataLink(this)), FModel(new QStandardItemModel(this)) {
  setModel(FModel);
  auto *view = new QTableView(this);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setVisible(false);
  view->setShowGrid(false);
  setView(view);
  setInsertPolicy(QComboBox::NoInsert);
  SetupEdit();

  FLink->OnDataChange = [this] { ShowField(); };
  FLink->OnUpdateData = [this] { WriteField(); };
  // activated follows a choice by the user only, so the setCurrentIndex call in ShowText does not
  // come back here as a pick.
  connect(this, qOverload<int>(&QComboBox::activated), this, &TDBLookupComboboxEh::Picked);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString &) { Changed(); });
}

TDBLookupComboboxEh::~TDBLookupComboboxEh() = default;

// Sets up the edit part for the current style. setEditable creates or drops the line edit, so its
// connections and button are made anew. The text is taken from FLastText beforehand and put back
// at the end, because the switch can lose it.
void TDBLookupComboboxEh::SetupEdit() {
  const bool typing = FStyle == TLookupStyle::csDropDownEh;
  FUpdating = true;
  const QString text = FLastText;
  setEditable(typing);
  if (typing) {
    // The typed text is the user's: no completion, no items added on Enter.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setReadOnly(FReadOnly);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TDBLookupComboboxEh::Typed);
    FEditButton = lineEdit()->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
    FEditButton->setObjectName(QStringLiteral("EditButton"));
    FEditButton->setVisible(FEditButtonVisible);
    connect(FEditButton, &QAction::triggered, this, &TDBLookupComboboxEh::ClickEditButton);
  } else {
    // The button belonged to the dropped line edit; a null pointer keeps SetEditButtonVisible away
    // from it.
    FEditButton = nullptr;
  }
  FUpdating = false;
  ShowText(text);
}

TDataSource *TDBLookupComboboxEh::DataSource() const { return FLink->DataSource(); }
void TDBLookupComboboxEh::SetDataSource(TDataSource *source) { FLink->SetDataSource(source); }
QString TDBLookupComboboxEh::DataField() const { return FLink->FieldName(); }
void TDBLookupComboboxEh::SetDataField(const QString &name) { FLink->SetFieldName(name); }
TField *TDBLookupComboboxEh::Field() const { return FLink->Field(); }
bool TDBLookupComboboxEh::Modified() const { return FLink->Modified(); }

void TDBLookupComboboxEh::SetListSource(TDataSource *source) {
  if (source == FListSource) return;
  // Without this, changes in the previous source would go on rebuilding the list.
  for (const QMetaObject::Connection &c : FListConnections) disconnect(c);
  FListConnections.clear();
  FListSource = source;
  if (source) {
    const auto changed = [this] { ListChanged(); };
    FListConnections << connect(source, &TDataSource::Reset, this, changed)
                     << connect(source, &TDataSource::RowInserted, this, changed)
                     << connect(source, &TDataSource::RowRemoved, this, changed)
                     << connect(source, &TDataSource::RowChanged, this, changed)
                     << connect(source, &TDataSource::RowMoved, this, changed)
                     << connect(source, &TDataSource::OrderChanged, this, changed)
                     << connect(source, &QObject::destroyed, this, changed);
  }
  ListChanged();
}

void TDBLookupComboboxEh::SetKeyField(const QString &name) {
  FKeyField = name;
  ListChanged();
}

void TDBLookupComboboxEh::SetListField(const QString &name) {
  FListField = name;
  ListChanged();
}

void TDBLookupComboboxEh::SetStyle(TLookupStyle style) {
  // SetupEdit relies on this check: run again on an existing line edit, it would connect Typed
  // twice and add a second button.
  if (style == FStyle) return;
  FStyle = style;
  SetupEdit();
}

void TDBLookupComboboxEh::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  // Only the typing style has a line edit. The fixed list is held back by the checks in showPopup,
  // keyPressEvent and mousePressEvent.
  if (lineEdit()) lineEdit()->setReadOnly(readOnly);
}

void TDBLookupComboboxEh::SetDropDownColumns(const QList<TDropDownColumn> &columns) {
  FColumns = columns;
  ListChanged();
}

void TDBLookupComboboxEh::SetDropDownShowTitles(bool on) {
  FShowTitles = on;
  if (auto *table = qobject_cast<QTableView *>(view())) table->horizontalHeader()->setVisible(on);
}

bool TDBLookupComboboxEh::EditButtonVisible() const { return FEditButtonVisible; }

void TDBLookupComboboxEh::SetEditButtonVisible(bool visible) {
  FEditButtonVisible = visible;
  if (FEditButton) FEditButton->setVisible(visible);
}

void TDBLookupComboboxEh::ClickEditButton() {
  bool handled = false;
  if (OnButtonClick) OnButtonClick(this, handled);
}

// --- The list ----------------------------------------------------------------------

int TDBLookupComboboxEh::FindListRow(const QString &fieldName, const QString &text) const {
  TClientDataSet *list = FListSource ? FListSource->DataSet() : nullptr;
  // A closed list, an empty name and an unknown field all count as "not found".
  if (!list || !list->Active() || fieldName.isEmpty() || !list->FindField(fieldName)) return -1;
  const int fieldIndex = list->FindField(fieldName)->Index();
  for (int row = 0; row < list->RowCount(); ++row) {
    const QVariant &value = list->ValueAt(row, fieldIndex);
    // The match is exact and case-sensitive, and the first of several equal texts wins. A null
    // cell does not match even an empty text.
    if (!value.isNull() && value.toString() == text) return row;
  }
  return -1;
}

QVariant TDBLookupComboboxEh::ListValue(int row, const QString &fieldName) const {
  TClientDataSet *list = FListSource ? FListSource->DataSet() : nullptr;
  if (!list || !list->Active() || row < 0 || row >= list->RowCount()) return {};
  TField *field = list->FindField(fieldName);
  return field ? list->ValueAt(row, field->Index()) : QVariant();
}

// Rebuilds at once and then looks the field's key up again, since it may now have another text.
// Pending input is left as it stands.
void TDBLookupComboboxEh::ListChanged() {
  FListDirty = true;
  RebuildList();
  if (!FLink->Modified()) ShowField();
}

void TDBLookupComboboxEh::RebuildList() {
  // showPopup calls this as well; the flag spares it the work when nothing has changed since the
  // last rebuild.
  if (!FListDirty) return;
  FListDirty = false;
  FUpdating = true;
  // Saved before the model is cleared, because clearing it drops the current row and with it the
  // text of a fixed list.
  const QString text = Text();
  FModel->clear();
  TClientDataSet *list = FListSource ? FListSource->DataSet() : nullptr;
  QList<TDropDownColumn> columns = FColumns;
  int listColumn = -1;
  for (int i = 0; i < columns.size(); ++i)
    if (columns[i].FieldName.compare(FListField, Qt::CaseInsensitive) == 0) listColumn = i;
  bool listHidden = false;
  // The combo draws its text from a model column, so a list field that is not among the drop-down
  // columns is appended. With columns A and B and list field C, C becomes column 2 and is hidden
  // in the popup. With no columns set, it is column 0 and stays visible.
  if (listColumn < 0) {
    columns.append(TDropDownColumn{FListField, QString(), 0});
    listColumn = int(columns.size()) - 1;
    listHidden = !FColumns.isEmpty();
  }
  FModel->setColumnCount(int(columns.size()));
  for (int c = 0; c < columns.size(); ++c)
    FModel->setHeaderData(c, Qt::Horizontal,
                          columns[c].Title.isEmpty() ? columns[c].FieldName : columns[c].Title);
  if (list && list->Active()) {
    std::vector<int> indexes;
    for (const TDropDownColumn &column : columns) {
      TField *field = list->FindField(column.FieldName);
      // -1 marks a missing field, whose cells come out empty, so the later columns keep their
      // places.
      indexes.push_back(field ? field->Index() : -1);
    }
    TField *keyField = list->FindField(FKeyField);
    for (int row = 0; row < list->RowCount(); ++row) {
      QList<QStandardItem *> items;
      for (int index : indexes)
        items << new QStandardItem(index < 0 ? QString() : list->ValueAt(row, index).toString());
      // The key goes into the first item whichever column shows the text, and Picked reads it from
      // there.
      if (keyField) items[0]->setData(list->ValueAt(row, keyField->Index()), KeyRole);
      FModel->appendRow(items);
    }
  }
  setModelColumn(listColumn);
  if (auto *table = qobject_cast<QTableView *>(view())) {
    for (int c = 0; c < columns.size(); ++c) {
      // Set either way, because an earlier rebuild may have hidden this column.
      table->setColumnHidden(c, c == listColumn && listHidden);
      if (columns[c].Width > 0) table->setColumnWidth(c, columns[c].Width);
    }
    table->horizontalHeader()->setVisible(FShowTitles);
  }
  FUpdating = false;
  ShowText(text);
}

void TDBLookupComboboxEh::showPopup() {
  if (FReadOnly) return;
  RebuildList();
  if (auto *table = qobject_cast<QTableView *>(view())) {
    int width = 0;
    for (int c = 0; c < FModel->columnCount(); ++c)
      if (!table->isColumnHidden(c)) width += table->columnWidth(c);
    // Visible columns of 80 and 120 pixels need 204; under a combo 150 wide the popup gets 204,
    // under one 300 wide it gets 300.
    table->setMinimumWidth(qMax(width + 4, this->width()));
  }
  QComboBox::showPopup();
}

// --- Text and key --------------------------------------------------------------------

QString TDBLookupComboboxEh::Text() const { return isEditable() ? lineEdit()->text() : currentText(); }

void TDBLookupComboboxEh::ShowText(const QString &text) {
  FUpdating = true;
  const int row = FindListRow(FListField, text);
  // The list row serves as the combo index because RebuildList appends the rows in list order. A
  // text not in the list gives -1, which leaves no row selected.
  setCurrentIndex(row);
  // Must follow setCurrentIndex, which puts the row's own text, or none, into the line edit.
  if (isEditable() && lineEdit()->text() != text) lineEdit()->setText(text);
  // The flag ends up false whatever it was before, so a caller cannot rely on it staying set
  // across this call.
  FUpdating = false;
  // Changed ignored the signals raised while FUpdating was set, so the new text is reported here.
  if (text != FLastText) Changed();
}

void TDBLookupComboboxEh::ShowField() {
  if (!FLink->Bound()) return;
  TField *field = FLink->Field();
  FKeyValue = field ? field->Value() : QVariant();
  QString text;
  if (field && !field->IsNull()) {
    TClientDataSet *list = FListSource ? FListSource->DataSet() : nullptr;
    TField *key = list && list->Active() ? list->FindField(FKeyField) : nullptr;
    const int row = key ? list->LocateRow(FKeyField, FKeyValue) : -1;
    // A key without a row shows as the field's own value in the typing style and as an empty text
    // in the fixed list. A null field is empty in both.
    if (row >= 0)
      text = ListValue(row, FListField).toString();
    else if (FStyle == TLookupStyle::csDropDownEh)
      text = field->AsString();
  }
  ShowText(text);
}

void TDBLookupComboboxEh::SetKeyValue(const QVariant &value) {
  // A key that is not in the list, or a list that is closed, gives -1 and ends as an empty text
  // with no key.
  const int keyRow = [&] {
    TClientDataSet *list = FListSource ? FListSource->DataSet() : nullptr;
    return list && list->Active() && list->FindField(FKeyField) ? list->LocateRow(FKeyField, value) : -1;
  }();
  SetText(keyRow >= 0 ? ListValue(keyRow, FListField).toString() : QString());
  FKeyValue = keyRow >= 0 ? value : QVariant();
}

void TDBLookupComboboxEh::SetText(const QString &text) {
  // When editing is refused, the field's value is shown again in place of the new text.
  if (FLink->Bound() && (FReadOnly || !FLink->Edit())) {
    ShowField();
    return;
  }
  ShowText(text);
  const int row = FindListRow(FListField, text);
  FKeyValue = row >= 0 ? ListValue(row, FKeyField) : QVariant();
  if (FLink->Bound()) {
    FLink->SetModified(true);
    if (FLink->Editing()) FLink->UpdateRecord();
  }
}

void TDBLookupComboboxEh::UpdateRecord() { FLink->UpdateRecord(); }

// The text decides here, not FKeyValue: it is looked up again in the list, and the key of the row
// found is written. An empty text, or one that matches no row, clears the field.
void TDBLookupComboboxEh::WriteField() {
  TField *field = FLink->Field();
  if (!field) return;
  const QString text = Text();
  const int row = text.isEmpty() ? -1 : FindListRow(FListField, text);
  FKeyValue = row >= 0 ? ListValue(row, FKeyField) : QVariant();
  if (row >= 0)
    field->SetValue(FKeyValue);
  else
    field->Clear();
}

void TDBLookupComboboxEh::Picked(int index) {
  if (FUpdating || index < 0) return;
  const QString text = FModel->item(index, modelColumn()) ? FModel->item(index, modelColumn())->text() : QString();
  if (FLink->Bound() && (FReadOnly || !FLink->Edit())) {
    ShowField();
    return;
  }
  FKeyValue = FModel->item(index, 0) ? FModel->item(index, 0)->data(KeyRole) : QVariant();
  ShowText(text);
  if (FLink->Bound()) {
    FLink->SetModified(true);
    // A pick is complete input and is written at once, whereas typed text waits until the control
    // is left or UpdateRecord is called.
    FLink->UpdateRecord();
  }
}

void TDBLookupComboboxEh::Typed(const QString &) {
  if (FUpdating) return;
  if (FLink->Bound()) {
    if (FReadOnly || !FLink->Edit()) {
      ShowField();
      return;
    }
    FLink->SetModified(true);
  }
  Changed();
}

void TDBLookupComboboxEh::Changed() {
  if (FUpdating) return;
  const QString text = Text();
  // One keystroke can arrive through both textEdited and currentTextChanged; the comparison lets
  // only the first of them reach OnChange.
  if (text == FLastText) return;
  // Stored before the handler runs, so a handler that sets the same text again raises no further
  // notice.
  FLastText = text;
  if (OnChange) OnChange(this);
}

// --- Events ----------------------------------------------------------------------------

void TDBLookupComboboxEh::keyPressEvent(QKeyEvent *event) {
  if (KeyDownConsumed(OnKeyDown, this, event)) return;
  if (event->key() == Qt::Key_Escape && FLink->Modified()) {
    FLink->SetModified(false);
    ShowField();
    event->accept();
    return;
  }
  if (ChangesText(event) && (FReadOnly || !FLink->Edit())) {
    // Accepting the event without calling the base class swallows the key: the row stays, and the
    // parent widget does not receive it.
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TDBLookupComboboxEh::mousePressEvent(QMouseEvent *event) {
  // The typing style still passes the press on when read-only; showPopup itself then refuses to
  // open the list.
  if (FReadOnly && !isEditable()) return;
  QComboBox::mousePressEvent(event);
}

void TDBLookupComboboxEh::wheelEvent(QWheelEvent *event) {
  // The wheel would pick other rows without the user meaning to.
  event->ignore();
}

void TDBLookupComboboxEh::focusInEvent(QFocusEvent *event) {
  QComboBox::focusInEvent(event);
  // Set when the focus returns from a popup or another window, which raises no second OnEnter.
  if (FHasFocus) return;
  FHasFocus = true;
  if (OnEnter) OnEnter(this);
}

void TDBLookupComboboxEh::focusOutEvent(QFocusEvent *event) {
  QComboBox::focusOutEvent(event);
  if (!FHasFocus) return;
  // Opening the combo's own popup must not write the input while the user is still choosing.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
  FHasFocus = false;
  try {
    FLink->UpdateRecord();
  } catch (...) {
    // Set again before setFocus, so that focusInEvent does not take the return for a new entry.
    FHasFocus = true;
    setFocus(Qt::OtherFocusReason);
    throw;
  }
  if (OnExit) OnExit(this);
}
