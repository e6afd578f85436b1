/*
 * Chooses what a card's canvas draws through a chain of tests in which the first match wins, so
 * moving a test changes the result for clips that satisfy several.
 */
#include "cards/ClipCardCanvasStyle.h"

#include "cards/ClipCardPresentation.h"

namespace vorlen {

ClipCardCanvasStyle canvasStyle(ClipKind kind, const ClipCardPresentation& p, bool hasThumbnail)
{
    using Style = ClipCardCanvasStyle;
    // Not even a colour of it is known: a swatch would show one it does not hold.
    if (p.isSealedWithAnotherKey)
        return Style::none;
    if (p.isFigmaObjectPlaceholder)
        return hasThumbnail ? Style::artwork : Style::none;
    if (kind == ClipKind::color)
        return Style::colorSwatch;
    if (p.musicService)
        return hasThumbnail ? Style::musicArtwork : Style::none;
    // These kinds end here with or without a thumbnail, so a link's text is not drawn on the
    // canvas.
    if (kind == ClipKind::link || kind == ClipKind::image || kind == ClipKind::screenshot)
        return hasThumbnail ? Style::artwork : Style::none;
    if (kind == ClipKind::file) {
        if (!hasThumbnail)
            return Style::none;
        return p.hasCachedPreviewImage ? Style::artwork : Style::fileIcon;
    }
    if (p.isCodePreview)
        return Style::code;
    if (hasThumbnail)
        return Style::artwork;
    if (hasMeaningfulText(kind, p) || p.isPathPreview)
        return Style::text;
    return Style::none;
}

bool hasMeaningfulText(ClipKind kind, const ClipCardPresentation& p)
{
    if (kind != ClipKind::text && kind != ClipKind::richText && kind != ClipKind::link)
        return false;
    // A preview that merely repeats the kind's own word tells the reader nothing, so it counts as
    // no text.
    return !p.previewText.isEmpty() && p.previewText != kindWord(kind);
}

} // namespace vorlen
