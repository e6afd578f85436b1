#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace vorlen {

// The colours the onboarding and settings controls share, each made once.
namespace TamrixPalette {

QColor accentStart();
QColor accentEnd();
QColor greenStart();
QColor greenEnd();

// A gradient from `start` at the left edge of `rect` to `end` at its right.
QLinearGradient horizontal(const QRectF& rect, const QColor& start, const QColor& end);
inline QLinearGradient accentGradient(const QRectF& rect) { return horizontal(rect, accentStart(), accentEnd()); }
inline QLinearGradient greenGradient(const QRectF& rect) { return horizontal(rect, greenStart(), greenEnd()); }

} // namespace TamrixPalette

} // namespace vorlen
