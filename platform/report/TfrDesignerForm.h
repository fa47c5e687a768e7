#pragma once

#include "platform/report/TfrDesignerGrid.h"
#include "platform/report/TfrTemplate.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TfrDesignerCanvas;

// The report designer, a window of its own ("frDesigner") on a copy of a template: pick an
// object on the surface or in cbbObjects, move and resize it with the mouse, the arrow keys
// or edtLeft/edtTop/edtWidth/edtHeight, edit its name, text or expression (edtText), font
// (edtFontName, edtFontSize, chkBold, chkItalic, chkUnderline, btnFont) and alignment, a bar
// code's symbology; add memos, lines, rectangles, bar codes and pictures (btnAddMemo,
// btnAddLine, btnAddRect, btnAddBarcode, btnAddPicture) and bands (cbbBandType, btnAddBand), delete (btnDelete), undo
// (btnUndo, Ctrl+Z), copy and paste (Ctrl+C, Ctrl+V), open (btnOpen) and save (btnSave, Ctrl+S) to the template's file;
// cbbZoom scales the surface. lstFields lists the report's fields and variables: drag one to
// a band, or pick it and btnInsertField, for a memo bound to it. The align buttons line the
// picked objects up with the first picked (btnAlignLeft ... btnSameHeight, btnSpaceAcross).
// btnSpaceDown spaces them evenly from the topmost to the bottommost. chkShowGrid,
// edtGridStep (mm) and chkSnapToGrid set the surface's grid. btnPageSetup opens the page
// setup (frPageSetup).
// The picked band's edtCondition (a group header's), chkStartNewPage, chkRepeatOnNewPage and
// chkAllowSplit, and a memo's chkWordWrap, chkAutoHeight, edtDisplayFormat, cbbVAlign, its
// frame's sides chkFrameLeft, chkFrameTop, chkFrameRight, chkFrameBottom and width
// edtFrameWidth, and a memo's or rectangle's fill edtFillColor ("#RRGGBB", empty for none;
// btnFillColor picks one) edit them.
// A template whose text names a field the report does not have is refused when saved.
class TfrDesignerForm : public QWidget {
  Q_OBJECT

public:
  TfrDesignerForm(const TfrTemplate &report, const QString &fileName, QWidget *parent = nullptr);
  ~TfrDesignerForm() override;

  const TfrTemplate &Template() const { return FReport; }
  const QString &FileName() const { return FFileName; }
  // The template differs from the file as opened or last saved (undoing back to it is no change).
  bool Modified() const { return FModified; }
  TfrDesignerCanvas *Canvas() const { return FCanvas; }

  // Picks the object of that name; false when there is none.
  bool SelectObject(const QString &name);
  TfrObject *SelectedObject();
  void AddObject(TfrObjectType type, const QImage &picture = QImage());
  // A picture object holding the image of that file; throws Exception for one that is not.
  void AddPicture(const QString &fileName);
  void AddBand(TfrBandType type);
  // The fields of the dataset the report prints, offered in lstFields in place of those the
  // template names; they go into the template when it is saved.
  void SetFields(const QStringList &fields);
  // A memo showing `text` ("[TRUCK_NAME]") in band `band` at `at` (mm), picked.
  void AddMemo(int band, QPointF at, const QString &text);
  enum class TAlign { Left, Right, Top, Bottom, Center, Middle, SameWidth, SameHeight, SpaceAcross, SpaceDown };
  // The picked objects lined up with the first picked, as one undo step.
  void AlignPicked(TAlign how);
  // The grid of the surface and the controls showing it (no undo step: not the template's).
  const TfrDesignerGrid &Grid() const;
  void SetGrid(const TfrDesignerGrid &grid);
  // The paper and margins, as one undo step.
  void SetPage(const TfrPageSettings &page);
  void DeleteSelected();
  // Ctrl+C and Ctrl+V on the surface: the picked object, pasted into the picked band under a
  // new name; false when nothing was copied.
  void CopySelected();
  bool Paste();
  bool Undo();
  // Throw Exception naming the file; on failure the designer keeps what it had.
  void SaveToFile(const QString &fileName);
  void LoadFromFile(const QString &fileName);

  // "预览" (btnPreview): the template as it stands, prepared over the report's current data
  // and shown in the preview; the report sets it.
  std::function<void(const TfrTemplate &)> OnPreview;

Q_SIGNALS:
  // The template was written to `fileName`.
  void Saved(const QString &fileName);
  // The grid was changed in its controls.
  void GridChanged();

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void BuildInspector(QWidget *panel);
  void Changing();
  void Changed();
  void SelectionChanged();
  void FillObjectList();
  void FillFieldList();
  void ShowProperties();
  // Applies one inspector edit to the picked object, as one undo step.
  void Edit(const std::function<void(TfrObject &)> &change);
  void SaveClick();
  void OpenClick();
  void UpdateCaption();
  void ShowError(const QString &message);

  TfrTemplate FReport;
  QString FFileName;
  bool FModified = false;  // the template differs from FSaved
  TfrTemplate FSaved;  // as last opened or saved
  bool FFilling = false;  // the inspector is being filled, not edited
  std::vector<TfrTemplate> FUndo;
  std::optional<TfrObject> FClipboard;
  TfrDesignerCanvas *FCanvas;
  QComboBox *cbbZoom;
  QComboBox *cbbObjects;
  QComboBox *cbbBandType;
  QLabel *lblBand;
  QDoubleSpinBox *edtBandHeight;
  QLineEdit *edtName;
  QLineEdit *edtText;
  QDoubleSpinBox *edtLeft, *edtTop, *edtWidth, *edtHeight;
  QLineEdit *edtFontName;
  QDoubleSpinBox *edtFontSize;
  QCheckBox *chkBold, *chkItalic, *chkUnderline;
  QComboBox *cbbAlign, *cbbVAlign;
  QCheckBox *chkFrameLeft, *chkFrameTop, *chkFrameRight, *chkFrameBottom;
  QDoubleSpinBox *edtFrameWidth;
  QLineEdit *edtFillColor;
  QPushButton *btnFillColor;
  QCheckBox *chkShowGrid, *chkSnapToGrid;
  QDoubleSpinBox *edtGridStep;
  QComboBox *cbbSymbology;
  QCheckBox *chkShowText;
  QListWidget *lstFields;
  QLineEdit *edtCondition;
  QCheckBox *chkStartNewPage, *chkRepeatOnNewPage, *chkAllowSplit;
  QCheckBox *chkWordWrap, *chkAutoHeight;
  QLineEdit *edtDisplayFormat;
  // Applies one edit to the picked band, as one undo step.
  void EditBand(const std::function<void(TfrBand &)> &change);
  QStringList FFields;  // from the report's dataset; empty: the template's own list
};
