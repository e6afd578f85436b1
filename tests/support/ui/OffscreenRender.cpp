/*
 * Draws widgets into images without a shown window, saves them for a person to look at, and
 * measures the pixels for assertions. Callers give points and rectangles in design units; the
 * helpers multiply by the scale to reach pixels and divide to come back, so an image must be
 * measured at the scale it was rendered at. Colours are compared channel by channel, after undoing
 * the premultiplied alpha of the rendered format.
 */
#include "OffscreenRender.h"

#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SystemColors.h"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace vorlen::test {

namespace {

// One channel beyond the tolerance is enough, alpha included; a difference equal to the tolerance
// still counts as background.
bool differs(QRgb pixel, const QColor& background, int tolerance)
{
    // Premultiplied channels are scaled by alpha: half-transparent red is stored as (128, 0, 0,
    // 128) and must become (255, 0, 0, 128) before comparing.
    const QColor color = QColor::fromRgba(qUnpremultiply(pixel));
    return std::abs(color.red() - background.red()) > tolerance
        || std::abs(color.green() - background.green()) > tolerance
        || std::abs(color.blue() - background.blue()) > tolerance
        || std::abs(color.alpha() - background.alpha()) > tolerance;
}

QRect pixelRect(const QImage& image, QRectF designRect, double scale)
{
    // An empty rectangle stands for the whole image.
    if (designRect.isEmpty())
        return image.rect();
    const QRectF scaled(designRect.topLeft() * scale, designRect.size() * scale);
    // Rounds outwards to whole pixels: x from 1.25 to 3.25 at scale 2 is 2.5 to 6.5, which becomes
    // pixels 2 to 6. The clipped result is empty when the area lies outside the image.
    return scaled.toAlignedRect().intersected(image.rect());
}

QString scaleSuffix(double scale) { return QStringLiteral("@%1x").arg(scale); }

} // namespace

// The palette, scale and size set here stay on the widget after the call.
QImage renderWidget(QWidget& widget, ColorScheme scheme, double scale, QSizeF designSize, std::optional<QColor> backdrop)
{
    widget.setPalette(SystemColors::palette(scheme));
    DesignScale::set(*widget.window(), scale);
    widget.ensurePolished();
    // The size hint is read only after palette, scale and polish are set, since it can depend on
    // them.
    const QSize size = designSize.isEmpty() ? widget.sizeHint() : DesignScale::toPixels(widget, designSize);
    widget.resize(size);
    // A scroll area's page and the rows on it lay themselves out through
    // posted requests, each of which may post the next one down: settle them
    // all, as the event loop of a shown window would before its next frame.
    for (int pass = 0; pass < 8; ++pass) {
        if (widget.layout())
            widget.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // Delivers whatever else is still queued, now that the layout passes are done.
    QCoreApplication::sendPostedEvents();

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop.value_or(SystemColors::color(SystemColor::windowBackground, scheme)));
    QWidget::RenderFlags flags = QWidget::DrawChildren;
    // Without this flag a widget that fills its own background would show the backdrop instead.
    if (widget.autoFillBackground())
        flags |= QWidget::DrawWindowBackground;
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

// A failed save is recorded as a non-fatal test failure, and the path is returned all the same.
// Saving under the same name again replaces the image.
QString saveForReview(const QImage& image, const QString& name)
{
    const QDir folder(QStringLiteral(VORLEN_REVIEW_DIR));
    folder.mkpath(QStringLiteral("."));
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // Light compression: the sheets are for looking at, and a suite saves dozens.
    if (!image.save(path, "PNG", 90))
        ADD_FAILURE() << "Could not save the review image " << path.toStdString();
    std::printf("Review image: %s\n", qPrintable(path));
    return path;
}

// Dark is drawn last, so the widget is left with the dark palette.
SchemeRenders renderForReview(QWidget& widget, const QString& name, double scale, QSizeF designSize)
{
    SchemeRenders renders;
    renders.light = renderWidget(widget, ColorScheme::light, scale, designSize);
    saveForReview(renders.light, name + QStringLiteral("-light") + scaleSuffix(scale));
    renders.dark = renderWidget(widget, ColorScheme::dark, scale, designSize);
    saveForReview(renders.dark, name + QStringLiteral("-dark") + scaleSuffix(scale));
    return renders;
}

QColor pixelAt(const QImage& image, QPointF designPoint, double scale)
{
    // The pixel that holds the point.
    const QPoint pixel(int(std::floor(designPoint.x() * scale)), int(std::floor(designPoint.y() * scale)));
    // Flooring sends -0.2 to pixel -1, outside the image, where a plain cast would give 0. Points
    // outside yield an invalid colour, which colorNear reports as "no pixel".
    if (!image.rect().contains(pixel))
        return {};
    return QColor::fromRgba(qUnpremultiply(image.pixel(pixel)));
}

::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance)
{
    const bool near = actual.isValid() && std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    const auto text = [](const QColor& c) {
        return c.isValid() ? QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString()
                           : std::string("no pixel");
    };
    return ::testing::AssertionFailure() << text(actual) << " is not within " << tolerance << " of " << text(expected);
}

// The share of the area's pixels that differ from the background, from 0 to 1: 25 differing pixels
// in a 10 by 10 area give 0.25.
double inkCoverage(const QImage& image, const QColor& background, QRectF designRect, double scale, int tolerance)
{
    const QRect area = pixelRect(image, designRect, scale);
    if (area.isEmpty())
        return 0;
    qint64 ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += differs(image.pixel(x, y), background, tolerance);
    return double(ink) / (qint64(area.width()) * area.height());
}

QRectF inkBounds(const QImage& image, const QColor& background, double scale, int tolerance)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (differs(image.pixel(x, y), background, tolerance))
                bounds |= QRect(x, y, 1, 1);
    if (bounds.isEmpty())
        return {};
    // Ink from pixel (4, 6) to (9, 7) is 6 by 2 pixels, so at scale 2 the result is (2, 3) sized 3
    // by 1.
    return QRectF(QPointF(bounds.topLeft()) / scale, QSizeF(bounds.size()) / scale);
}

::testing::AssertionResult focusRingAround(const QImage& image, const QWidget& rendered, const QWidget& control,
    ColorScheme scheme, double scale)
{
    // mapTo needs the rendered widget to be an ancestor of the control.
    const QRectF pixels(QPointF(control.mapTo(&rendered, QPoint(0, 0))), QSizeF(control.size()));
    const QRectF frame(pixels.topLeft() / scale, pixels.size() / scale);
    // Aims at the middle of the ring's stroke, outside the control's edge.
    const double middle = FocusRing::gap + FocusRing::width / 2;
    const struct {
        const char* side;
        QPointF point;
    } probes[] = { { "top", { frame.center().x(), frame.top() - middle } },
        { "bottom", { frame.center().x(), frame.bottom() + middle } },
        { "left", { frame.left() - middle, frame.center().y() } },
        { "right", { frame.right() + middle, frame.center().y() } } };
    // Probes one point per side and stops at the first miss; corners are not looked at. A ring cut
    // off by the image's edge fails too, as its probe finds no pixel.
    for (const auto& probe : probes) {
        ::testing::AssertionResult near = colorNear(pixelAt(image, probe.point, scale), FocusRing::color(scheme), 40);
        if (!near)
            return ::testing::AssertionFailure() << "no ring at the " << probe.side << " of "
                                                 << control.metaObject()->className() << ": " << near.message();
    }
    return ::testing::AssertionSuccess();
}

} // namespace vorlen::test
