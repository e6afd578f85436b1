#include "previews/ThumbnailCaches.h"

#include <QList>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

QList<QUuid> makeIDs(int count)
{
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    return ids;
}

QImage imageOfBytes(qint64 bytes)
{
    // Four bytes a pixel, one row.
    return QImage(int(bytes / 4), 1, QImage::Format_RGB32);
}

TEST(ThumbnailImageMemoryCache, InsertReplacesMovesToTheNewestEndAndRecountsTheCost)
{
    ThumbnailImageMemoryCache cache;
    const QList<QUuid> ids = makeIDs(3);
    for (const QUuid& id : ids)
        cache.insert(id, imageOfBytes(400));
    EXPECT_EQ(cache.totalCost(), 1200);

    cache.insert(ids[0], imageOfBytes(4000));
    EXPECT_EQ(cache.orderedIDs(), (QList<QUuid> { ids[1], ids[2], ids[0] }));
    EXPECT_EQ(cache.totalCost(), 4800);
    EXPECT_EQ(cache.image(ids[0])->width(), 1000);

    cache.remove(ids[1]);
    cache.remove(ids[1]);
    EXPECT_EQ(cache.totalCost(), 4400);
    EXPECT_EQ(cache.count(), 2);
    EXPECT_FALSE(cache.image(ids[1]));
    EXPECT_EQ(ThumbnailImageMemoryCache::imageMemoryCost(QImage()), 4);
    EXPECT_EQ(ThumbnailImageMemoryCache::imageMemoryCost(QImage(448, 336, QImage::Format_RGB32)), 448 * 336 * 4);
}

TEST(ThumbnailImageMemoryCache, TrimEvictsOldestFirstAndProtectionIsBestEffort)
{
    ThumbnailImageMemoryCache cache;
    const QList<QUuid> ids = makeIDs(6);
    for (const QUuid& id : ids)
        cache.insert(id, imageOfBytes(100));

    // Over the count: the oldest unprotected go first.
    cache.trim(4, 1'000'000, { ids[0], ids[1] });
    EXPECT_EQ(cache.orderedIDs(), (QList<QUuid> { ids[0], ids[1], ids[4], ids[5] }));

    // Over the bytes with everything protected: the oldest go anyway.
    cache.trim(10, 200, { ids[0], ids[1], ids[4], ids[5] });
    EXPECT_EQ(cache.orderedIDs(), (QList<QUuid> { ids[4], ids[5] }));
    EXPECT_EQ(cache.totalCost(), 200);

    // A lowered limit applies to the next insert at once.
    cache.setLimits(1, ThumbnailImageMemoryCache::defaultCostLimit);
    cache.insert(ids[0], imageOfBytes(100));
    EXPECT_EQ(cache.orderedIDs(), QList<QUuid> { ids[0] });

    cache.removeAll();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}

TEST(ThumbnailCaches, PurgeLowersTheLimitsUntilTheNextPrewarmRestoresThem)
{
    ThumbnailCaches caches;
    const QList<QUuid> ids = makeIDs(30);
    for (const QUuid& id : ids)
        caches.imageCache.insert(id, imageOfBytes(64));
    const QSet<QUuid> kept(ids.cbegin(), ids.cend());

    // Thirty kept ids with thirty images: the six oldest go although kept.
    caches.purge(kept);
    EXPECT_EQ(caches.imageCache.count(), 24);
    EXPECT_EQ(caches.imageCache.orderedIDs().first(), ids[6]);

    // Until a prewarm, each insert trims to 24.
    const QUuid newer = QUuid::createUuid();
    caches.imageCache.insert(newer, imageOfBytes(64));
    EXPECT_EQ(caches.imageCache.count(), 24);
    EXPECT_FALSE(caches.imageCache.contains(ids[6]));

    caches.restoreImageLimits();
    for (const QUuid& id : makeIDs(80))
        caches.imageCache.insert(id, imageOfBytes(64));
    EXPECT_EQ(caches.imageCache.count(), 96);
}

