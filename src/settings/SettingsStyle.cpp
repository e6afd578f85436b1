/*
 * Supplies the colours, shapes and painted badges of the settings window, and layout spacing that
 * follows the design scale. The badge painters share one build-up: shadow, gradient fill, thin
 * border, then the symbol on top. Gradients are given in unit points and mapped onto the real
 * frame, so they fit a badge of any size. The painters change the pen and brush without restoring
 * them, so callers must set their own before drawing on.
 */
#include "settings/SettingsStyle.h"

#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

namespace vorlen {

QColor settingsBlue() { return QColor(92, 112, 238); }
QColor settingsViolet() { return QColor(127, 103, 217); }
QColor settingsLavender() { return QColor(171, 134, 233); }

QColor settingsBorderColor(ColorScheme scheme)
{
    return isDark(scheme) ? whiteAt(0.1) : systemColorAt(SystemColor::label, scheme, 0.065);
}

QPainterPath settingsRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Half the shorter side makes the short ends full half circles: a 40 by 20 rectangle gets radius
// 10.
QPainterPath settingsCapsule(const QRectF& rect)
{
    const double radius = std::min(rect.width(), rect.height()) / 2;
    return settingsRoundedRect(rect, radius);
}

// The border goes on after the fill and is centred on the outline, so half of its width lies
// outside `shape`.
void paintMaterialShape(QPainter& painter, const QPainterPath& shape, const QWidget& widget, const QColor& stroke)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::color(SystemColor::ultraThinMaterial, widget));
    painter.drawPath(shape);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
}

namespace {

// A gradient across `frame` between two unit points.
QLinearGradient unitGradient(const QRectF& frame, QPointF from, QPointF to)
{
    // For a frame at (10, 20) sized 100 by 50, the unit point (0.5, 1) becomes (60, 70).
    return QLinearGradient(frame.left() + from.x() * frame.width(), frame.top() + from.y() * frame.height(),
        frame.left() + to.x() * frame.width(), frame.top() + to.y() * frame.height());
}

// The symbol's shape filled with a gradient: the symbol drawn as a mask.
void paintGradientSymbol(QPainter& painter, const QRectF& frame, const QString& symbolName, double pointSize,
    const QGradientStops& stops, QPointF from, QPointF to)
{
    const double side = SymbolIcons::glyphSide(pointSize);
    const QRectF glyph(frame.center() - QPointF(side, side) / 2, QSizeF(side, side));
    const double ratio = BlurEffects::deviceScale(painter);
    // The mask is made in device pixels so that the symbol stays sharp on scaled screens: side 15
    // at ratio 1.25 is 18.75, rounded up to 19. The lower bound of 1 avoids an empty image.
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    QImage mask = SymbolIcons::image(symbolName, pixels, Qt::white);
    QImage filled(mask.size(), QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::transparent);
    {
        // The inner scope ends this painter before `filled` is drawn below; an image should not be
        // used while a painter is still active on it.
        QPainter fill(&filled);
        QLinearGradient gradient = unitGradient(QRectF(QPointF(), QSizeF(mask.size())), from, to);
        gradient.setStops(stops);
        fill.fillRect(filled.rect(), gradient);
        // Keeps the gradient only where the mask is opaque, scaled by its alpha. The mask's white
        // never shows.
        fill.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        fill.drawImage(0, 0, mask);
    }
    painter.drawImage(glyph, filled);
}

} // namespace

