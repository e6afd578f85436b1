/*
 * Pins the green clip folder to one exact RGB colour.
 */
#include "ui/look/FolderColor.h"

#include <gtest/gtest.h>

using namespace vorlen;

TEST(FolderColor, TheProductsOwnColoursAreFixed)
{
    EXPECT_EQ(folderColor(ClipFolderColor::green), QColor::fromRgb(17, 201, 75));
}
