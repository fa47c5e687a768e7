/*
 * Draws a report template as a page with its bands stacked below each other, and turns mouse, keys
 * and drops into selection, geometry edits and requests. Template geometry is in millimetres; one
 * pixels-per-millimetre factor scales it for painting and hit testing, and mouse positions go back
 * the same way. The selection is held as band and object indices, so Refresh has to run after the
 * template has changed elsewhere. An edit emits Changing before it touches the object and Changed
 * afterwards, which lets a listener store the old state.
 */
#include "platform/report/TfrDesignerCanvas.h"

#include "platform/report/TfrJson.h"
#include "platform/report/TfrPagePainter.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr double HandleSize = 7;  // pixels
}

// The canvas keeps a bare pointer to the template, which must outlive it. Mouse tracking delivers
// moves without a pressed button, which the resize cursor over the handle depends on.
TfrDesignerCanvas::TfrDesignerCanvas(TfrTemplate *report, QWidget *parent) : QWidget(parent), FReport(report) {
  setObjectName(QStringLiteral("pbDesign"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAcceptDrops(true);
  Refresh();
}

// Empty while just a band is picked. Further picks that lie beyond the present bands or objects
// are left out, so stale ones do not serve as indices.
std::vector<std::pair<int, int>> TfrDesignerCanvas::Picked() const {
  std::vector<std::pair<int, int>> picked;
  if (FBand < 0 || FObject < 0) return picked;
  picked.emplace_back(FBand, FObject);
  for (const auto &p : FMore)
    if (p.first < int(FReport->Bands.size()) && p.second < int(FReport->Bands[size_t(p.first)].Objects.size()))
      picked.push_back(p);
  return picked;
}

// Select clears the further picks, so they are stored after it. The signal is emitted once more
// because Select's own came before they were in place, or not at all if the first pick was
// unchanged.
void TfrDesignerCanvas::SetPicked(const std::vector<std::pair<int, int>> &picked) {
  if (picked.empty()) {
    Select(-1, -1);
    return;
  }
  Select(picked.front().first, picked.front().second);
  FMore.assign(picked.begin() + 1, picked.end());
  update();
  Q_EMIT SelectionChanged();
}

int TfrDesignerCanvas::BandAt(double y) const {
  for (int b = 0; b < int(FReport->Bands.size()); ++b)
    if (y >= BandTop(b) && y < BandTop(b + 1)) return b;
  return -1;
}

// The pointer leads into the band's object vector and is valid until that vector changes, so
// callers fetch it again after emitting Changing.
TfrObject *TfrDesignerCanvas::Selected() {
  if (FBand < 0 || FBand >= int(FReport->Bands.size())) return nullptr;
  auto &objects = FReport->Bands[size_t(FBand)].Objects;
  return FObject >= 0 && FObject < int(objects.size()) ? &objects[size_t(FObject)] : nullptr;
}

// An unknown band clears the selection, an unknown object falls back to its band. Nothing is
// emitted if nothing changes, but picking the first object again does count as a change while
// others are picked with it.
void TfrDesignerCanvas::Select(int band, int object) {
  if (band < 0 || band >= int(FReport->Bands.size())) band = object = -1;
  else if (object >= int(FReport->Bands[size_t(band)].Objects.size())) object = -1;
  if (band == FBand && object == FObject && FMore.empty()) return;
  FMore.clear();
  FBand = band;
  FObject = object;
  update();
  Q_EMIT SelectionChanged();
}

void TfrDesignerCanvas::MoveSelected(double dx, double dy) {
  TfrObject *o = Selected();
  if (!o) return;
  Q_EMIT Changing();
  o = Selected();
  o->Rect.moveTo(std::max(0.0, o->Rect.left() + dx), std::max(0.0, o->Rect.top() + dy));
  update();
  Q_EMIT Changed();
}

void TfrDesignerCanvas::ResizeSelected(double dw, double dh) {
  TfrObject *o = Selected();
  if (!o) return;
  Q_EMIT Changing();
  o = Selected();
  o->Rect.setWidth(std::max(0.0, o->Rect.width() + dw));
  o->Rect.setHeight(std::max(0.0, o->Rect.height() + dh));
  update();
  Q_EMIT Changed();
}

void TfrDesignerCanvas::SetGrid(const TfrDesignerGrid &grid) {
  FGrid = grid;
  // Snap divides by the step and PaintGrid advances by it, so it must stay above zero.
  FGrid.Step = std::clamp(grid.Step, 0.1, 100.0);
  update();
}

double TfrDesignerCanvas::Snap(double mm) const {
  const double step = FGrid.Snap ? FGrid.Step : 0.1;
  // Rounded to a thousandth again, so 0.1 mm steps give 0.3 and not 0.30000000000000004.
  return std::round(std::round(mm / step) * step * 1000) / 1000;
}

void TfrDesignerCanvas::PaintGrid(QPainter &painter, const QRectF &band) const {
  // A dot at every step where they stand at least 6 pixels apart, else at every 2nd, 5th,
  // 10th ... step: a denser grid would grey the band over.
  double step = FGrid.Step;
  // At 4 pixels per mm a 1 mm step gives 4 pixels, too close, so the dots stand 2 mm (8 pixels)
  // apart. The limits on step and zoom make the last factor suffice: 0.1 mm * 100 at 1 pixel per
  // mm is 10 pixels.
  for (const int every : {1, 2, 5, 10, 20, 50, 100})
    if ((step = FGrid.Step * every) * FDotsPerMm >= 6) break;
  painter.setPen(QPen(QColor(170, 170, 170), 1));
  QList<QPointF> dots;
  for (double y = 0; y * FDotsPerMm <= band.height(); y += step)
    for (double x = 0; x * FDotsPerMm <= band.width(); x += step)
      dots << band.topLeft() + QPointF(x, y) * FDotsPerMm;
  painter.drawPoints(dots.constData(), int(dots.size()));
}

void TfrDesignerCanvas::SetDotsPerMm(double dotsPerMm) {
  FDotsPerMm = std::clamp(dotsPerMm, 1.0, 20.0);
  Refresh();
}

// Passing the number of bands gives the bottom of the last one. With a 10 mm margin, bands of 20
// and 30 mm and 4 pixels per mm, BandTop(1) is 120 and BandTop(2) is 240.
double TfrDesignerCanvas::BandTop(int band) const {
  double mm = FReport->Page.Margins.top();
  for (int b = 0; b < band && b < int(FReport->Bands.size()); ++b) mm += FReport->Bands[size_t(b)].Height;
  return mm * FDotsPerMm;
}

QRectF TfrDesignerCanvas::ObjectRect(int band, int object) const {
  const TfrObject &o = FReport->Bands[size_t(band)].Objects[size_t(object)];
  return QRectF((FReport->Page.Margins.left() + o.Rect.left()) * FDotsPerMm, BandTop(band) + o.Rect.top() * FDotsPerMm,
                o.Rect.width() * FDotsPerMm, o.Rect.height() * FDotsPerMm);
}

void TfrDesignerCanvas::Refresh() {
  if (FBand >= int(FReport->Bands.size()) ||
      (FBand >= 0 && FObject >= int(FReport->Bands[size_t(FBand)].Objects.size()))) {
    FBand = FObject = -1;
    FMore.clear();
    Q_EMIT SelectionChanged();
  }
  std::erase_if(FMore, [this](const std::pair<int, int> &p) {
    return p.first >= int(FReport->Bands.size()) || p.second >= int(FReport->Bands[size_t(p.first)].Objects.size());
  });
  resize(sizeHint());
  update();
}

QSize TfrDesignerCanvas::sizeHint() const {
  const QSizeF page = FReport->Page.Size();
  // The bands may add up to more than the page height; the larger of the two counts, so the lower
  // bands stay reachable.
  const double bands = BandTop(int(FReport->Bands.size())) + FReport->Page.Margins.bottom() * FDotsPerMm;
  return QSize(int(page.width() * FDotsPerMm) + 1, int(std::max(page.height() * FDotsPerMm, bands)) + 1);
}

// Centred on the bottom-right corner. Without a picked object the null rectangle contains no
// point, so hit tests need no check of their own.
QRectF TfrDesignerCanvas::HandleRect() const {
  if (FBand < 0 || FObject < 0) return {};
  const QRectF r = ObjectRect(FBand, FObject);
  return QRectF(r.right() - HandleSize / 2, r.bottom() - HandleSize / 2, HandleSize, HandleSize);
}

void TfrDesignerCanvas::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const double left = FReport->Page.Margins.left() * FDotsPerMm;
  const double width = (FReport->Page.Size().width() - FReport->Page.Margins.left() - FReport->Page.Margins.right()) *
                       FDotsPerMm;
  QFont caption = font();
  caption.setPixelSize(11);
  for (int b = 0; b < int(FReport->Bands.size()); ++b) {
    const TfrBand &band = FReport->Bands[size_t(b)];
    const QRectF area(left, BandTop(b), width, band.Height * FDotsPerMm);
    if (b == FBand && FObject < 0) painter.fillRect(area, QColor(220, 235, 255));
    if (FGrid.Shown) PaintGrid(painter, area);
    painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    painter.drawRect(area);
    painter.setFont(caption);
    painter.drawText(area.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("%1: %2").arg(TfrJson::BandTypeName(band.Type), band.Name));
    // Later objects paint over earlier ones, which is why a click searches a band from its last
    // object to its first.
    for (const TfrObject &o : band.Objects) {
      TfrPagePainter::PaintObject(painter, o, FDotsPerMm, area.topLeft());
      // Unframed memos get a faint outline, so an empty one can still be found.
      if (o.Type == TfrObjectType::Memo && !o.Frame.Drawn()) {
        painter.setPen(QPen(QColor(210, 210, 210), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(area.topLeft() + o.Rect.topLeft() * FDotsPerMm, o.Rect.size() * FDotsPerMm));
      }
    }
  }
  if (FBand >= 0 && FObject >= 0) {
    painter.setPen(QPen(QColor(0, 90, 220), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(ObjectRect(FBand, FObject).adjusted(-1, -1, 1, 1));
    painter.fillRect(HandleRect(), QColor(0, 90, 220));
  }
  painter.setPen(QPen(QColor(0, 160, 90), 1, Qt::DashLine));
  painter.setBrush(Qt::NoBrush);
  for (const auto &[band, object] : Picked())
    if (band != FBand || object != FObject) painter.drawRect(ObjectRect(band, object).adjusted(-1, -1, 1, 1));
  if (FDrag == TDrag::Rubber) painter.drawRect(FRubber);
}

void TfrDesignerCanvas::mousePressEvent(QMouseEvent *event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QPointF at = event->position();
  // The handle is tested first because it reaches beyond its object and may cover a neighbour.
  if (HandleRect().contains(at)) {
    FDrag = TDrag::Resize;
  } else {
    int band = -1, object = -1;
    for (int b = 0; b < int(FReport->Bands.size()) && band < 0; ++b)
      if (at.y() >= BandTop(b) && at.y() < BandTop(b + 1)) band = b;
    // The band an object lies in is searched first; an object may stick out of its band.
    for (int b = int(FReport->Bands.size()) - 1; b >= 0 && object < 0; --b) {
      const auto &objects = FReport->Bands[size_t(b)].Objects;
      // Three pixels of slack let a line of zero height be hit, which its bare rectangle could
      // not.
      for (int i = int(objects.size()) - 1; i >= 0; --i)
        if (ObjectRect(b, i).adjusted(-3, -3, 3, 3).contains(at) && (object < 0 || b == band)) {
          band = b;
          object = i;
          break;
        }
    }
    if ((event->modifiers() & Qt::ShiftModifier) && object >= 0 && FObject >= 0) {
      // Shift+click: one more picked, or one less.
      if (band != FBand || object != FObject) {
        const std::pair<int, int> p(band, object);
        if (std::erase(FMore, p) == 0) FMore.push_back(p);
        update();
        Q_EMIT SelectionChanged();
      }
      FDrag = TDrag::None;
      return;
    }
    Select(band, object);
    FDrag = object >= 0 ? TDrag::Move : TDrag::Rubber;
    FRubber = QRectF(at, at);
    FDragStart = at;
  }
  if (TfrObject *o = Selected()) {
    // Moves are worked out from this starting rectangle, not from the last position, so snapping
    // does not add up errors.
    FDragStart = at;
    FDragRect = o->Rect;
    FDragChanged = false;
  }
}

void TfrDesignerCanvas::mouseMoveEvent(QMouseEvent *event) {
  if (FDrag == TDrag::None) {
    setCursor(HandleRect().contains(event->position()) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    return;
  }
  if (FDrag == TDrag::Rubber) {
    FRubber = QRectF(FDragStart, event->position()).normalized();
    update();
    return;
  }
  if (!Selected()) return;
  const QPointF delta = (event->position() - FDragStart) / FDotsPerMm;
  // Less than 2 pixels counts as a click. Changing goes out once, at the first real move, so a
  // whole drag is one undo step.
  if (!FDragChanged) {
    if (delta.manhattanLength() * FDotsPerMm < 2) return;
    Q_EMIT Changing();
    FDragChanged = true;
  }
  TfrObject *o = Selected();
  // Dragging 13 pixels at 4 pixels per mm is 3.25 mm: an object at 10 would go to 13.25, which a 5
  // mm grid turns into 15. When resizing, the corner stops at the object's top-left, so width and
  // height cannot become negative.
  if (FDrag == TDrag::Move)
    o->Rect.moveTo(std::max(0.0, Snap(FDragRect.left() + delta.x())), std::max(0.0, Snap(FDragRect.top() + delta.y())));
  else
    o->Rect.setBottomRight(QPointF(std::max(FDragRect.left(), Snap(FDragRect.right() + delta.x())),
                                   std::max(FDragRect.top(), Snap(FDragRect.bottom() + delta.y()))));
  update();
}

void TfrDesignerCanvas::mouseReleaseEvent(QMouseEvent *) {
  if (FDrag == TDrag::Rubber) {
    FDrag = TDrag::None;
    // A click without a drag keeps the band picked.
    if (FRubber.width() + FRubber.height() < 4) {
      update();
      return;
    }
    std::vector<std::pair<int, int>> picked;
    // The extra pixel around an object lets lines of zero height intersect. Picks are gathered in
    // band and object order, so the first one in that order becomes the reference for aligning.
    for (int b = 0; b < int(FReport->Bands.size()); ++b)
      for (int i = 0; i < int(FReport->Bands[size_t(b)].Objects.size()); ++i)
        if (FRubber.intersects(ObjectRect(b, i).adjusted(-1, -1, 1, 1))) picked.emplace_back(b, i);
    SetPicked(picked);
    return;
  }
  // The drag state is reset before the signal, so its handlers find the drag finished. A click
  // that moved nothing emits no Changed.
  const bool changed = FDrag != TDrag::None && FDragChanged;
  FDrag = TDrag::None;
  FDragChanged = false;
  if (changed) {
    Refresh();
    Q_EMIT Changed();
  }
}

void TfrDesignerCanvas::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Delete) {
    Q_EMIT DeleteRequested();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    Q_EMIT CopyRequested();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    Q_EMIT PasteRequested();
    return;
  }
  const double step = event->modifiers() & Qt::ControlModifier ? 0.1 : 1.0;
  double dx = 0, dy = 0;
  switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    // The base class leaves other keys unaccepted, so they can travel up to the parent widgets and
    // their shortcuts.
    default: QWidget::keyPressEvent(event); return;
  }
  if (!Selected()) return;
  if (event->modifiers() & Qt::ShiftModifier) ResizeSelected(dx, dy);
  else MoveSelected(dx, dy);
}

void TfrDesignerCanvas::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void TfrDesignerCanvas::dragMoveEvent(QDragMoveEvent *event) {
  if (event->mimeData()->hasText() && BandAt(event->position().y()) >= 0) event->acceptProposedAction();
  else event->ignore();
}

void TfrDesignerCanvas::dropEvent(QDropEvent *event) {
  const int band = BandAt(event->position().y());
  if (band < 0 || !event->mimeData()->hasText()) return;
  // Pixels become millimetres from the band's top-left corner: x = 100 at 4 pixels per mm with a
  // 10 mm margin gives 15. A drop in the left margin comes out negative and is held at 0 below.
  const QPointF at((event->position().x() / FDotsPerMm) - FReport->Page.Margins.left(),
                   (event->position().y() - BandTop(band)) / FDotsPerMm);
  event->acceptProposedAction();
  Q_EMIT TextDropped(band, QPointF(std::max(0.0, Snap(at.x())), std::max(0.0, Snap(at.y()))), event->mimeData()->text());
}
