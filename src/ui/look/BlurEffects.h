#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace vorlen {

// Blurs and shadows for the views' drawings: cards, popovers and the shelf's
// chrome. Blurring costs far more than drawing, so every blurred image is made
// once for its shape, colour and device scale and kept in a process-wide
// cache (GUI thread only).
namespace BlurEffects {

// A Gaussian-like blur (three box passes) with a standard deviation of
// `sigma` device pixels. With `grows` the image gains the blur's reach on
// every side (given back in `reach`) and fades into transparency; without
// it the size stays and the edge pixels repeat (an opaque blur).
QImage blurred(const QImage& image, double sigma, bool grows, int* reach = nullptr);

// Device pixels per painter unit.
double deviceScale(const QPainter& painter);

// For when nothing that drew them is on screen: lets go of the blurs made
// from pictures (one per picture shown) and keeps the most recently used
// shadows of shapes, which every card or control of a size shares, up to
// `keptShapeBytes`; what went is blurred again when drawn.
void releasePictureBlurs(qsizetype keptShapeBytes = 2 * 1024 * 1024);

// The soft shadow of a rounded rectangle, `radius` in painter units, moved by `offset`.
void drawRoundedShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& color, double radius,
    QPointF offset);

// The soft shadow of a picture's shape (its alpha) drawn into `target`.
// Cached by the picture's identity, so a redraw costs no blur.
void drawImageShadow(QPainter& painter, const QRectF& target, const QImage& image, const QColor& color, double radius,
    QPointF offset);

// `image` filling `size` (aspect kept, overflow cropped, sampled without
// smoothing) and blurred by `radius` as an opaque blur: the edges keep the
// colours next to them instead of fading. Sizes are in units of
// `pixelScale` device pixels; the result carries that pixel ratio.
QImage opaqueBlur(const QImage& image, QSizeF size, double radius, double pixelScale);

// How many blurred images the cache holds, for tests and benchmarks.
int cachedCount();

} // namespace BlurEffects

} // namespace vorlen
