#pragma once

#include "cards/CardInputs.h"
#include "cards/ClipCardPresentationCache.h"
#include "store/order/ClipItemList.h"

#include <QString>

#include <optional>

namespace vorlen {

class ClipSyncControls;
class IntelligenceActing;
class ThumbnailService;
class UserPreferences;

// What only the cards' owner knows of one card: whether its own state (the
// selection, a drag, the open preview, a title edit, a search across
// folders) names this clip.
struct CardPlacement {
    bool isSelected = false;
    bool isDragging = false;
    bool isPreviewing = false;
    // The owner edits this clip's title; a clip that cannot be renamed still shows none.
    bool isTitleEditing = false;
    std::optional<QString> contextSubtitle;
    std::optional<QString> fullTextPreview;
};

// Makes a card's inputs from its clip, the owner's placement and the shared
// services, reading the thumbnail caches once; keeps the presentations it
// built, so a redraw of an unchanged clip runs no detector.
class CardInputsBuilder final {
public:
    CardInputsBuilder(ThumbnailService& thumbnails, UserPreferences& preferences, IntelligenceActing& intelligence,
        const ClipSyncControls& sync);

    CardInputs build(const ClipItemPtr& clip, const CardPlacement& placement);
    ClipCardPresentationCache& presentationCache() { return m_presentations; }

private:
    ThumbnailService& m_thumbnails;
    UserPreferences& m_preferences;
    IntelligenceActing& m_intelligence;
    const ClipSyncControls& m_sync;
    ClipCardPresentationCache m_presentations;
};

} // namespace vorlen
