#pragma once

#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

class QWidget;

namespace vorlen::test {

// Draws `widget` as a window of design `scale` in `scheme` shows it: the
// widget takes the palette of the scheme, its window the design scale, its
// size `designSize` (its own size hint when empty), and it is painted over the
// scheme's window background, or over `backdrop` (transparent keeps alpha for
// probing).
QImage renderWidget(QWidget& widget, ColorScheme scheme, double scale = 1.0, QSizeF designSize = {},
    std::optional<QColor> backdrop = std::nullopt);

// Saves the image as <build>/review/<name>.png for a person to look at and
// prints the path into the test log; returns the path.
QString saveForReview(const QImage& image, const QString& name);

struct SchemeRenders {
    QImage light;
    QImage dark;
    const QImage& operator[](ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark : light; }
};
// Renders in both schemes and saves "<name>-light@<scale>x" and "<name>-dark@<scale>x".
SchemeRenders renderForReview(QWidget& widget, const QString& name, double scale = 1.0, QSizeF designSize = {});

// Pixel probes. Points and rectangles are in design units of an image
// rendered at `scale`; colours are compared unpremultiplied.
QColor pixelAt(const QImage& image, QPointF designPoint, double scale = 1.0);
::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 3);
// The share (0 to 1) of pixels inside `designRect` that differ from
// `background` by more than `tolerance` in any channel.
double inkCoverage(const QImage& image, const QColor& background, QRectF designRect = {}, double scale = 1.0,
    int tolerance = 24);
// The smallest design-unit rectangle holding every such pixel; empty when none.
QRectF inkBounds(const QImage& image, const QColor& background, double scale = 1.0, int tolerance = 24);

// Whether the render of `rendered` shows the focus ring of `scheme` on all
// four sides of `control`, one of its children, at the ring's distance from it.
::testing::AssertionResult focusRingAround(const QImage& image, const QWidget& rendered, const QWidget& control,
    ColorScheme scheme, double scale);

} // namespace vorlen::test
