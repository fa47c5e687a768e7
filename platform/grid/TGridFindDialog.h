#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TDBGridEh;

// The grid's find dialog (Ctrl+F): finds the next row whose text in the current column,
// or in any visible column, contains or starts with the text typed.
class TGridFindDialog : public QDialog {
  Q_OBJECT

public:
  explicit TGridFindDialog(TDBGridEh *grid);

  QLineEdit *TextEdit() const { return FText; }
  QComboBox *ScopeBox() const { return FScope; }
  QCheckBox *WholeStartBox() const { return FFromStart; }
  // Runs one "查找下一个"; returns whether a row was found.
  bool FindNext();

private:
  TDBGridEh *FGrid;
  QLineEdit *FText;
  QComboBox *FScope;
  QCheckBox *FFromStart;
  QLabel *FStatus;
};
