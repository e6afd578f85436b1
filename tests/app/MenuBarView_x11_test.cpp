#include "app/MenuBarView.h"

#include <QKeySequence>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// On a real X server Qt binds Ctrl+Q to Quit; a tray menu would show it,
// though it acts only while that menu is open. The item shows no shortcut.
TEST(MenuBarItemsOnX11, QuitShowsNoShortcutThatWouldDoNothing)
{
    ASSERT_FALSE(QKeySequence::keyBindings(QKeySequence::Quit).isEmpty()) << "the case the test is about";
    bool found = false;
    for (const MenuBarItem& item : menuItems({ .hasCompletedOnboarding = true })) {
        if (item.action != MenuBarAction::quit)
            continue;
        found = true;
        EXPECT_TRUE(item.shortcut.isEmpty()) << item.shortcut.toString().toStdString();
    }
    EXPECT_TRUE(found);
}

} // namespace
