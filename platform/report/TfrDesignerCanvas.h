#pragma once

#include "platform/report/TfrDesignerGrid.h"
#include "platform/report/TfrTemplate.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

#include <utility>
#include <vector>

// The design surface ("pbDesign"): the page with its bands one under the other and their
// objects, drawn as they will print with their expressions unresolved. A click picks an
// object (or a band's empty space); dragging moves it, dragging its corner handle resizes
// it; the arrow keys move the picked object by 1 mm (0.1 mm with Ctrl), Shift with them
// resizes it. Shift+click adds an object to the picked ones (or takes it out again), and
// dragging over a band's empty space picks every object the rubber band touches; the first
// picked is the one the others are aligned to. A field dropped on the surface (its text,
// e.g. "[TRUCK_NAME]") is announced with the band and place. Every change is announced first
// (Changing, so the form can keep an undo step) and then done (Changed). Each band shows a
// grid from its top-left corner; with snapping on, moving puts an object's top-left corner
// on it, resizing its bottom-right one, and a field dropped lands on it (snapping off, they
// go to the nearest 0.1 mm).
class TfrDesignerCanvas : public QWidget {
  Q_OBJECT

public:
  TfrDesignerCanvas(TfrTemplate *report, QWidget *parent = nullptr);

  // Band -1: nothing; object -1: the band itself.
  int SelectedBand() const { return FBand; }
  int SelectedObject() const { return FObject; }
  TfrObject *Selected();
  void Select(int band, int object);
  // Every picked object as (band, object), the first picked first.
  std::vector<std::pair<int, int>> Picked() const;
  void SetPicked(const std::vector<std::pair<int, int>> &picked);
  // Moves or resizes the picked object by millimetres (one undo step).
  void MoveSelected(double dx, double dy);
  void ResizeSelected(double dw, double dh);

  const TfrDesignerGrid &Grid() const { return FGrid; }
  void SetGrid(const TfrDesignerGrid &grid);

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
  // A text dropped on band `band` at `at` (mm from the band's top-left corner).
  void TextDropped(int band, QPointF at, const QString &text);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  enum class TDrag { None, Move, Resize, Rubber };
  int BandAt(double y) const;
  QRectF HandleRect() const;
  double Snap(double mm) const;
  void PaintGrid(QPainter &painter, const QRectF &band) const;

  TfrTemplate *FReport;
  double FDotsPerMm = 4;
  TfrDesignerGrid FGrid;
  int FBand = -1;
  int FObject = -1;
  TDrag FDrag = TDrag::None;
  bool FDragChanged = false;
  QPointF FDragStart;
  QRectF FDragRect;
  QRectF FRubber;  // pixels
  std::vector<std::pair<int, int>> FMore;  // picked besides the first
};
