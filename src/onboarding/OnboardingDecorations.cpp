/*
 * Paints the decorative pieces of onboarding straight onto a caller's painter, in design units,
 * with opacities chosen for the dark or light scheme. The larger pieces are layered back to front,
 * so the order of the draw calls decides what covers what. The card and badge functions are the
 * shared base: both benefit tiles draw the card first, then the badge, then their words. Apart
 * from the backdrop's mark, painter state is not restored, so a caller sets its own pen and brush
 * before drawing on.
 */
#include "onboarding/OnboardingDecorations.h"

#include "onboarding/AnimatedVorlenMark.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vorlen {

namespace {

QColor unitColor(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The mark, large and blurred, made once. A blur this wide leaves no detail
// finer than a few points, so it is drawn and blurred at a quarter of a point
// per pixel and scaled up smoothly: the same look for a sixteenth of the work.
const QImage& blurredBackgroundMark()
{
    // The first paint pays for the blur and later ones reuse the image. 620 units at a quarter
    // pixel each make 155 pixels, and the blur of 22 units becomes 5.5 pixels.
    static const QImage image = [] {
        constexpr double pixelsPerPoint = 0.25;
        const QImage still = AnimatedVorlenMark::stillImage(QSizeF(620, 620), pixelsPerPoint);
        int reach = 0;
        QImage blurred = BlurEffects::blurred(still, 22 * pixelsPerPoint, true, &reach);
        // With the ratio set, deviceIndependentSize() divides the pixels by 0.25 and so gives
        // design units again, which paint() relies on to size the mark.
        blurred.setDevicePixelRatio(pixelsPerPoint);
        return blurred;
    }();
    return image;
}

} // namespace

QColor TamrixOnboardingBackground::veil(ColorScheme scheme)
{
    return withOpacity(SystemColors::color(SystemColor::ultraThinMaterial, scheme), isDark(scheme) ? 0.54 : 0.78);
}

void TamrixOnboardingBackground::paint(QPainter& painter, const QRectF& rect, ColorScheme scheme)
{
    const bool dark = isDark(scheme);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, dark ? unitColor(0.09, 0.09, 0.15) : unitColor(0.965, 0.982, 1.0));
    gradient.setColorAt(0.5, dark ? unitColor(0.15, 0.10, 0.22) : unitColor(0.975, 0.972, 1.0));
    gradient.setColorAt(1, dark ? unitColor(0.07, 0.12, 0.23) : unitColor(0.988, 0.986, 0.972));
    painter.fillRect(rect, gradient);

    const QImage& mark = blurredBackgroundMark();
    const QSizeF markSize = mark.deviceIndependentSize();
    QRectF target(QPointF(0, 0), markSize);
    // The centre lies 250 to the right of the window's centre and 80 below it, so the mark may run
    // past the edges of the rectangle.
    target.moveCenter(rect.center() + QPointF(250, 80));
    // The low opacity must end with the mark: the veil filled afterwards has its own alpha and
    // would nearly vanish if this one still applied.
    painter.save();
    painter.setOpacity(dark ? 0.11 : 0.045);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, mark);
    painter.restore();

    painter.fillRect(rect, veil(scheme));
}

// Layers from back to front: the tint's glow, two tile shadows, the gradient tile with its
// outline, the highlight, the symbol's shadow and the symbol. Moving a shadow after the tile would
// lay it over the tile's face.
void OnboardingHeroIcon::paint(QPainter& painter, QPointF topLeft, OnboardingStep step, ColorScheme scheme)
{
    const bool dark = isDark(scheme);
    const OnboardingStepLook& look = lookOf(step);
    const QRectF tile(topLeft, QSizeF(side, side));

    // A radius of 46 makes this 92 wide square a circle. It sits 6 inside the 104 wide tile on
    // each side, so what shows around the tile is its blur.
    QRectF glow(0, 0, 92, 92);
    glow.moveCenter(tile.center());
    BlurEffects::drawRoundedShadow(painter, glow, 46, withOpacity(look.tint(), dark ? 0.34 : 0.22), 16, QPointF());

    const double radius = 30;
    BlurEffects::drawRoundedShadow(painter, tile, radius, blackAt(dark ? 0.22 : 0.08), 16, QPointF(0, 10));
    BlurEffects::drawRoundedShadow(painter, tile, radius, withOpacity(look.tint(), dark ? 0.38 : 0.22), 22,
        QPointF(0, 12));
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, look.tintGradient.first);
    fill.setColorAt(1, look.tintGradient.second);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, radius, radius);
    // Without clearing the brush the outline would fill the tile a second time. The half-unit
    // inset keeps the whole stroke of the 1 wide pen inside the tile.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteAt(dark ? 0.18 : 0.46), 1));
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    // The highlight at the top-left corner, softly blurred.
    const QRectF highlight(tile.topLeft() + QPointF(10, 8), QSizeF(34, 34));
    BlurEffects::drawRoundedShadow(painter, highlight, 17, whiteAt(dark ? 0.16 : 0.32), 10, QPointF());

    const double pointSize = 44;
    const double glyph = SymbolIcons::glyphSide(pointSize);
    QRectF symbolFrame(0, 0, glyph, glyph);
    symbolFrame.moveCenter(tile.center());
    // The symbol is rendered in device pixels, so it stays sharp on dense screens: at a scale of 2
    // its image has twice as many pixels per side as the frame has units.
    const double deviceScale = BlurEffects::deviceScale(painter);
    const QImage symbol = SymbolIcons::image(look.symbolName, int(std::lround(glyph * deviceScale)), Qt::white);
    // The shadow's drop of 2 comes from the moved frame, so the offset argument stays zero.
    BlurEffects::drawImageShadow(painter, symbolFrame.translated(0, 2), symbol, blackAt(dark ? 0.22 : 0.08), 4,
        QPointF());
    // White fading a little towards the bottom.
    QImage shaded = symbol.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // DestinationIn keeps the symbol's colour and multiplies its alpha by the gradient's: the
        // top stays as it was, the bottom keeps 84 percent. The block ends this painter before the
        // image is drawn.
        QPainter fade(&shaded);
        fade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient alpha(0, 0, 0, shaded.height());
        alpha.setColorAt(0, whiteAt(1));
        alpha.setColorAt(1, whiteAt(0.84));
        fade.fillRect(shaded.rect(), alpha);
    }
    painter.drawImage(symbolFrame, shaded);
}