TEST(ThumbnailCaches, PurgeSparesKeptEntriesAndDropsWhatIsPending)
{
    ThumbnailCaches caches;
    const QList<QUuid> ids = makeIDs(200);
    for (const QUuid& id : ids) {
        caches.textPreviewCache.insert(id, { QStringLiteral("text"), 4 });
        caches.fileURLCache.insert(id, QUrl(QStringLiteral("file:///tmp/a")));
        caches.missingImageIDs.insert(id);
        caches.dragPayloadCache.insert(id, ClipDragPayload::text(QStringLiteral("t")));
        caches.pendingWarmPreviewIDs.insert(id);
        caches.pendingLinkPreviewIDs.insert(id);
        caches.sourceIconCache.insert(id.toString(), QImage(1, 1, QImage::Format_RGB32));
        caches.missingSourceIconKeys.insert(id.toString());
    }
    const QSet<QUuid> kept(ids.cbegin(), ids.cbegin() + 16);
    caches.purge(kept);
    EXPECT_EQ(caches.textPreviewCache.size(), 160);
    EXPECT_EQ(caches.fileURLCache.size(), 160);
    for (const QUuid& id : kept) {
        EXPECT_TRUE(caches.textPreviewCache.contains(id));
        EXPECT_TRUE(caches.fileURLCache.contains(id));
    }
    EXPECT_EQ(caches.missingImageIDs.size(), 160);
    EXPECT_EQ(caches.sourceIconCache.size(), 96);
    EXPECT_EQ(caches.missingSourceIconKeys.size(), 96);
    EXPECT_TRUE(caches.dragPayloadCache.isEmpty());
    EXPECT_TRUE(caches.pendingWarmPreviewIDs.isEmpty());
    EXPECT_TRUE(caches.pendingLinkPreviewIDs.isEmpty());

    // More kept entries than the limit: the unkept all go, then kept ones down to the limit.
    QHash<QUuid, QString> texts;
    for (const QUuid& id : ids)
        texts.insert(id, QString());
    const QSet<QUuid> mostlyKept(ids.cbegin(), ids.cbegin() + 180);
    trimToLimit(texts, 160, mostlyKept);
    EXPECT_EQ(texts.size(), 160);
    for (auto it = ids.cbegin() + 180; it != ids.cend(); ++it)
        EXPECT_FALSE(texts.contains(*it));
}

TEST(ThumbnailCaches, RoutineTrimCutsEveryRecordToItsLimit)
{
    ThumbnailCaches caches;
    caches.imageCache.setLimits(1000, ThumbnailImageMemoryCache::defaultCostLimit * 2);
    for (const QUuid& id : makeIDs(300)) {
        caches.imageCache.insert(id, imageOfBytes(64));
        caches.textPreviewCache.insert(id, {});
        caches.fileURLCache.insert(id, QUrl());
        caches.dragPayloadCache.insert(id, ClipDragPayload::text(QString()));
        caches.linkPreviewRetryAfterByID.insert(id, LinkPreviewRetry {});
        caches.missingImageIDs.insert(id);
        caches.missingTextPreviewIDs.insert(id);
        caches.missingFileURLIDs.insert(id);
        caches.sourceIconCache.insert(id.toString(), QImage());
        caches.missingSourceIconKeys.insert(id.toString());
    }
    caches.trimRoutine();
    caches.trimSourceIcons();
    EXPECT_EQ(caches.imageCache.count(), 96);
    EXPECT_EQ(caches.textPreviewCache.size(), 256);
    EXPECT_EQ(caches.fileURLCache.size(), 256);
    EXPECT_EQ(caches.dragPayloadCache.size(), 32);
    EXPECT_EQ(caches.linkPreviewRetryAfterByID.size(), 128);
    EXPECT_EQ(caches.missingImageIDs.size(), 256);
    EXPECT_EQ(caches.missingTextPreviewIDs.size(), 256);
    EXPECT_EQ(caches.missingFileURLIDs.size(), 256);
    EXPECT_EQ(caches.sourceIconCache.size(), 128);
    EXPECT_EQ(caches.missingSourceIconKeys.size(), 128);
}

