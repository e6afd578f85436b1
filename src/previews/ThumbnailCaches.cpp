/*
 * Trims and empties the thumbnail caches, which are keyed by clip id except for the source icons,
 * keyed by source. The routine trims cut to the full limits, while `purge` and `relieve` use the
 * reduced ones. `purge` also lowers the image cache's own limits, which then hold for later
 * inserts until `restoreImageLimits` is called.
 */
#include "previews/ThumbnailCaches.h"

namespace vorlen {

void ThumbnailCaches::invalidate(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    for (const QUuid& id : ids) {
        imageCache.remove(id);
        missingImageIDs.remove(id);
        pendingLinkPreviewIDs.remove(id);
        pendingMusicMetadataIDs.remove(id);
        linkPreviewRetryAfterByID.remove(id);
        textPreviewCache.remove(id);
        missingTextPreviewIDs.remove(id);
        dragPayloadCache.remove(id);
        fileURLCache.remove(id);
        missingFileURLIDs.remove(id);
        pendingWarmPreviewIDs.remove(id);
    }
    // These keys name sources, not clips, so the ids cannot tell which to drop and all of them go.
    missingSourceIconKeys.clear();
}

void ThumbnailCaches::restoreImageLimits()
{
    imageCache.setLimits(ThumbnailImageMemoryCache::defaultCountLimit, ThumbnailImageMemoryCache::defaultCostLimit);
}

void ThumbnailCaches::trimRoutine()
{
    imageCache.trim(ThumbnailImageMemoryCache::defaultCountLimit, ThumbnailImageMemoryCache::defaultCostLimit);
    // A hash keeps no insertion order, so the entries that go are arbitrary, not the oldest: with
    // 300 entries and a limit of 256, 44 go.
    trimToLimit(textPreviewCache, textPreviewLimit);
    trimToLimit(dragPayloadCache, dragPayloadLimit);
    trimToLimit(fileURLCache, fileURLLimit);
    trimToLimit(linkPreviewRetryAfterByID, linkPreviewRetryLimit);
    trimToLimit(missingImageIDs, missingIDLimit);
    trimToLimit(missingTextPreviewIDs, missingIDLimit);
    trimToLimit(missingFileURLIDs, missingIDLimit);
}

void ThumbnailCaches::trimSourceIcons()
{
    trimToLimit(sourceIconCache, sourceIconLimit);
    trimToLimit(missingSourceIconKeys, missingSourceIconKeyLimit);
}

void ThumbnailCaches::purge(const QSet<QUuid>& kept)
{
    // Setting the limits evicts nothing by itself; the trim that follows does.
    imageCache.setLimits(reducedImageCount, reducedImageCost);
    imageCache.trim(reducedImageCount, reducedImageCost, kept);
    trimToLimit(textPreviewCache, reducedTextPreviewLimit, kept);
    trimToLimit(fileURLCache, reducedFileURLLimit, kept);
    // Keyed by source, so `kept` cannot protect anything here.
    trimToLimit(sourceIconCache, reducedSourceIconLimit);
    trimToLimit(linkPreviewRetryAfterByID, linkPreviewRetryLimit);
    trimToLimit(missingImageIDs, reducedMissingIDLimit);
    trimToLimit(missingTextPreviewIDs, reducedMissingIDLimit);
    trimToLimit(missingFileURLIDs, reducedMissingIDLimit);
    trimToLimit(missingSourceIconKeys, reducedMissingSourceIconKeyLimit);
    dragPayloadCache.clear();
    pendingLinkPreviewIDs.clear();
    pendingMusicMetadataIDs.clear();
    pendingWarmPreviewIDs.clear();
}

void ThumbnailCaches::relieve(MemoryPressureLevel level)
{
    if (level == MemoryPressureLevel::critical) {
        imageCache.removeAll();
        dragPayloadCache.clear();
    } else {
        // The image cache's own limits stay as they are, so later inserts may fill it beyond this
        // size again.
        imageCache.trim(reducedImageCount, reducedImageCost);
    }
    trimToLimit(textPreviewCache, reducedTextPreviewLimit);
    trimToLimit(fileURLCache, reducedFileURLLimit);
    trimToLimit(sourceIconCache, reducedSourceIconLimit);
}

} // namespace vorlen
