/*
 * Builds a card's inputs around a clip and decides whether two sets of inputs would show the same
 * card, comparing the clip, pictures and presentation by identity and the remaining fields by
 * value.
 */
#include "cards/CardInputs.h"

#include "cards/ClipCardPresentation.h"
#include "model/ClipItem.h"

namespace vorlen {

namespace {

// The same picture object: QImage copies share their data and its key; an
// equal-looking picture decoded again does not.
bool sameImage(const QImage& a, const QImage& b)
{
    // Two missing pictures are equal; a missing and a present one differ.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.cacheKey() == b.cacheKey();
}

bool samePresentation(const std::shared_ptr<const ClipCardPresentation>& a,
    const std::shared_ptr<const ClipCardPresentation>& b)
{
    // The identity is read through both pointers, so null is settled first: two absent
    // presentations are equal.
    if (!a || !b)
        return !a == !b;
    return a->identity == b->identity;
}

} // namespace

CardInputs CardInputs::forClip(std::shared_ptr<ClipItem> clip)
{
    CardInputs inputs;
    // Read before the move below, which leaves `clip` null and would turn the revision into 0.
    inputs.clipRevision = clip ? clip->revision() : 0;
    inputs.clip = std::move(clip);
    return inputs;
}

bool operator==(const CardInputs& a, const CardInputs& b)
{
    // A new field in CardInputs needs a line here, or a change to it alone leaves the card as it
    // was.
    return a.clip == b.clip
        && a.clipRevision == b.clipRevision
        && a.isSelected == b.isSelected
        && sameImage(a.thumbnail, b.thumbnail)
        && a.previewState == b.previewState
        && a.fileURL == b.fileURL
        && sameImage(a.sourceIconImage, b.sourceIconImage)
        && a.isDragging == b.isDragging
        && a.categories == b.categories
        && a.contextSubtitle == b.contextSubtitle
        && a.isAwaitingContent == b.isAwaitingContent
        && samePresentation(a.presentation, b.presentation)
        && a.fullTextPreview == b.fullTextPreview
        && a.allowsTitleEditing == b.allowsTitleEditing
        && a.isTitleEditing == b.isTitleEditing
        && a.areIntelligenceActionsEnabled == b.areIntelligenceActionsEnabled
        && a.isGeneratingIntelligence == b.isGeneratingIntelligence
        && a.isPreviewingAtBuild == b.isPreviewingAtBuild
        && a.intelligenceResultIDAtBuild == b.intelligenceResultIDAtBuild;
}

} // namespace vorlen
