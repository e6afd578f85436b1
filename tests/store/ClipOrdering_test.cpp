/*
 * Checks how stored sort keys become an order: how a clip or folder gets its effective key, how
 * two of them compare, and which key a dropped or moved clip receives. Clips run from the greatest
 * key down, folders from the smallest up. The cases build clips in memory with clip() and call
 * ClipOrdering directly, passing in the current date where one is needed.
 */
#include "model/ClipItem.h"
#include "model/SyncedCategoryItem.h"
#include "store/order/ClipOrdering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlen {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

ClipItemPtr clip(const char* id, double sortKey, double created = 100, const QString& folder = QStringLiteral("history"))
{
    ClipItemPtr item = ClipItem::make();
    // Pads the id with zeros to twelve digits, so "1" ends in 000000000001. It must be
    // hexadecimal, since fromString gives a null id for other text and clips would then share it.
    item->setId(QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(QLatin1String(id), 12, QLatin1Char('0'))));
    item->setSortKey(sortKey);
    item->setCreatedAt(Date { created });
    item->setCategoryRaw(folder);
    return item;
}

TEST(ClipOrdering, NaNKeysAndDatesCountAsZeroSoTheOrderStaysStrict)
{
    EXPECT_EQ(ClipOrdering::effectiveSortKey(*clip("1", nan, 42)), 42);
    EXPECT_EQ(ClipOrdering::effectiveSortKey(*clip("1", nan, nan)), 0);

    // Enough clips that the sort's own steps would run past a comparison
    // that is not a strict order.
    ClipItemList clips;
    for (int i = 0; i < 64; ++i) {
        // Every third key and every fifth date is NaN, so i = 0, 15, 30, 45 and 60 have neither.
        // Others coincide: i = 1 and 29 both get key 1 and date 1, leaving the id to decide.
        const double key = i % 3 == 0 ? nan : double(i % 7);
        const double created = i % 5 == 0 ? nan : double(i % 4);
        clips.append(clip(QString::number(i + 1).toLatin1().constData(), key, created));
    }
    for (const ClipItemPtr& a : clips) {
        EXPECT_FALSE(ClipOrdering::clipOrder(*a, *a));
        for (const ClipItemPtr& b : clips) {
            if (a != b)
                EXPECT_NE(ClipOrdering::clipOrder(*a, *b), ClipOrdering::clipOrder(*b, *a));
        }
    }
    ClipItemList sorted = clips;
    ClipOrdering::sortClips(sorted);
    for (qsizetype i = 1; i < sorted.size(); ++i)
        EXPECT_TRUE(ClipOrdering::clipOrder(*sorted[i - 1], *sorted[i])) << i;

    SyncedCategoryItem damaged;
    damaged.setSortKey(nan);
    damaged.setSortOrder(3);
    SyncedCategoryItem second;
    second.setSortKey(2048);
    EXPECT_EQ(ClipOrdering::effectiveFolderSortKey(damaged), 3);
    // Folders sort upward, the reverse of clips: 3, taken from the sort order in place of the NaN
    // key, comes before 2048.
    EXPECT_TRUE(ClipOrdering::folderOrder(damaged, second));
    EXPECT_FALSE(ClipOrdering::folderOrder(second, damaged));
}

struct DropCase {
    const char* name;
    const char* target;
    FolderDropPlacement placement;
    double expected;
};

class ClipOrderingDrop : public ::testing::TestWithParam<DropCase> { };

TEST_P(ClipOrderingDrop, PlacesTheClipHalfwayOrOneBeyondItsNeighbour)
{
    // The folder holds keys 20, 10 and 5; the moving clip and another folder's clip are left out.
    const ClipItemList clips { clip("a", 20), clip("b", 10), clip("c", 5), clip("d", 30, 100, QStringLiteral("personal")),
        clip("e", 12) };
    const ClipItemPtr moving = clips[4];
    const auto target = std::find_if(clips.cbegin(), clips.cend(),
        [&](const ClipItemPtr& item) { return item->id().toString(QUuid::WithoutBraces).endsWith(QLatin1String(GetParam().target)); });
    ASSERT_NE(target, clips.cend());
    // (20 + 10) / 2 = 15 holds only if the moving key 12 is skipped; counting it would give 16
    // after the first or 11 before the second. Likewise 30 from the other folder would raise the
    // top from 21 to 31.
    EXPECT_EQ(ClipOrdering::sortKeyForDrop(clips, QStringLiteral("history"), **target, GetParam().placement, *moving, Date { 1000 }),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipOrderingDrop,
    ::testing::Values(DropCase { "AfterTheLast", "c", FolderDropPlacement::after, 4 },
        DropCase { "BeforeTheFirst", "a", FolderDropPlacement::before, 21 },
        DropCase { "AfterTheFirst", "a", FolderDropPlacement::after, 15 },
        DropCase { "BeforeTheSecond", "b", FolderDropPlacement::before, 15 },
        // Onto itself or onto another folder's clip: the top of the folder.
        DropCase { "OntoItself", "e", FolderDropPlacement::before, 21 },
        DropCase { "OntoAnotherFolder", "d", FolderDropPlacement::after, 21 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipOrdering, TopAndBottomKeysOfAFolder)
{
    const ClipItemList clips { clip("a", 1000), clip("b", 10), clip("c", 7, 100, QStringLiteral("personal")) };
    EXPECT_EQ(ClipOrdering::nextSortKey(clips, QStringLiteral("history"), Date { 5 }), 1001);
    // An empty folder has no top key, so the passed date stands in: 5 + 1 = 6.
    EXPECT_EQ(ClipOrdering::nextSortKey(clips, QStringLiteral("empty"), Date { 5 }), 6);
    EXPECT_EQ(ClipOrdering::bottomSortKey(clips, QStringLiteral("history"), *clips[0]), 9);
    // With the placed clip left out the folder is empty, so the clip keeps its own key 7 instead
    // of getting 7 - 1 = 6.
    EXPECT_EQ(ClipOrdering::bottomSortKey(clips, QStringLiteral("personal"), *clips[2]), 7);
}

} // namespace
} // namespace vorlen
