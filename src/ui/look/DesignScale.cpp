#include "ui/look/DesignScale.h"

#include <QCoreApplication>
#include <QWidget>

#include <cmath>

namespace vorlen {

namespace {

constexpr const char* scaleProperty = "vorlenDesignScale";

// Watches one widget for a new factor; a child of the widget, so it goes with it.
class DesignScaleWatcher final : public QObject {
public:
    DesignScaleWatcher(QWidget& widget, std::function<void()> relayout)
        : QObject(&widget)
        , m_relayout(std::move(relayout))
    {
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == DesignScale::changeEvent())
            m_relayout();
        return false;
    }

private:
    std::function<void()> m_relayout;
};

} // namespace

double DesignScale::of(const QWidget& widget)
{
    const QWidget* window = widget.window();
    bool ok = false;
    const double scale = window->property(scaleProperty).toDouble(&ok);
    return ok && scale > 0 ? scale : 1.0;
}

QEvent::Type DesignScale::changeEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void DesignScale::set(QWidget& window, double scale)
{
    window.setProperty(scaleProperty, scale > 0 ? scale : 1.0);
    QEvent event(changeEvent());
    QCoreApplication::sendEvent(&window, &event);
    for (QWidget* child : window.findChildren<QWidget*>())
        QCoreApplication::sendEvent(child, &event);
}

void DesignScale::onChange(QWidget& widget, std::function<void()> relayout)
{
    new DesignScaleWatcher(widget, std::move(relayout));
}

QPointF DesignScale::toDesign(const QWidget& widget, QPointF widgetPoint) { return widgetPoint / of(widget); }

QSize DesignScale::toPixels(const QWidget& widget, QSizeF designSize)
{
    const double scale = of(widget);
    // A hair of tolerance keeps 246 x 1.5 = 369.00000001 from growing a pixel.
    return QSize(int(std::ceil(designSize.width() * scale - 1e-6)), int(std::ceil(designSize.height() * scale - 1e-6)));
}

double DesignScale::pixelRatio(const QWidget& widget) { return of(widget) * widget.devicePixelRatioF(); }

DesignPainter::DesignPainter(QWidget* widget)
    : QPainter(widget)
{
    const double scale = DesignScale::of(*widget);
    QPainter::scale(scale, scale);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

} // namespace vorlen
