#pragma once

#include "model/ClipKind.h"

namespace vorlen {

struct ClipCardPresentation;

// What a card's canvas draws, from its kind, presentation and whether a
// thumbnail has arrived. Never stored: derived on every draw.
enum class ClipCardCanvasStyle { artwork, musicArtwork, fileIcon, text, code, colorSwatch, none };

ClipCardCanvasStyle canvasStyle(ClipKind kind, const ClipCardPresentation& presentation, bool hasThumbnail);

// Text, rich-text and link clips with a text other than their own kind word.
bool hasMeaningfulText(ClipKind kind, const ClipCardPresentation& presentation);

} // namespace vorlen
