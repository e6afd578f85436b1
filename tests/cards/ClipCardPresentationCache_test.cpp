/*
 * Checks when a cache of card presentations builds anew, which entry leaves when it is full and
 * what pruning keeps. The fixture hands the cache a builder that counts its runs and then makes a
 * real presentation, so the count tells a reused entry from a rebuilt one.
 */
#include "cards/ClipCardPresentationCache.h"

#include "model/ClipItem.h"
#include "store/order/ClipItemList.h"

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

struct PresentationCacheTest : ::testing::Test {
    // Declared before the cache, whose builder captures this and counts here. GoogleTest makes a
    // new fixture for each test, so the count starts at 0.
    int builds = 0;
    ClipCardPresentationCache cache { [this](const ClipItem& clip, const std::optional<QString>& text,
                                          const std::optional<QUrl>& url, std::optional<qsizetype> characters) {
        ++builds;
        return ClipCardPresentation::make(clip, text, url, characters);
    } };

    static ClipItemPtr clip(const QString& title)
    {
        auto made = ClipItem::make();
        made->setKind(ClipKind::text);
        made->setPreviewTitle(title);
        return made;
    }
};

TEST_F(PresentationCacheTest, UnchangedSignaturesReuseThePresentationWhateverElseChanged)
{
    const ClipItemPtr c = clip("words");
    const auto first = cache.presentation(*c, std::nullopt, std::nullopt);
    c->setCustomTitle(QStringLiteral("renamed"));
    c->setIsFavorite(true);
    c->setCategoryRaw(QStringLiteral("folder-work"));
    // Equal identities show that the stored presentation came back: name, favourite mark and
    // folder are not part of what the cache compares.
    EXPECT_EQ(cache.presentation(*c, std::nullopt, std::nullopt)->identity, first->identity);
    EXPECT_EQ(builds, 1);
}

TEST_F(PresentationCacheTest, ATextPreviewAFileURLOrANewDateRebuildsOnce)
{
    const ClipItemPtr c = clip("words");
    cache.presentation(*c, std::nullopt, std::nullopt);
    // Going from no preview to an empty one is the second build; the repeated call after it adds
    // none.
    cache.presentation(*c, QString(), std::nullopt);
    cache.presentation(*c, QString(), std::nullopt);
    EXPECT_EQ(builds, 2) << "an empty text preview differs from none";
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    cache.presentation(*c, QString(), file);
    cache.presentation(*c, QString(), file);
    EXPECT_EQ(builds, 3);
    // One second later is enough to count as a new date, although text and URL are unchanged.
    c->setUpdatedAt(Date { c->updatedAt().secondsSinceReferenceDate + 1 });
    cache.presentation(*c, QString(), file);
    EXPECT_EQ(builds, 4);
}

TEST_F(PresentationCacheTest, OverCapacityTheLeastRecentlyUsedLeavesNeverTheOneJustStored)
{
    ClipItemList clips;
    // Fills the cache exactly, so that nothing has left before the extra clip arrives. The list
    // keeps the clips alive for the checks below.
    for (int i = 0; i < ClipCardPresentationCache::capacity; ++i) {
        clips.append(clip(QString::number(i)));
        cache.presentation(*clips.last(), std::nullopt, std::nullopt);
    }
    // The first becomes the most recent; the second is now the oldest.
    cache.presentation(*clips.first(), std::nullopt, std::nullopt);
    const ClipItemPtr extra = clip("extra");
    cache.presentation(*extra, std::nullopt, std::nullopt);

    EXPECT_EQ(cache.count(), ClipCardPresentationCache::capacity);
    EXPECT_TRUE(cache.contains(extra->id()));
    EXPECT_TRUE(cache.contains(clips.first()->id()));
    EXPECT_FALSE(cache.contains(clips.at(1)->id()));
}

TEST_F(PresentationCacheTest, PruningKeepsOnlyTheGivenClips)
{
    const ClipItemPtr a = clip("a");
    const ClipItemPtr b = clip("b");
    cache.presentation(*a, std::nullopt, std::nullopt);
    cache.presentation(*b, std::nullopt, std::nullopt);
    // The predicate answers true for clips to keep, so this first pass removes nothing.
    cache.prune([&](const QUuid& id) { return id == a->id() || id == b->id(); });
    EXPECT_EQ(cache.count(), 2);
    cache.prune([&](const QUuid& id) { return id == a->id(); });
    EXPECT_FALSE(cache.contains(b->id()));
    cache.prune([](const QUuid&) { return false; });
    EXPECT_EQ(cache.count(), 0);
}

} // namespace
} // namespace vorlen::test
