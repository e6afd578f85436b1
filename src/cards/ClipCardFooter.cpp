/*
 * Decides what a card's footer says and how the band behind it is drawn, from a clip's ready-made
 * presentation, its thumbnail and the colour scheme. Neither answer is kept here, and both hold
 * only for the thumbnail passed in: its presence can change the wording and the canvas style, and
 * its tone can change the scrim. The content constructor cleans both lines, so the branches of
 * footerContent hand over their text as it comes.
 */
#include "cards/ClipCardFooter.h"

#include "capture/ClipPresentation.h"
#include "cards/ArtworkTone.h"
#include "cards/ClipCardCanvasStyle.h"
#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"

namespace vorlen {

ClipCardFooterContent::ClipCardFooterContent(const std::optional<QString>& detailText, const QString& metricsText)
    : metrics(trimmedText(metricsText))
{
    // White space alone leaves detail unset, so a set detail has something to draw; metrics has no
    // such guard and may be empty.
    if (detailText) {
        const QString trimmed = trimmedText(*detailText);
        if (!trimmed.isEmpty())
            detail = trimmed;
    }
}

ClipCardFooterContent footerContent(const ClipCardTexts& texts, const QImage& thumbnail)
{
    const ClipCardPresentation& p = texts.presentation();
    // Tested before the kind, so a sealed clip of any kind gets this line and none of its own
    // text.
    if (p.isSealedWithAnotherKey)
        return { std::nullopt, QStringLiteral("Restore or import its key to open it") };
    const bool hasThumbnail = !thumbnail.isNull();
    const auto media = [&] { return ClipCardFooterContent(texts.mediaFooterDetail(), p.mediaDetailLabel.value_or(p.byteCountLabel)); };
    // musicService is set only for link clips, so this must precede the link case, which would
    // otherwise answer with the host.
    if (p.musicService) {
        const std::optional<QString> subtitle = texts.distinctSubtitle();
        return { subtitle ? texts.distinctFooterDetail(*subtitle) : std::nullopt, p.musicService->displayName() };
    }
    switch (texts.clip().kind()) {
    case ClipKind::link:
        return { texts.linkFooterDetail(), p.linkHost };
    case ClipKind::image:
    case ClipKind::screenshot:
        return media();
    case ClipKind::file:
        return { texts.distinctFooterDetail(p.fileDisplayName), p.filePreviewDetail };
    case ClipKind::color: {
        // A notation found in the text is shown as written; the hex form steps in only when
        // colorLabel is unset.
        std::optional<QString> detail = p.colorLabel;
        if (!detail && p.previewColor)
            detail = hexString(*p.previewColor);
        return { detail, p.colorFormatLabel };
    }
    case ClipKind::text:
    case ClipKind::richText:
    case ClipKind::unknown:
        break;
    }
    // Only text, rich text and unknown clips get here. Tested before the thumbnail, because a
    // design object that has one would otherwise be labelled with its pixel or byte size.
    if (p.isFigmaObjectPlaceholder)
        return { std::nullopt, hasThumbnail ? QStringLiteral("Design object") : QStringLiteral("Preview unavailable") };
    if (hasThumbnail)
        return media();
    return { std::nullopt, texts.footerMetrics() };
}

ClipCardFooterTreatment footerTreatment(const ClipCardTexts& texts, const QImage& thumbnail, ColorScheme scheme)
{
    const ClipCardPresentation& p = texts.presentation();
    switch (canvasStyle(texts.clip().kind(), p, !thumbnail.isNull())) {
    case ClipCardCanvasStyle::artwork: {
        const ArtworkTone tone = thumbnail.isNull() ? ArtworkTone::unknown : ArtworkToneCache::tone(thumbnail, texts.clip());
        if (tone == ArtworkTone::dark)
            return ClipCardFooterTreatment::scrim(false);
        if (tone == ArtworkTone::light)
            return ClipCardFooterTreatment::scrim(true);
        // Without a thumbnail, or with a tone that is neither dark nor light, the scheme decides.
        return ClipCardFooterTreatment::scrim(scheme == ColorScheme::dark);
    }
    case ClipCardCanvasStyle::musicArtwork:
        return ClipCardFooterTreatment::scrim(true);
    case ClipCardCanvasStyle::colorSwatch:
        return ClipCardFooterTreatment::scrim(!colorSwatchIsLight(p.previewColor, scheme));
    case ClipCardCanvasStyle::fileIcon:
    case ClipCardCanvasStyle::text:
    case ClipCardCanvasStyle::code:
    case ClipCardCanvasStyle::none:
        break;
    }
    return ClipCardFooterTreatment::solid();
}

bool colorSwatchIsLight(const std::optional<QColor>& color, ColorScheme scheme)
{
    // An invalid QColor has zero channels and would pass for black, so it is treated like a
    // missing one.
    if (!color || !color->isValid())
        return scheme == ColorScheme::dark;
    const QColor rgb = color->toRgb();
    // The weights add up to 1: pure green gives 0.7152 and is light, pure red gives 0.2126 and is
    // dark.
    const double luma = 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
    return luma > 0.56;
}

} // namespace vorlen
