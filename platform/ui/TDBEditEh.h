#pragma once

#include <QLineEdit>
#include <QVariant>

#include <functional>

class TDataSource;
class TField;
class TFieldDataLink;

// A data-aware text edit bound to a field of a data source. Typing starts editing the
// record (refused while the edit or the field is read-only, or the dataset cannot edit);
// the input is written into the field when the control is left, when UpdateRecord is
// called, and before the dataset posts. Escape takes a pending input back.
// Unbound (no data source), it is a plain edit.
class TDBEditEh : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
  Q_PROPERTY(QString Text READ text WRITE SetText)

public:
  explicit TDBEditEh(QWidget *parent = nullptr);
  ~TDBEditEh() override;

  TDataSource *DataSource() const;
  void SetDataSource(TDataSource *source);
  QString DataField() const;
  void SetDataField(const QString &name);
  TField *Field() const;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);

  // Sets the text as if typed: with a bound field being edited it is written at once.
  void SetText(const QString &text);
  void UpdateRecord();
  bool Modified() const;

  std::function<void(QObject *sender)> OnEnter;
  std::function<void(QObject *sender)> OnExit;
  std::function<void(QObject *sender)> OnChange;
  // Set `key` to 0 to consume it.
  std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;

protected:
  // The text the field's value shows as, and the input taken into the field; the number
  // and date edits change these.
  virtual QString FieldText(const TField *field) const;
  virtual void WriteField(TField *field, const QString &text);
  // Whether typing `text` (one key's text) may go in at all.
  virtual bool AcceptsInput(const QString &text) const;

  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;

  void ShowField();
  TFieldDataLink *Link() const { return FLink; }

private:
  void Edited();
  void Changed();

  TFieldDataLink *FLink;
  bool FReadOnly = false;
  bool FShowing = false;
  bool FHasFocus = false;
};
