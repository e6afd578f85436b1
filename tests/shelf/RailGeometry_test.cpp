#include "shelf/ClipCardPresentationCache.h"
#include "shelf/ClipRailGeometryCache.h"
#include "shelf/RailScrollRequest.h"
#include "shelf/RailSpring.h"

#include "model/ClipItem.h"
#include "store/ClipItemList.h"

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

TEST(RailGeometry, CardsSitAtTheFixedStrideAndARebuildWithTheSameIdsKeepsTheStoredFrames)
{
    const QList<QUuid> ids { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
    ClipRailGeometryCache cache;
    EXPECT_TRUE(cache.rebuild(ids));
    EXPECT_EQ(cache.frame(ids[0]), QRectF(20, 3, 246, 268));
    EXPECT_EQ(cache.frame(ids[1]), QRectF(286, 3, 246, 268));
    EXPECT_EQ(cache.frame(ids[2]), QRectF(552, 3, 246, 268));
    EXPECT_FALSE(cache.frame(QUuid::createUuid()));
    EXPECT_FALSE(cache.rebuild(ids));
    EXPECT_TRUE(cache.rebuild({ ids[1], ids[0], ids[2] }));
    EXPECT_EQ(cache.frame(ids[0]), QRectF(286, 3, 246, 268));
    EXPECT_EQ(cache.contentWidth(), 20 + 3 * 266 - 20 + 20);
}

TEST(RailGeometry, FramesWithinHalfAPointAreEquivalentAndOtherIdsNever)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const RailFrames base { { a, QRectF(20, 3, 246, 268) } };
    EXPECT_TRUE(railFramesAreEquivalent(base, { { a, QRectF(20.5, 3, 246, 268) } }));
    EXPECT_FALSE(railFramesAreEquivalent(base, { { a, QRectF(20.51, 3, 246, 268) } }));
    EXPECT_FALSE(railFramesAreEquivalent(base, { { a, QRectF(20, 3, 246, qQNaN()) } }));
    EXPECT_FALSE(railFramesAreEquivalent(base, { { b, QRectF(20, 3, 246, 268) } }));
    EXPECT_FALSE(railFramesAreEquivalent(base, { { a, QRectF(20, 3, 246, 268) }, { b, QRectF(286, 3, 246, 268) } }));
}

struct AnchorCase {
    const char* name;
    qsizetype index;
    RailScrollAnchor anchor;
    double viewport;
    qsizetype cards;
    double offset;
};

class RailScrollArithmetic : public ::testing::TestWithParam<AnchorCase> { };

TEST_P(RailScrollArithmetic, TheAnchorPointOfTheCardMeetsThatOfTheViewportWithinTheContent)
{
    const AnchorCase& c = GetParam();
    EXPECT_NEAR(RailScrollRequest::targetOffset(RailMetrics::frame(c.index), c.anchor, c.viewport,
                    RailMetrics::contentWidth(c.cards)),
        c.offset, 1e-9);
}

// 20 cards: content 20 + 20 * 266 - 20 + 20 = 5340 wide; a 1280 viewport scrolls at most 4060.
INSTANTIATE_TEST_SUITE_P(Anchors, RailScrollArithmetic,
    ::testing::Values(AnchorCase { "LeadingFifthKeepsTheRailsInset", 5, RailScrollAnchor::leading, 1280, 20, 5 * 266 },
        AnchorCase { "LeadingFirstIsTheRailsStart", 0, RailScrollAnchor::leading, 1280, 20, 0 },
        AnchorCase { "TrailingFifth", 5, RailScrollAnchor::trailing, 1280, 20, 20 + 5 * 266 + 246 - 1280 },
        AnchorCase { "TrailingInsetFifth", 5, RailScrollAnchor::trailingInset, 1280, 20,
            20 + 5 * 266 + 0.96 * 246 - 0.96 * 1280 },
        AnchorCase { "CenterFifth", 5, RailScrollAnchor::center, 1280, 20, 20 + 5 * 266 + 123 - 640 },
        AnchorCase { "LeadingFirstClampsAtStart", 0, RailScrollAnchor::center, 1280, 20, 0 },
        AnchorCase { "LeadingLastClampsAtEnd", 19, RailScrollAnchor::leading, 1280, 20, 4060 },
        AnchorCase { "ShortRailNeverScrolls", 1, RailScrollAnchor::leading, 1280, 3, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RailSpring, StartsAtRestSettlesOnTheTargetAndOvershootsOnlyALittle)
{
    EXPECT_EQ(RailSpring::progress(0), 0);
    double peak = 0;
    for (double t = 0; t < 1; t += 0.004)
        peak = std::max(peak, RailSpring::progress(t));
    EXPECT_LT(peak, 1.01);
    EXPECT_NEAR(RailSpring::progress(RailSpring::settleTime(2000)), 1, 0.01 / 2000);
    EXPECT_EQ(RailSpring::settleTime(0.001), 0);
}

struct PresentationCacheTest : ::testing::Test {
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
    EXPECT_EQ(cache.presentation(*c, std::nullopt, std::nullopt)->identity, first->identity);
    EXPECT_EQ(builds, 1);
}

TEST_F(PresentationCacheTest, ATextPreviewAFileURLOrANewDateRebuildsOnce)
{
    const ClipItemPtr c = clip("words");
    cache.presentation(*c, std::nullopt, std::nullopt);
    cache.presentation(*c, QString(), std::nullopt);
    cache.presentation(*c, QString(), std::nullopt);
    EXPECT_EQ(builds, 2) << "an empty text preview differs from none";
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    cache.presentation(*c, QString(), file);
    cache.presentation(*c, QString(), file);
    EXPECT_EQ(builds, 3);
    c->setUpdatedAt(Date { c->updatedAt().secondsSinceReferenceDate + 1 });
    cache.presentation(*c, QString(), file);
    EXPECT_EQ(builds, 4);
}

TEST_F(PresentationCacheTest, OverCapacityTheLeastRecentlyUsedLeavesNeverTheOneJustStored)
{
    ClipItemList clips;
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
    cache.prune({ a->id(), b->id() });
    EXPECT_EQ(cache.count(), 2);
    cache.prune({ a->id() });
    EXPECT_FALSE(cache.contains(b->id()));
    cache.prune({});
    EXPECT_EQ(cache.count(), 0);
}

} // namespace
} // namespace vorlen::test
