#pragma once

#include "ui/look/SystemFont.h"

#include <QRectF>
#include <QSizeF>

namespace vorlen {

// The fixed geometry of a card in design units, and the fonts its pieces
// share (made once for the process).
namespace ClipCardLayout {

inline constexpr double cardWidth = 246;
inline constexpr double cardHeight = 268;
inline constexpr double headerHeight = 44;
inline constexpr double canvasHeight = 224;
inline constexpr double cornerRadius = 18;
inline constexpr double footerHeight = 56;
inline constexpr double hoverButtonSide = 28;
inline constexpr double hoverButtonPadding = 8;
inline constexpr double dragPreviewWidth = 152;
inline constexpr double dragPreviewHeight = 34 + 64 + 24;
inline constexpr double dragPreviewCornerRadius = 16;

inline QRectF cardRect() { return { 0, 0, cardWidth, cardHeight }; }
inline QRectF headerRect() { return { 0, 0, cardWidth, headerHeight }; }
// The canvas area below the header, in card coordinates.
inline QRectF canvasRect() { return { 0, headerHeight, cardWidth, canvasHeight }; }
// The footer band over the bottom of the canvas.
inline QRectF footerRect() { return { 0, cardHeight - footerHeight, cardWidth, footerHeight }; }
// Where canvas content that must stay clear of the footer is centred.
inline QRectF canvasContentRect() { return { 0, headerHeight, cardWidth, canvasHeight - footerHeight }; }
// The hover control in the top trailing corner, padding included.
inline QRectF hoverButtonRect()
{
    return { cardWidth - hoverButtonPadding - hoverButtonSide, hoverButtonPadding, hoverButtonSide, hoverButtonSide };
}

// Fits `size` into `frame` (aspect kept) and centres it.
inline QRectF fitted(QSizeF size, const QRectF& frame)
{
    if (size.isEmpty())
        return frame;
    const QSizeF scaled = size.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

// Fills `frame` with `size` (aspect kept, centred); the overflow lies outside.
inline QRectF filling(QSizeF size, const QRectF& frame)
{
    if (size.isEmpty())
        return frame;
    const QSizeF scaled = size.scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    return QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

const SystemFont& footerDetailFont();
const SystemFont& footerMetricsFont();
const SystemFont& cardTextFont();
const SystemFont& codeFont();

} // namespace ClipCardLayout

} // namespace vorlen
