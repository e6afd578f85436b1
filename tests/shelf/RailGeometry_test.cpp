#include "shelf/rail/ClipRailGeometryCache.h"

#include "model/ClipItem.h"
#include "shelf/rail/RailScrollRequest.h"
#include "shelf/rail/RailSpring.h"

#include <gtest/gtest.h>

#include <random>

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

// The index is edited in place for the changes a shown rail meets (clips at
// the head, the oldest leaving the tail, one taken out) and rebuilt for any
// other: after each, every id answers its position and a gone one none.
// The rail hands over its clip list, which the cache reads ids from in place;
// a list of ids behaves the same.
class RailGeometryEdits : public ::testing::TestWithParam<bool> { };

TEST_P(RailGeometryEdits, EveryEditOfTheListLeavesEachIdAtItsPosition)
{
    const bool asClips = GetParam();
    QHash<QUuid, ClipItemPtr> clipOf;
    const auto newId = [&] {
        if (!asClips)
            return QUuid::createUuid();
        auto clip = std::make_shared<ClipItem>();
        clipOf.insert(clip->id(), clip);
        return clip->id();
    };
    ClipRailGeometryCache cache;
    const auto rebuild = [&](const QList<QUuid>& list) {
        if (!asClips)
            return cache.rebuild(list);
        ClipItemList clips;
        for (const QUuid& id : list)
            clips.append(clipOf.value(id));
        return cache.rebuild(clips);
    };
    std::mt19937 random(43);
    QList<QUuid> ids;
    for (int i = 0; i < 30; ++i)
        ids.append(newId());
    rebuild(ids);
    QList<QUuid> gone;
    for (int step = 0; step < 400; ++step) {
        const auto pick = [&](qsizetype bound) { return qsizetype(random() % quint64(std::max<qsizetype>(bound, 1))); };
        QList<QUuid> next = ids;
        switch (random() % 5) {
        case 0: // copies at the head, sometimes with the oldest trimmed
            for (qsizetype n = 1 + pick(3); n > 0; --n)
                next.prepend(newId());
            if (random() % 2 && next.size() > 2)
                next.resize(next.size() - 1 - pick(2));
            break;
        case 1: // one taken out anywhere, the head and the tail included
            if (!next.isEmpty())
                next.removeAt(pick(next.size()));
            break;
        case 2: // a clip moved to the front (a paste of an older one)
            if (next.size() > 1)
                next.move(pick(next.size()), 0);
            break;
        case 3: // another list altogether, now and then
            if (random() % 8 == 0) {
                next.clear();
                for (qsizetype n = pick(6); n > 0; --n)
                    next.append(newId());
            }
            break;
        default: // an empty list, or one clip on an empty rail
            if (random() % 16 == 0)
                next = next.isEmpty() ? QList<QUuid> { newId() } : QList<QUuid> {};
            break;
        }
        for (const QUuid& id : ids)
            if (!next.contains(id))
                gone.append(id);
        rebuild(next);
        ids = next;
        for (qsizetype i = 0; i < ids.size(); ++i)
            ASSERT_EQ(cache.index(ids.at(i)), i) << "step " << step;
        for (const QUuid& id : gone.mid(std::max<qsizetype>(0, gone.size() - 8)))
            if (!ids.contains(id))
                ASSERT_FALSE(cache.index(id)) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(IdsOrClips, RailGeometryEdits, ::testing::Bool());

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

} // namespace
} // namespace vorlen::test
