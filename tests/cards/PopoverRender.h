#pragma once

#include "support/ui/OffscreenRender.h"
#include "ui/controls/PopoverHost.h"
#include "ui/look/SystemColors.h"

#include <QCoreApplication>
#include <QWidget>

namespace vorlen::test {

// `content` in a popover over a card-sized anchor of a window in `scheme`,
// rendered on a plain ground and saved for review as "<name>-<scheme>".
inline QImage renderPopover(QWidget* content, ColorScheme scheme, PopoverArrowEdge edge, const QString& name,
    QRect* contentFrame = nullptr)
{
    QWidget window;
    window.setPalette(SystemColors::palette(scheme));
    window.setGeometry(20, 20, 300, 300);
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(0, 0, edge == PopoverArrowEdge::trailing ? 40 : 246, edge == PopoverArrowEdge::trailing ? 40 : 268);
    window.show();
    PopoverHost host(anchor);
    host.setContent(content);
    host.present(anchor->rect(), edge);
    // Scroll areas show or hide their bars in a queued step after a resize.
    QCoreApplication::processEvents();
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(scheme == ColorScheme::dark ? QColor(40, 40, 44) : QColor(214, 214, 218));
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    saveForReview(image, QStringLiteral("%1-%2").arg(name, rawValue(scheme)));
    if (contentFrame)
        *contentFrame = content->geometry();
    return image;
}

} // namespace vorlen::test
