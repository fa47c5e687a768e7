#pragma once

#include "platform/report/TfrTemplate.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

// The design surface ("pbDesign"): the page with its bands one under the other and their
// objects, drawn as they will print with their expressions unresolved. A click picks an
// object (or a band's empty space); dragging moves it, dragging its corner handle resizes
// it; the arrow keys move the picked object by 1 mm (0.1 mm with Ctrl), Shift with them
// resizes it. Every change is announced first (Changing, so the form can keep an undo
// step) and then done (Changed).
class TfrDesignerCanvas : public QWidget {
  Q_OBJECT

public:
  TfrDesignerCanvas(TfrTemplate *report, QWidget *parent = nullptr);

  // Band -1: nothing; object -1: the band itself.
  int SelectedBand() const { return FBand; }
  int SelectedObject() const { return FObject; }
  TfrObject *Selected();
  void Select(int band, int object);
  // Moves or resizes the picked object by millimetres (one undo step).
  void MoveSelected(double dx, double dy);
  void ResizeSelected(double dw, double dh);

  double DotsPerMm() const { return FDotsPerMm; }
  void SetDotsPerMm(double dotsPerMm);
  // Where a band's top lies on the surface, in pixels.
  double BandTop(int band) const;
  // The picked object's rectangle on the surface, in pixels.
  QRectF ObjectRect(int band, int object) const;
  // Keeps the size right after the template changed under it.
  void Refresh();
  QSize sizeHint() const override;

Q_SIGNALS:
  void SelectionChanged();
  void Changing();
  void Changed();
  // Delete, Ctrl+C and Ctrl+V on the surface.
  void DeleteRequested();
  void CopyRequested();
  void PasteRequested();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  enum class TDrag { None, Move, Resize };
  QRectF HandleRect() const;
  static double Snap(double mm) { return std::round(mm * 2) / 2; }

  TfrTemplate *FReport;
  double FDotsPerMm = 4;
  int FBand = -1;
  int FObject = -1;
  TDrag FDrag = TDrag::None;
  bool FDragChanged = false;
  QPointF FDragStart;
  QRectF FDragRect;
};
