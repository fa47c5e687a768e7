#pragma once

#include "platform/report/TfrObject.h"

#include <QFont>
#include <QPointF>

class QPainter;
struct TfrPreparedPage;

// Draws report objects with a painter whose units are device pixels: `dotsPerMm` turns the
// objects' millimetres into pixels, `origin` (pixels) is where the page's corner lies.
// Preview, printer, PDF, JPEG and the designer all draw through here.
namespace TfrPagePainter {

QFont DeviceFont(const TfrFont &font, double dotsPerMm);
void PaintObject(QPainter &painter, const TfrObject &object, double dotsPerMm, QPointF origin = {});
// The white sheet and every object of the page.
void PaintPage(QPainter &painter, const TfrPreparedPage &page, double dotsPerMm, QPointF origin = {});

}  // namespace TfrPagePainter
