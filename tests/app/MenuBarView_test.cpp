#include "app/MenuBarView.h"

#include "support/ui/OffscreenRender.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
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

TEST(MenuBarView, AnErrorLineWithAnAmpersandShowsItAsItStands)
{
    MenuBarState state { .hasCompletedOnboarding = true, .lastErrorMessage = QStringLiteral("Could not move it to R&D") };
    MenuBarView view([&] { return state; }, [](MenuBarAction) {});
    QAction* line = view.item(QStringLiteral("Could not move it to R&D"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->iconText(), QStringLiteral("Could not move it to R&D"));
}

TEST(MenuBarView, TheTrayGlyphTakesThePanelsColourElseTheDesktopSchemesText)
{
    EXPECT_EQ(trayIconColor(QColor(200, 40, 40), ColorScheme::light), QColor(200, 40, 40));
    const QColor onLight = trayIconColor(std::nullopt, ColorScheme::light);
    const QColor onDark = trayIconColor(std::nullopt, ColorScheme::dark);
    EXPECT_LT(onLight.lightnessF(), 0.2);
    EXPECT_GT(onDark.lightnessF(), 0.8);
    EXPECT_EQ(onLight.alpha(), 255);
}

// The tray icon as a light and a dark panel show it, at 1x and 2x, for a
// reviewer; the glyph must stand out from either panel.
TEST(MenuBarView, TheTrayIconStandsOutOnLightAndDarkPanels)
{
    const struct {
        const char* name;
        ColorScheme scheme;
        QColor panel;
    } panels[] = { { "light", ColorScheme::light, QColor(0xf2, 0xf2, 0xf2) }, { "dark", ColorScheme::dark, QColor(0x24, 0x24, 0x24) } };
    for (const auto& panel : panels) {
        for (bool paused : { false, true }) {
            MenuBarState state { .hasCompletedOnboarding = true, .capturePaused = paused };
            state.trayIconColor = trayIconColor(std::nullopt, panel.scheme);
            MenuBarView view([&] { return state; }, [](MenuBarAction) {});
            for (int scale : { 1, 2 }) {
                const int side = 22 * scale;
                QImage strip(QSize(side * 3, side), QImage::Format_ARGB32_Premultiplied);
                strip.fill(panel.panel);
                {
                    QPainter painter(&strip);
                    view.trayIcon()->icon().paint(&painter, QRect(side, 0, side, side));
                }
                test::saveForReview(strip,
                    QStringLiteral("tray-icon-%1-%2@%3x").arg(QLatin1String(panel.name), view.trayImageName()).arg(scale));
                // Most of the glyph's ink contrasts strongly with the panel.
                int ink = 0;
                int strong = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = side; x < 2 * side; ++x) {
                        const QColor c = strip.pixelColor(x, y);
                        const double difference = std::abs(c.lightnessF() - panel.panel.lightnessF());
                        ink += difference > 0.1;
                        strong += difference > 0.6;
                    }
                EXPECT_GT(ink, side * side / 20) << panel.name << " " << scale;
                EXPECT_GT(strong, ink / 3) << panel.name << " " << scale;
            }
        }
    }
}
