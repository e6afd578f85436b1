/*
 * Gathers one card's inputs in a single pass: the clip gives its identity and revision, the
 * placement gives the owner's state, and the thumbnail, preference, sync and AI services give the
 * rest. The builder keeps references to those services, so they must outlive it. The presentation
 * cache is the one thing it owns.
 */
#include "cards/CardInputsBuilder.h"

#include "ai/IntelligenceActing.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "previews/ThumbnailService.h"
#include "store/ClipSyncControls.h"
#include "store/ICloudDriveSyncCoordinating.h"

namespace vorlen {

CardInputsBuilder::CardInputsBuilder(ThumbnailService& thumbnails, UserPreferences& preferences,
    IntelligenceActing& intelligence, const ClipSyncControls& sync)
    : m_thumbnails(thumbnails)
    , m_preferences(preferences)
    , m_intelligence(intelligence)
    , m_sync(sync)
{
}

CardInputs CardInputsBuilder::build(const ClipItemPtr& clip, const CardPlacement& placement)
{
    CardInputs inputs = CardInputs::forClip(clip);
    // `clip` must not be null here, though forClip accepts null.
    const ClipItem& c = *clip;
    const QUuid id = c.id();
    ClipDisplayData display = m_thumbnails.displayData(c);

    inputs.isSelected = placement.isSelected;
    // The two pictures are moved out of `display`; its text fields stay intact for the
    // presentation below.
    inputs.thumbnail = std::move(display.thumbnail).value_or(QImage());
    inputs.previewState = display.previewState;
    inputs.fileURL = display.fileURL;
    inputs.sourceIconImage = std::move(display.sourceIcon).value_or(QImage());
    inputs.isDragging = placement.isDragging;
    inputs.categories = m_preferences.categories();
    inputs.contextSubtitle = placement.contextSubtitle;
    const ICloudDriveSyncCoordinating* sync = m_sync.cloudSync();
    // Without a sync coordinator no clip counts as waiting.
    inputs.isAwaitingContent = sync && sync->isAwaitingContent(id);
    inputs.presentation
        = m_presentations.presentation(c, display.textPreview, display.fileURL, display.textCharacterCount);
    inputs.fullTextPreview = placement.fullTextPreview;
    inputs.allowsTitleEditing = c.categoryRaw() != ClipCategory::historyID();
    inputs.isTitleEditing = inputs.allowsTitleEditing && placement.isTitleEditing;
    inputs.areIntelligenceActionsEnabled = m_preferences.aiActionsEnabled();
    inputs.isGeneratingIntelligence = m_intelligence.intelligenceInProgressClipID() == id;
    inputs.isPreviewingAtBuild = placement.isPreviewing;
    // A result that belongs to another clip leaves the ID empty.
    if (const auto& result = m_intelligence.intelligenceResult(); result && result->sourceClipID == id)
        inputs.intelligenceResultIDAtBuild = result->id;
    return inputs;
}

} // namespace vorlen
