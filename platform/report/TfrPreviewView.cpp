/*
 * Draws one prepared page inside a fixed border on a grey ground and sizes the widget to it. The
 * page is borrowed, so its owner must keep it alive or set another before the next paint. A new
 * page or zoom resizes through sizeHint, while a new highlight only repaints.
 */
#include "platform/report/TfrPreviewView.h"

#include "platform/report/TfrPagePainter.h"
#include "platform/report/TfrPreparedReport.h"

#include <QPainter>

TfrPreviewView::TfrPreviewView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pvPage"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(128, 128, 128));
  setPalette(p);
}

void TfrPreviewView::SetPage(const TfrPreparedPage *page) {
  FPage = page;
  resize(sizeHint());
  update();
}

void TfrPreviewView::SetZoom(double zoom) {
  FZoom = std::clamp(zoom, 0.1, 8.0);
  resize(sizeHint());
  update();
}

void TfrPreviewView::SetHighlight(const QString &text) {
  FHighlight = text;
  update();
}

QSize TfrPreviewView::sizeHint() const {
  if (!FPage) return QSize(2 * Border, 2 * Border);
  const double dpm = ScreenDotsPerMm() * FZoom;
  // At 96 dpi and zoom 1, a 210 mm wide page gives int(793.7) + 24 = 817 pixels.
  return QSize(int(FPage->Size.width() * dpm) + 2 * Border, int(FPage->Size.height() * dpm) + 2 * Border);
}

void TfrPreviewView::paintEvent(QPaintEvent *) {
  if (!FPage) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double dpm = ScreenDotsPerMm() * FZoom;
  const QPointF origin(Border, Border);
  TfrPagePainter::PaintPage(painter, *FPage, dpm, origin);
  if (FHighlight.isEmpty()) return;
  // Marks the whole memo and not the words found; the colour is translucent, so the text painted
  // before it stays readable.
  for (const TfrObject &o : FPage->Objects)
    if (o.Type == TfrObjectType::Memo && o.Text.contains(FHighlight, Qt::CaseInsensitive))
      painter.fillRect(QRectF(origin + o.Rect.topLeft() * dpm, o.Rect.size() * dpm), QColor(255, 220, 0, 90));
}
