/*
 * Checks over a table of screen sizes that fittedSize caps the design size by the available room,
 * separately for width and height.
 */
#include "ui/windows/WindowFit.h"

#include <gtest/gtest.h>

using namespace vorlen;

TEST(WindowFit, TheDesignWhereItFitsElseAsMuchAsTheScreenHolds)
{
    struct Case {
        const char* name;
        QSize available;
        QSize expected;
    };
    const QSize design(1560, 1360);
    // Not a hard floor: with 1000x600 available, the expected result drops below it.
    const QSize least(1120, 720);
    // Negative or zero room must still yield 1x1.
    const Case cases[] = {
        { "room for all of it", { 2544, 1392 }, { 1560, 1360 } },
        { "too short: as tall as the room", { 1904, 1005 }, { 1560, 1005 } },
        { "too narrow and short", { 1300, 1000 }, { 1300, 1000 } },
        { "smaller than the least size", { 1000, 600 }, { 1000, 600 } },
        { "no room at all", { -16, 0 }, { 1, 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFit::fittedSize(design, least, c.available), c.expected) << c.name;
}