TEST(ThumbnailCaches, MemoryPressureLevels)
{
    const auto filled = [] {
        ThumbnailCaches caches;
        // Ten images of 5 MiB in all: within the reduced limits.
        for (const QUuid& id : makeIDs(10))
            caches.imageCache.insert(id, imageOfBytes(512 * 1024));
        for (const QUuid& id : makeIDs(200)) {
            caches.textPreviewCache.insert(id, {});
            caches.fileURLCache.insert(id, QUrl());
            caches.sourceIconCache.insert(id.toString(), QImage());
            caches.dragPayloadCache.insert(id, ClipDragPayload::text(QString()));
        }
        return caches;
    };

    ThumbnailCaches warned = filled();
    warned.relieve(MemoryPressureLevel::warning);
    EXPECT_EQ(warned.imageCache.count(), 10);
    EXPECT_EQ(warned.imageCache.countLimit(), 96); // a warning trims without lowering the limits
    EXPECT_EQ(warned.textPreviewCache.size(), 160);
    EXPECT_EQ(warned.fileURLCache.size(), 160);
    EXPECT_EQ(warned.sourceIconCache.size(), 96);
    EXPECT_EQ(warned.dragPayloadCache.size(), 200);

    ThumbnailCaches critical = filled();
    critical.relieve(MemoryPressureLevel::critical);
    EXPECT_EQ(critical.imageCache.count(), 0);
    EXPECT_EQ(critical.imageCache.totalCost(), 0);
    EXPECT_TRUE(critical.dragPayloadCache.isEmpty());
    EXPECT_EQ(critical.textPreviewCache.size(), 160);

    // Thirty small images under a warning: down to 24.
    ThumbnailCaches many;
    for (const QUuid& id : makeIDs(30))
        many.imageCache.insert(id, imageOfBytes(64));
    many.relieve(MemoryPressureLevel::warning);
    EXPECT_EQ(many.imageCache.count(), 24);
}

TEST(ThumbnailCaches, InvalidationForgetsTheClipsButNotTheSharedIcons)
{
    ThumbnailCaches caches;
    const QUuid id = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    for (const QUuid& each : { id, other }) {
        caches.imageCache.insert(each, imageOfBytes(64));
        caches.textPreviewCache.insert(each, {});
        caches.missingFileURLIDs.insert(each);
        caches.pendingWarmPreviewIDs.insert(each);
        caches.linkPreviewRetryAfterByID.insert(each, LinkPreviewRetry {});
    }
    caches.sourceIconCache.insert(QStringLiteral("bundle:a"), QImage());
    caches.missingSourceIconKeys.insert(QStringLiteral("bundle:b"));

    caches.invalidate({});
    EXPECT_EQ(caches.missingSourceIconKeys.size(), 1);

    caches.invalidate({ id });
    EXPECT_FALSE(caches.imageCache.contains(id));
    EXPECT_FALSE(caches.textPreviewCache.contains(id));
    EXPECT_FALSE(caches.missingFileURLIDs.contains(id));
    EXPECT_FALSE(caches.pendingWarmPreviewIDs.contains(id));
    EXPECT_FALSE(caches.linkPreviewRetryAfterByID.contains(id));
    EXPECT_TRUE(caches.imageCache.contains(other));
    EXPECT_TRUE(caches.textPreviewCache.contains(other));
    EXPECT_TRUE(caches.missingSourceIconKeys.isEmpty());
    EXPECT_EQ(caches.sourceIconCache.size(), 1);
}

} // namespace
