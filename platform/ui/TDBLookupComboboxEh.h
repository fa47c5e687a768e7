#pragma once

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>

class QAction;
class QStandardItemModel;
#include "platform/db/TClientDataSet.h"  // TDataSource.h needs it complete
#include "platform/db/TDataSource.h"
class TField;
class TFieldDataLink;

enum class TLookupStyle {
  csDropDownEh,      // typing allowed: the text may be anything until it is resolved
  csDropDownListEh,  // pick-only: the text is always one of the list's
};

struct TDropDownColumn {
  QString FieldName;
  QString Title;
  int Width = 0;  // pixels; 0 leaves the view's own width
};

// A data-aware lookup combo box. Its data field (DataSource, DataField) holds a key; the
// list (ListSource) offers rows whose KeyField value is that key and whose ListField value
// is what the box shows. Picking a row from the drop-down writes its key into the record at
// once; typed text stays as typed (Text) until UpdateRecord, leaving the box, or a post
// takes it in: a text equal to a row's ListField writes that row's key, any other text
// writes NULL and stays in the box for the exit handler to resolve. IndexField names one
// more list field the windows' resolution tries (see ResolveLookupText).
class TDBLookupComboboxEh : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(QString KeyField READ KeyField WRITE SetKeyField)
  Q_PROPERTY(QString ListField READ ListField WRITE SetListField)
  Q_PROPERTY(QString IndexField READ IndexField WRITE SetIndexField)
  Q_PROPERTY(QVariant KeyValue READ KeyValue WRITE SetKeyValue)

public:
  explicit TDBLookupComboboxEh(QWidget *parent = nullptr);
  ~TDBLookupComboboxEh() override;

  TDataSource *DataSource() const;
  void SetDataSource(TDataSource *source);
  QString DataField() const;
  void SetDataField(const QString &name);
  TField *Field() const;

  TDataSource *ListSource() const { return FListSource.data(); }
  void SetListSource(TDataSource *source);
  const QString &KeyField() const { return FKeyField; }
  void SetKeyField(const QString &name);
  const QString &ListField() const { return FListField; }
  void SetListField(const QString &name);
  const QString &IndexField() const { return FIndexField; }
  void SetIndexField(const QString &name) { FIndexField = name; }

  TLookupStyle Style() const { return FStyle; }
  void SetStyle(TLookupStyle style);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);

  // Drop-down columns, in order; none shows the list field alone.
  const QList<TDropDownColumn> &DropDownColumns() const { return FColumns; }
  void SetDropDownColumns(const QList<TDropDownColumn> &columns);
  bool DropDownShowTitles() const { return FShowTitles; }
  void SetDropDownShowTitles(bool on);
  int DropDownRows() const { return maxVisibleItems(); }
  void SetDropDownRows(int rows) { setMaxVisibleItems(rows); }

  // The ellipsis button in the edit (typing style only); clicking it runs OnButtonClick.
  bool EditButtonVisible() const;
  void SetEditButtonVisible(bool visible);
  void ClickEditButton();

  // The text in the box: what the user typed, or the list text of the current key.
  QString Text() const;
  // Sets the text as if typed and takes it in at once while the record is being edited.
  void SetText(const QString &text);
  // The key of the text (NULL when the text names no list row).
  QVariant KeyValue() const { return FKeyValue; }
  void SetKeyValue(const QVariant &value);

  // Takes pending input into the record (see above). Exceptions go on; the input stays.
  void UpdateRecord();
  bool Modified() const;

  // Row of the list dataset whose `fieldName` equals `text` exactly; -1 when none.
  int FindListRow(const QString &fieldName, const QString &text) const;
  // The value of `fieldName` in list row `row` (NULL when none).
  QVariant ListValue(int row, const QString &fieldName) const;

  std::function<void(QObject *sender)> OnEnter;
  std::function<void(QObject *sender)> OnExit;
  std::function<void(QObject *sender)> OnChange;
  std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
  // `handled` starts false; it tells nothing to the box, which does nothing else on a click.
  std::function<void(QObject *sender, bool &handled)> OnButtonClick;

  void showPopup() override;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void ShowField();
  void ShowText(const QString &text);
  void RebuildList();
  void ListChanged();
  void Picked(int index);
  void Typed(const QString &text);
  void WriteField();
  void Changed();
  void SetupEdit();

  TFieldDataLink *FLink;
  QPointer<TDataSource> FListSource;
  QList<QMetaObject::Connection> FListConnections;
  QString FKeyField;
  QString FListField;
  QString FIndexField;
  TLookupStyle FStyle = TLookupStyle::csDropDownEh;
  bool FReadOnly = false;
  QList<TDropDownColumn> FColumns;
  bool FShowTitles = false;
  QStandardItemModel *FModel;
  bool FListDirty = true;
  QVariant FKeyValue;
  QAction *FEditButton = nullptr;
  bool FEditButtonVisible = false;
  bool FUpdating = false;
  bool FHasFocus = false;
  QString FLastText;
};
