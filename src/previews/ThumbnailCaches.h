#pragma once

#include "capture/ClipDragPayload.h"
#include "platform/Date.h"
#include "platform/MemoryPressureSource.h"
#include "previews/ThumbnailImageMemoryCache.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace vorlen {

// A clip's text preview, and how many characters the whole text has: the
// preview stops at a limit.
struct TextPreview {
    QString text;
    qsizetype characterCount = 0;
};

// When a failed link preview may be tried again, and how many attempts failed.
struct LinkPreviewRetry {
    Date date;
    int failures = 0;
};

// Everything the thumbnail service remembers per clip (and per source, for
// icons), with the limits that keep it bounded in three regimes: routine
// (every prewarm, and every addition), a purge after the shelf hides, and the
// system's memory pressure. Used on the main thread only.
struct ThumbnailCaches {
    // Routine limits.
    static constexpr int textPreviewLimit = 256;
    static constexpr int fileURLLimit = 256;
    static constexpr int dragPayloadLimit = 32;
    static constexpr int sourceIconLimit = 128;
    static constexpr int linkPreviewRetryLimit = 128;
    static constexpr int missingIDLimit = 256;
    static constexpr int missingSourceIconKeyLimit = 128;
    // The reduced limits of a purge and of memory pressure.
    static constexpr int reducedImageCount = 24;
    static constexpr qint64 reducedImageCost = 24LL * 1024 * 1024;
    static constexpr int reducedTextPreviewLimit = 160;
    static constexpr int reducedFileURLLimit = 160;
    static constexpr int reducedSourceIconLimit = 96;
    static constexpr int reducedMissingIDLimit = 160;
    static constexpr int reducedMissingSourceIconKeyLimit = 96;

    ThumbnailImageMemoryCache imageCache;
    QSet<QUuid> missingImageIDs;
    QSet<QUuid> pendingLinkPreviewIDs;
    QSet<QUuid> pendingMusicMetadataIDs;
    QHash<QUuid, LinkPreviewRetry> linkPreviewRetryAfterByID;
    QHash<QUuid, TextPreview> textPreviewCache;
    QSet<QUuid> missingTextPreviewIDs;
    QHash<QUuid, ClipDragPayload> dragPayloadCache;
    QHash<QUuid, QUrl> fileURLCache;
    QSet<QUuid> missingFileURLIDs;
    QHash<QString, QImage> sourceIconCache;
    QSet<QString> missingSourceIconKeys;
    QSet<QUuid> pendingWarmPreviewIDs;

    // Forgets everything cached or pending for the ids (source icons, shared
    // by source, stay); the missing source-icon keys are forgotten too.
    void invalidate(const QSet<QUuid>& ids);
    // Image limits back to 96 images and 96 MiB.
    void restoreImageLimits();
    // Every cache and record cut to its routine limit (the source icons apart).
    void trimRoutine();
    void trimSourceIcons();
    // Down to the reduced limits, sparing `kept` where the rules allow; the
    // drag payloads and pending marks are dropped.
    void purge(const QSet<QUuid>& kept);
    // A warning trims the images to the reduced limits; critical drops them
    // and the drag payloads. Either cuts the text previews, file URLs and icons.
    void relieve(MemoryPressureLevel level);
};

// Removes the first (count - limit) entries in the container's own order.
template <class Container>
void trimToLimit(Container& container, qsizetype limit)
{
    auto it = container.begin();
    while (container.size() > limit && it != container.end())
        it = container.erase(it);
}

// As trimToLimit, removing unprotected entries first and protected ones only
// when the unprotected were not enough.
template <class Map>
void trimToLimit(Map& map, qsizetype limit, const QSet<QUuid>& protectedIDs)
{
    for (auto it = map.begin(); map.size() > limit && it != map.end();)
        it = protectedIDs.contains(it.key()) ? std::next(it) : map.erase(it);
    trimToLimit(map, limit);
}

} // namespace vorlen