void paintSettingsSymbolBadge(QPainter& painter, const QRectF& frame, const QString& symbolName, bool isActive,
    const std::optional<QColor>& accentColor, ColorScheme scheme)
{
    // All proportions come from the width, so the frame is expected to be square.
    const double size = frame.width();
    const double radius = 0.34 * size;
    const QColor tint = accentColor.value_or(settingsViolet());
    BlurEffects::drawRoundedShadow(painter, frame, radius,
        withOpacity(accentColor.value_or(settingsLavender()), byScheme(scheme, 0.12, 0.2)), 8, QPointF(0, 4));
    QLinearGradient fill = unitGradient(frame, { 0, 0 }, { 1, 1 });
    fill.setColorAt(0, whiteAt(byScheme(scheme, 0.44, 0.16)));
    fill.setColorAt(0.5, withOpacity(tint, byScheme(scheme, 0.24, 0.34)));
    fill.setColorAt(1, withOpacity(tint, byScheme(scheme, 0.13, 0.22)));
    const QPainterPath shape = settingsRoundedRect(frame, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteAt(byScheme(scheme, 0.42, 0.16)), 1));
    // Moved in by half the pen's width, so the 1-wide border lies wholly inside the frame. The
    // radius shrinks equally to keep the corners parallel: for size 28 it goes from 9.52 to 9.02.
    painter.drawPath(settingsRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    const double pointSize = 0.5 * size;
    // An accent colour wins over `isActive`; the violet gradient is left for badges with neither.
    if (accentColor)
        SymbolIcons::paint(painter, frame, symbolName, pointSize, *accentColor);
    else if (isActive)
        SymbolIcons::paint(painter, frame, symbolName, pointSize, whiteAt(0.98));
    else
        paintGradientSymbol(painter, frame, symbolName, pointSize,
            { { 0, settingsViolet() }, { 1, settingsLavender() } }, { 0.15, 0.75 }, { 0.85, 0.25 });
}

void paintIntelligenceSymbolBadge(QPainter& painter, const QRectF& frame, ColorScheme scheme)
{
    const double size = frame.width();
    const double radius = 0.34 * size;
    BlurEffects::drawRoundedShadow(painter, frame, radius,
        systemColorAt(SystemColor::pink, scheme, byScheme(scheme, 0.11, 0.16)), 8, QPointF(0, 4));
    QLinearGradient fill = unitGradient(frame, { 0, 0 }, { 1, 1 });
    fill.setColorAt(0, systemColorAt(SystemColor::label, scheme, byScheme(scheme, 0.035, 0.09)));
    fill.setColorAt(1, systemColorAt(SystemColor::label, scheme, byScheme(scheme, 0.018, 0.045)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(settingsRoundedRect(frame, radius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteAt(byScheme(scheme, 0.46, 0.13)), 1));
    painter.drawPath(settingsRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    // The stops lie at equal thirds, so the four colours share the diagonal evenly.
    paintGradientSymbol(painter, frame, QStringLiteral("apple.intelligence"), 0.58 * size,
        { { 0, QColor::fromRgbF(1.0, 0.68, 0.17) }, { 1.0 / 3, QColor::fromRgbF(1.0, 0.24, 0.45) },
            { 2.0 / 3, QColor::fromRgbF(0.78, 0.39, 1.0) }, { 1, QColor::fromRgbF(0.19, 0.72, 1.0) } },
        { 0.16, 0.08 }, { 0.86, 0.92 });
}

// Applies spacing and margins at once and again on each scale change. Sizes are unscaled design
// values: 8 at scale 1.25 gives 10, and at 1.1 gives 8.8, rounded to 9. Margins set on the layout
// beforehand are overwritten.
void setDesignSpacing(QBoxLayout& layout, QWidget& owner, double spacing, QMarginsF margins)
{
    QPointer<QBoxLayout> guarded(&layout);
    const auto apply = [guarded, &owner, spacing, margins] {
        // The layout may be deleted before its owner; the guarded pointer is then null and a later
        // scale change does nothing.
        if (!guarded)
            return;
        const double scale = DesignScale::of(owner);
        guarded->setSpacing(qRound(spacing * scale));
        guarded->setContentsMargins(qRound(margins.left() * scale), qRound(margins.top() * scale),
            qRound(margins.right() * scale), qRound(margins.bottom() * scale));
    };
    apply();
    DesignScale::onChange(owner, apply);
}

} // namespace vorlen
