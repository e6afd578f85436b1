/*
 * Paints the round folder colour swatches and tells which one a point is over. Painting and hit
 * testing use only the centre of the caller's frame, with fixed sizes around it, so the same
 * frames must be given to both. The custom swatch takes the index just past the palette.
 */
#include "shelf/folders/FolderColorSwatch.h"

#include "shelf/folders/FolderEditorDraft.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/FolderColor.h"
#include "ui/look/SystemColors.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>

namespace vorlen {

namespace {

// A 28-unit frame at 0 with a side of 16 gives a square from 6 to 22.
QRectF centred(const QRectF& frame, double side)
{
    QRectF rect(0, 0, side, side);
    rect.moveCenter(frame.center());
    return rect;
}

void paintRing(QPainter& painter, const QRectF& frame, double opacity, ColorScheme scheme)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(SystemColors::color(SystemColor::label, scheme), opacity), 1.5));
    // The line covers radii 11.75 to 13.25, clear of the disc's edge at 8 and inside the click
    // circle's 14.
    painter.drawEllipse(centred(frame, 25));
}

} // namespace

void FolderColorSwatch::paintPreset(QPainter& painter, const QRectF& frame, ClipFolderColor color, bool isSelected,
    double glowOpacity, double ringOpacity, ColorScheme scheme)
{
    painter.save();
    const QColor fill = folderColor(color, scheme);
    const QRectF disc = centred(frame, 16);
    if (isSelected)
        BlurEffects::drawRoundedShadow(painter, disc, 8, withOpacity(fill, glowOpacity), 4, QPointF());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    if (isSelected)
        paintRing(painter, frame, ringOpacity, scheme);
    painter.restore();
}

void FolderColorSwatch::paintCustom(QPainter& painter, const QRectF& frame, const std::optional<QColor>& glow,
    bool isSelected, ColorScheme scheme)
{
    painter.save();
    const QRectF disc = centred(frame, 16);
    if (isSelected)
        BlurEffects::drawRoundedShadow(painter, disc, 8, withOpacity(glow.value_or(Qt::black), 0.28), 4, QPointF());
    // Qt's conical gradient turns counter-clockwise from its angle; the
    // stops are listed backwards so the colours run clockwise from 0.
    const QList<SystemColor> hues { SystemColor::red, SystemColor::orange, SystemColor::yellow, SystemColor::green,
        SystemColor::cyan, SystemColor::blue, SystemColor::purple, SystemColor::pink, SystemColor::red };
    QConicalGradient rainbow(disc.center(), 0);
    // Red stands at both ends so the circle closes without a seam. Of nine hues, yellow (i = 2)
    // lands at 1 - 2/8 = 0.75.
    for (qsizetype i = 0; i < hues.size(); ++i)
        rainbow.setColorAt(1.0 - double(i) / double(hues.size() - 1), SystemColors::color(hues[i], scheme));
    painter.setPen(Qt::NoPen);
    painter.setBrush(rainbow);
    painter.drawEllipse(disc);
    if (isSelected)
        paintRing(painter, frame, 0.7, scheme);
    painter.restore();
}

bool FolderColorSwatch::hits(const QRectF& frame, QPointF point)
{
    QPainterPath circle;
    circle.addEllipse(centred(frame, side));
    return circle.contains(point);
}

QString FolderColorSwatch::toolTipAt(QPointF point, const std::function<QRectF(qsizetype)>& frameOf)
{
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    // Runs one step past the palette, so frameOf must also answer for the custom swatch's index.
    for (qsizetype i = 0; i <= palette.size(); ++i)
        if (hits(frameOf(i), point))
            return i < palette.size() ? displayName(palette[i]) : QStringLiteral("Custom color");
    return {};
}

} // namespace vorlen
