/*
 * Builds the picture that follows the pointer while a card is dragged. A clip and its presentation
 * are painted as three stacked bands into an offscreen image, which is then laid over a shadow in
 * the final one. With a compositor the result is slightly see-through and has a margin; without
 * one it is reduced to fully opaque or fully clear pixels. Sizes are in design units, and the
 * painters' scale turns them into device pixels.
 */
#include "cards/CardPainter.h"

#include "capture/ByteCountFormatter.h"
#include "cards/CardPainterDrawing.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vorlen {

using namespace carddrawing;

// Both dimensions must be positive for the pixel size to show, so a clip of 1920 by 1080 gives
// "1920 x 1080 px", while one with a zero height falls through to its subtitle.
QString CardPainter::dragPreviewFooterText(const ClipItem& clip)
{
    if (clip.width() > 0 && clip.height() > 0)
        return QStringLiteral("%1 x %2 px").arg(clip.width()).arg(clip.height());
    if (!clip.previewSubtitle().isEmpty())
        return clip.previewSubtitle();
    return formattedByteCount(clip.payloadByteCount());
}

QImage CardPainter::dragPreview(const CardInputs& inputs, ColorScheme scheme, double pixelRatio, bool composited)
{
    const double margin = composited ? dragPreviewMargin() : 0;
    const QSizeF body(ClipCardLayout::dragPreviewWidth, ClipCardLayout::dragPreviewHeight);
    // Rounding up keeps a fractional last row or column inside the image. At a ratio of 1.5 the
    // width is (152 + 2 * 14) * 1.5 = 270 pixels with the margin, or 228 without it.
    const QSize pixels(int(std::ceil((body.width() + 2 * margin) * pixelRatio)),
        int(std::ceil((body.height() + 2 * margin) * pixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it must be cleared before anything is blended
    // onto it. Without a clip or presentation this blank image is the result.
    image.fill(Qt::transparent);
    if (!inputs.clip || !inputs.presentation)
        return image;
    const bool dark = isDark(scheme);
    const ClipCardTexts texts(*inputs.clip, *inputs.presentation, inputs.categories);
    const QRectF rect(QPointF(margin, margin), body);
    const QColor window = system(SystemColor::windowBackground, scheme);

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(pixelRatio, pixelRatio);
    // The shadow goes straight into the final image, beneath the group and outside its opacity.
    if (composited)
        BlurEffects::drawRoundedShadow(painter, rect, ClipCardLayout::dragPreviewCornerRadius, blackAt(dark ? 0.18 : 0.10), 7, QPointF(0, 4));

    // The body is composited as one group, then laid down at 0.94.
    QImage group(pixels, QImage::Format_ARGB32_Premultiplied);
    group.fill(Qt::transparent);
    {
        QPainter g(&group);
        g.setRenderHints(painter.renderHints());
        g.scale(pixelRatio, pixelRatio);
        const QPainterPath shape = roundedPath(rect, ClipCardLayout::dragPreviewCornerRadius);
        g.setClipPath(shape);
        g.fillRect(rect, window);

        const QRectF header(rect.left(), rect.top(), rect.width(), 34);
        g.fillRect(header, headerTint(texts, scheme));
        const QRectF icon(header.left() + 10, header.top(), 34, 34);
        // The order decides which mark wins: a clip outside the history shows its kind's symbol
        // even when a source icon is at hand, and the kind symbol is also the last resort.
        if (!texts.isInHistory())
            SymbolIcons::paint(g, icon, texts.kindTitleAndSymbol().symbolName, 20, Qt::white);
        else if (inputs.clip->isFromUniversalClipboard())
            SymbolIcons::paint(g, icon.adjusted(3, 3, -3, -3), QStringLiteral("apple.logo"), Qt::white);
        else if (!inputs.sourceIconImage.isNull())
            g.drawImage(ClipCardLayout::fitted(inputs.sourceIconImage.deviceIndependentSize(), icon), inputs.sourceIconImage);
        else
            SymbolIcons::paint(g, icon, kindSymbolName(inputs.clip->kind()), 20, Qt::white);
        static const SystemFont titleFont(12.5, FontWeight::bold);
        static const SystemFont subtitleFont(9, FontWeight::medium);
        const QString subtitle = headerSubtitle(inputs, texts);
        // The text starts 10 + 34 + 10 = 54 units in and stops 10 short of the right edge, which
        // leaves 88 of the 152 units. Both lines and the 1 unit gap are centred in the header as
        // one block.
        const double x = icon.right() + 10;
        const double width = header.right() - 10 - x;
        const double top = header.center().y() - (titleFont.lineHeight() + 1 + subtitleFont.lineHeight()) / 2;
        g.setPen(Qt::white);
        titleFont.drawLine(g, QRectF(x, top, width, titleFont.lineHeight()), Qt::AlignLeft | Qt::AlignTop, texts.cardTitle());
        g.setPen(whiteAt(0.76));
        subtitleFont.drawLine(g, QRectF(x, top + titleFont.lineHeight() + 1, width, subtitleFont.lineHeight()),
            Qt::AlignLeft | Qt::AlignTop, subtitle);

        const QRectF content(rect.left(), header.bottom(), rect.width(), 64);
        if (!inputs.thumbnail.isNull()) {
            drawFilling(g, content, inputs.thumbnail);
        } else {
            g.fillRect(content, whiteAt(dark ? 0.04 : 0.08));
            SymbolIcons::paint(g, content, kindSymbolName(inputs.clip->kind()), 20, system(SystemColor::secondaryLabel, scheme));
        }

        const QRectF footer(rect.left(), content.bottom(), rect.width(), 24);
        g.fillRect(footer, window);
        static const SystemFont footerFont(10, FontWeight::semibold);
        g.setPen(system(SystemColor::secondaryLabel, scheme));
        footerFont.drawLine(g, footer.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, dragPreviewFooterText(*inputs.clip));

        // The clip must go before the border is stroked, or it would cut into the line's soft
        // outer edge. The half unit inset keeps the 1 unit pen wholly inside the body.
        g.setClipping(false);
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(withOpacity(system(SystemColor::label, scheme), dark ? 0.12 : 0.08), 1));
        g.drawPath(roundedPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), ClipCardLayout::dragPreviewCornerRadius - 0.5));
    }
    // The group is already in device pixels, so leaving the scale on would enlarge it a second
    // time.
    painter.resetTransform();
    painter.setOpacity(composited ? 0.94 : 1.0);
    painter.drawImage(QPoint(0, 0), group);
    painter.end();
    if (!composited) {
        // Every pixel either the card's or not: a soft corner pixel would be
        // drawn over white.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x];
                // Colours are stored multiplied by alpha, so they are divided back before alpha is
                // forced to 255; otherwise half-covered edge pixels would turn dark.
                line[x] = qAlpha(pixel) < 128 ? 0 : (qUnpremultiply(pixel) | 0xFF000000u);
            }
        }
    }
    // Set only after painting, because QPainter applies an image's ratio itself and would add it
    // to the explicit scale.
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

} // namespace vorlen
