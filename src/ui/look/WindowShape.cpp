/*
 * Asks one process-wide probe, on each call, whether a window should have its mask cleared or be
 * cut to a polygon.
 */
#include "ui/look/WindowShape.h"

#include <QRegion>
#include <QWidget>

namespace vorlen {

namespace {

std::function<bool()>& compositorProbe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

void WindowShape::setCompositorProbe(std::function<bool()> probe)
{
    compositorProbe() = std::move(probe);
}

bool WindowShape::hasCompositor()
{
    const std::function<bool()>& probe = compositorProbe();
    return !probe || probe();
}

void WindowShape::cutToShape(QWidget& window, const QPainterPath& shape)
{
    if (hasCompositor()) {
        // A compositor may have started since an earlier cut, and the old mask would go on
        // clipping the window.
        window.clearMask();
        return;
    }
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace vorlen
