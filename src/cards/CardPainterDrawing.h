#pragma once

// What the card and its drag preview both draw with.

#include "cards/CardInputs.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardTexts.h"
#include "ui/look/SystemColors.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace vorlen::carddrawing {

inline QColor system(SystemColor name, ColorScheme scheme) { return SystemColors::color(name, scheme); }

// The header's second line: where the clip lies while searching, and what it
// is, or that its content is still on its way from another computer.
inline QString headerSubtitle(const CardInputs& inputs, const ClipCardTexts& texts)
{
    const QString subtitle = inputs.isAwaitingContent ? QStringLiteral("Content not here yet") : texts.headerSubtitle();
    if (inputs.contextSubtitle)
        return *inputs.contextSubtitle + QStringLiteral(" \u00B7 ") + subtitle;
    return subtitle;
}

inline QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

inline void drawFilling(QPainter& painter, const QRectF& frame, const QImage& image)
{
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.drawImage(ClipCardLayout::filling(image.deviceIndependentSize(), frame), image);
    painter.restore();
}

} // namespace vorlen::carddrawing
