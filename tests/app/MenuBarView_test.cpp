#include "app/MenuBarView.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// The menu as lines: titles, "---" for separators, "(disabled)" after an item that cannot be chosen.
QStringList lines(const QList<MenuBarItem>& items)
{
    QStringList result;
    for (const MenuBarItem& item : items) {
        if (item.kind == MenuBarItem::Kind::separator)
            result.append(QStringLiteral("---"));
        else
            result.append(item.title + (item.enabled ? QString() : QStringLiteral(" (disabled)")));
    }
    return result;
}

const MenuBarItem* itemTitled(const QList<MenuBarItem>& items, const QString& title)
{
    for (const MenuBarItem& item : items)
        if (item.title == title)
            return &item;
    return nullptr;
}

} // namespace

TEST(MenuBarItems, FollowTheStateLineByLine)
{
    struct Case {
        const char* name;
        MenuBarState state;
        QStringList expected;
    };
    const Case cases[] = {
        { "set up, capturing, updater ready", { .hasCompletedOnboarding = true, .canCheckForUpdates = true },
            { "Show Shelf", "Pause Capture", "---", "Check for Updates…", "---", "Settings", "---", "Quit Vorlen" } },
        { "first run, paused, updater busy", { .capturePaused = true },
            { "Set Up Vorlen", "Resume Capture", "---", "Check for Updates… (disabled)", "---", "Settings", "---", "Quit Vorlen" } },
        { "a store error", { .hasCompletedOnboarding = true, .canCheckForUpdates = true, .lastErrorMessage = QStringLiteral("Disk full.") },
            { "Show Shelf", "Pause Capture", "---", "Check for Updates…", "---", "Disk full. (disabled)", "---", "Settings", "---",
                "Quit Vorlen" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(menuItems(c.state)), c.expected) << c.name;

    EXPECT_EQ(menuBarImageName(cases[0].state), QStringLiteral("MenuBarActive"));
    EXPECT_EQ(menuBarImageName(cases[1].state), QStringLiteral("MenuBarPaused"));
}

TEST(MenuBarItems, CarryTheirActionsAndTheRecordedShortcuts)
{
    MenuBarState state { .hasCompletedOnboarding = true, .lastErrorMessage = QStringLiteral("Copy something first") };
    state.toggleShelfShortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_S);
    state.pauseCaptureShortcut = QKeySequence(Qt::META | Qt::Key_Space);
    const QList<MenuBarItem> items = menuItems(state);

    const std::pair<const char*, MenuBarAction> actions[] = {
        { "Show Shelf", MenuBarAction::toggleShelf },
        { "Pause Capture", MenuBarAction::toggleCapture },
        { "Check for Updates…", MenuBarAction::checkForUpdates },
        { "Settings", MenuBarAction::openSettings },
        { "Quit Vorlen", MenuBarAction::quit },
    };
    for (const auto& [title, action] : actions) {
        const MenuBarItem* item = itemTitled(items, QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        EXPECT_EQ(item->action, action) << title;
    }
    EXPECT_EQ(itemTitled(items, QStringLiteral("Copy something first"))->action, std::nullopt);

    EXPECT_EQ(itemTitled(items, QStringLiteral("Show Shelf"))->shortcut, state.toggleShelfShortcut);
    EXPECT_EQ(itemTitled(items, QStringLiteral("Pause Capture"))->shortcut, state.pauseCaptureShortcut);
    EXPECT_EQ(itemTitled(items, QStringLiteral("Quit Vorlen"))->shortcut, QKeySequence(QKeySequence::Quit));
    // Nothing recorded: no key equivalent.
    EXPECT_TRUE(itemTitled(menuItems({}), QStringLiteral("Set Up Vorlen"))->shortcut.isEmpty());
}
