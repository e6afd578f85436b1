#pragma once

#include <QEvent>
#include <QPainter>
#include <QPointF>
#include <QSize>
#include <QSizeF>

#include <functional>

class QWidget;

namespace vorlen {

// Views lay out and draw in design units (the sizes the look is specified
// in) and reach the screen through one scale factor per window. A view
// paints through DesignPainter, sizes itself with toPixels, and turns every
// pointer position into design units with toDesign before comparing it with
// a distance or a frame. The factor composes with Qt's device pixel ratio,
// which maps the widget's own pixels onto the screen.
class DesignScale final {
public:
    // The factor of the widget's window; 1 unless the window was given one.
    static double of(const QWidget& widget);
    // Gives `window` a factor and sends changeEvent() to it and every widget
    // inside it, so views re-measure themselves.
    static void set(QWidget& window, double scale);
    static QEvent::Type changeEvent();
    // Calls `relayout` whenever the widget's window gets a new factor, for
    // views that measure themselves in design units. The event is one of our
    // own, so QWidget::changeEvent never sees it: subscribe here instead.
    static void onChange(QWidget& widget, std::function<void()> relayout);

    static QPointF toDesign(const QWidget& widget, QPointF widgetPoint);
    // Widget pixels for a design size, rounded up so nothing is cut off.
    static QSize toPixels(const QWidget& widget, QSizeF designSize);
    // Device pixels per design unit: what a cached image drawn for this
    // widget needs to stay sharp (design factor times device pixel ratio).
    static double pixelRatio(const QWidget& widget);
};

// A painter on a widget that draws in design units, antialiased.
class DesignPainter final : public QPainter {
public:
    explicit DesignPainter(QWidget* widget);
};

} // namespace vorlen