// The shadow has to come first because the card is translucent and is laid over it. Pen and brush
// stay set afterwards.
void paintOnboardingCard(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool withShadow)
{
    const bool dark = isDark(scheme);
    const double radius = 12;
    if (withShadow)
        BlurEffects::drawRoundedShadow(painter, rect, radius, blackAt(dark ? 0.12 : 0.025), 10, QPointF(0, 5));
    painter.setPen(QPen(whiteAt(dark ? 0.14 : 0.42), 1));
    painter.setBrush(whiteAt(dark ? 0.06 : 0.32));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The symbol takes the full tint and only the square is thinned. The scheme is not read here;
// callers fit the opacity to it, for example 0.20 in dark and 0.14 in light for the benefits.
void paintOnboardingBadge(QPainter& painter, const QRectF& frame, const QString& symbolName, double pointSize,
    const QColor& tint, double fillOpacity, ColorScheme)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tint, fillOpacity));
    painter.drawRoundedRect(frame, 8, 8);
    SymbolIcons::paint(painter, frame, symbolName, pointSize, tint);
}

// The inset of 12 leaves 130 by 94 for the content. The badge takes 30 and a gap of 9 follows, so
// the title's line starts 51 below the card's top. The detail gets the height that remains, for
// two lines at most.
void OnboardingBenefit::paint(QPainter& painter, QPointF topLeft, ColorScheme scheme) const
{
    const bool dark = isDark(scheme);
    const QRectF card(topLeft, QSizeF(width, height));
    paintOnboardingCard(painter, card, scheme, true);
    const QRectF content = card.adjusted(12, 12, -12, -12);
    const QRectF badge(content.topLeft(), QSizeF(30, 30));
    paintOnboardingBadge(painter, badge, symbolName, 17, tint, dark ? 0.20 : 0.14, scheme);
    const SystemFont titleFont(14, FontWeight::bold);
    const SystemFont detailFont(11.5, FontWeight::medium);
    double y = badge.bottom() + 9;
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    // draw() is given the baseline, not the top of the line, hence the added ascent.
    titleFont.draw(painter, QPointF(content.left(), y + titleFont.ascent()), title);
    y += titleFont.lineHeight() + 3;
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    detailFont.drawWrapped(painter, QRectF(content.left(), y, content.width(), content.bottom() - y), detail, 2);
}

void OnboardingCompactBenefit::paint(QPainter& painter, QPointF topLeft, ColorScheme scheme) const
{
    const bool dark = isDark(scheme);
    const QRectF card(topLeft, QSizeF(width, height));
    paintOnboardingCard(painter, card, scheme, true);
    const QRectF badge(card.left() + 11, card.center().y() - 14, 28, 28);
    paintOnboardingBadge(painter, badge, symbolName, 14, tint, dark ? 0.20 : 0.14, scheme);
    const SystemFont titleFont(12.5, FontWeight::bold);
    const SystemFont detailFont(10.5, FontWeight::medium);
    // The text starts at 11 + 28 + 10 = 49 from the card's left and is 154 - 11 - 49 = 94 wide.
    // Title and detail are centred together as one block.
    const double textLeft = badge.right() + 10;
    const double textWidth = card.right() - 11 - textLeft;
    const double block = titleFont.lineHeight() + 2 + detailFont.lineHeight();
    const double top = card.center().y() - block / 2;
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    titleFont.drawLine(painter, QRectF(textLeft, top, textWidth, titleFont.lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    detailFont.drawLine(painter, QRectF(textLeft, top + titleFont.lineHeight() + 2, textWidth, detailFont.lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, detail);
}

} // namespace vorlen
