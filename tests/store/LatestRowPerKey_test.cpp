/*
 * Feeds latestRowPerKey a list with repeated keys and checks both halves of its result: the row
 * kept for each key, and the rows it superseded.
 */
#include "store/LatestRowPerKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct Row {
    QString key;
    int deletedAt = 0;
    QString name;
};

QStringList names(const QList<std::shared_ptr<Row>>& rows)
{
    QStringList result;
    for (const auto& row : rows)
        result.append(row->name);
    return result;
}

TEST(LatestRowPerKey, KeepsTheNewestOfEachKeyAndTheFirstOfEquals)
{
    const QList<std::shared_ptr<Row>> rows {
        std::make_shared<Row>(Row { "a", 1, "a1" }),
        std::make_shared<Row>(Row { "b", 5, "b5" }),
        std::make_shared<Row>(Row { "a", 3, "a3" }),
        std::make_shared<Row>(Row { "a", 3, "a3 again" }),
        std::make_shared<Row>(Row { "b", 2, "b2" }),
        std::make_shared<Row>(Row { "c", 0, "c0" }),
    };
    // The comparison is strict, so a tie keeps the earlier row: "a3" replaces "a1" (3 > 1), but
    // "a3 again" does not replace "a3" (3 > 3 is false). The row that loses goes to superseded,
    // whichever came first.
    const RowsByKey<Row> result = latestRowPerKey(
        rows, [](const Row& row) { return row.key; }, [](const Row& row, const Row& kept) { return row.deletedAt > kept.deletedAt; });

    EXPECT_EQ(result.kept.size(), 3);
    EXPECT_EQ(result.kept.value("a")->name, "a3");
    EXPECT_EQ(result.kept.value("b")->name, "b5");
    EXPECT_EQ(result.kept.value("c")->name, "c0");
    EXPECT_THAT(names(result.superseded), ::testing::UnorderedElementsAre("a1", "a3 again", "b2"));
}

} // namespace
} // namespace vorlen
