/*
 * Checks the menu from its state to what the user sees. The first tests pass hand-made states to
 * the pure functions that give items, shortcuts, status line and image name. The next ones run a
 * view over the app state harness, where a copy goes from the pasteboard through a poll and the
 * event loop into the program's menu or the shell's. The last ones check the tray glyph's colours
 * and then count the pixels that stand out from the panel. Times are formatted with the default
 * locale, so expected texts are built the same way instead of being spelled out.
 */
#include "app/MenuBarView.h"

#include "AppStateHarness.h"
#include "store/SecretScreening.h"

#include "platform/MemoryDefaultsStore.h"
#include "platform/ShellExtension.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/ui/OffscreenRender.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Sets the default locale for one test and puts the old one back.
struct LocaleScope {
    // Filled by QLocale's default constructor, which takes the current default locale, before the
    // constructor's body replaces it. Moving the setDefault call into an earlier initializer would
    // save the wrong one.
    QLocale saved;
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
};

// Formats through the default locale, so expected lines hold under whatever locale the tests run
// with.
QString shortTime(QTime time)
{
    return QLocale().toString(time, QLocale::ShortFormat);
}

// The menu as lines: titles, "---" for separators, "(disabled)" after an item that cannot be chosen.
QStringList lines(const QList<MenuBarItem>& items)
{
    QStringList result;
    for (const MenuBarItem& item : items) {
        // A separator shows as "---" whatever its title and enabled flag say.
        if (item.kind == MenuBarItem::Kind::separator)
            result.append(QStringLiteral("---"));
        else
            result.append(item.title + (item.enabled ? QString() : QStringLiteral(" (disabled)")));
    }
    return result;
}

// Gives the first item with exactly this title, or nullptr. The pointer leads into the list passed
// in, so it is good only while that list lives and stays unchanged.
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
    const QDateTime now(QDate(2025, 3, 14), QTime(16, 30));
    // Fields a case does not name keep their defaults. The second case thus has neither finished
    // set-up nor a ready updater, which gives "Set Up Vorlen" and the disabled update item. An
    // error gets a section of its own between separators, while the capture status follows the
    // capture item directly.
    const Case cases[] = {
        { "set up, capturing, updater ready", { .hasCompletedOnboarding = true, .canCheckForUpdates = true },
            { "Show Shelf", "Pause Capture", "---", "Check for Updates…", "---", "Settings", "---", "Quit Vorlen" } },
        { "first run, paused, updater busy", { .capturePaused = true },
            { "Set Up Vorlen", "Resume Capture", "---", "Check for Updates… (disabled)", "---", "Settings", "---", "Quit Vorlen" } },
        { "a store error", { .hasCompletedOnboarding = true, .canCheckForUpdates = true, .lastErrorMessage = QStringLiteral("Disk full.") },
            { "Show Shelf", "Pause Capture", "---", "Check for Updates…", "---", "Disk full. (disabled)", "---", "Settings", "---",
                "Quit Vorlen" } },
        { "a skipped copy under the capture item",
            { .hasCompletedOnboarding = true, .canCheckForUpdates = true, .captureStatus = QStringLiteral("Skipped likely secret"),
                .captureStatusTime = QDateTime(QDate(2025, 3, 14), QTime(16, 2)), .now = now },
            { "Show Shelf", "Pause Capture", "Skipped likely secret \u2014 " + shortTime(QTime(16, 2)) + " (disabled)", "---",
                "Check for Updates…", "---", "Settings", "---", "Quit Vorlen" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(menuItems(c.state)), c.expected) << c.name;

    // These two go by position in the table: case 0 is capturing and case 1 is paused. Keep them
    // in step when adding or moving cases.
    EXPECT_EQ(menuBarImageName(cases[0].state), QStringLiteral("MenuBarActive"));
    EXPECT_EQ(menuBarImageName(cases[1].state), QStringLiteral("MenuBarPaused"));
}

TEST(MenuBarItems, CarryTheirActionsAndTheRecordedShortcuts)
{
    MenuBarState state { .hasCompletedOnboarding = true, .lastErrorMessage = QStringLiteral("Copy something first") };
    state.toggleShelfShortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_S);
    state.pauseCaptureShortcut = QKeySequence(Qt::META | Qt::Key_Space);
    const QList<MenuBarItem> items = menuItems(state);

    // "Resume Capture" and "Set Up Vorlen" are not covered here, as the state is set up and not
    // paused.
    const std::pair<const char*, MenuBarAction> actions[] = {
        { "Show Shelf", MenuBarAction::toggleShelf },
        { "Pause Capture", MenuBarAction::toggleCapture },
        { "Check for Updates…", MenuBarAction::checkForUpdates },
        { "Settings", MenuBarAction::openSettings },
        { "Quit Vorlen", MenuBarAction::quit },
    };
    for (const auto& [title, action] : actions) {
        // The title is decoded as UTF-8 because "Check for Updates…" holds a character outside
        // ASCII.
        const MenuBarItem* item = itemTitled(items, QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        EXPECT_EQ(item->action, action) << title;
    }
    // An error line only informs: it is there to be read and carries no action.
    EXPECT_EQ(itemTitled(items, QStringLiteral("Copy something first"))->action, std::nullopt);

    EXPECT_EQ(itemTitled(items, QStringLiteral("Show Shelf"))->shortcut, state.toggleShelfShortcut);
    EXPECT_EQ(itemTitled(items, QStringLiteral("Pause Capture"))->shortcut, state.pauseCaptureShortcut);
    // Ctrl+Q would act only inside the open menu: the item shows none.
    EXPECT_TRUE(itemTitled(items, QStringLiteral("Quit Vorlen"))->shortcut.isEmpty());
    // Before set-up the item sets Vorlen up: the shelf's shortcut is not its own.
    state.hasCompletedOnboarding = false;
    // The temporary list lives until the end of the full expression, so the pointer into it is
    // still good when the shortcut is read.
    EXPECT_TRUE(itemTitled(menuItems(state), QStringLiteral("Set Up Vorlen"))->shortcut.isEmpty());
}

// The menu shows a shortcut only while it answers everywhere: recorded and
// grabbed, not held by another program.
TEST(MenuBarItems, ShowOnlyTheShortcutsThatAnswer)
{
    MemoryDefaultsStore defaults;
    test::FakeGlobalShortcuts shortcuts(defaults);
    shortcuts.defineStandardShortcuts();
    const QKeyCombination held(Qt::ControlModifier | Qt::AltModifier, Qt::Key_V);
    // Must come before the setShortcut calls, so that recording Ctrl+Alt+V below meets a
    // combination already taken and fails.
    shortcuts.heldElsewhere.append(held);
    const QKeyCombination free(Qt::ControlModifier | Qt::AltModifier, Qt::Key_S);
    ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::toggleShelf, free).has_value());
    ASSERT_FALSE(shortcuts.setShortcut(shortcut_names::pauseCapture, held).has_value());

    // Three outcomes are told apart: recorded and grabbed gives the key sequence, while a refused
    // one and one never recorded both give an empty sequence.
    EXPECT_EQ(menuShortcut(shortcuts, shortcut_names::toggleShelf), QKeySequence(free));
    EXPECT_TRUE(menuShortcut(shortcuts, shortcut_names::pauseCapture).isEmpty()) << "another program holds it";
    EXPECT_TRUE(menuShortcut(shortcuts, shortcut_names::showPasteHelper).isEmpty()) << "none recorded";
}

TEST(MenuBarItems, TheStatusLineIsShortAndDatedWhenNotFromToday)
{
    // A fixed locale makes the short date predictable enough to look for a digit in it below. The
    // guard puts the old locale back even when an assertion ends the test early.
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2025, 3, 14), QTime(9, 5));
    // Without a time the text stands alone, with no dash after it.
    EXPECT_EQ(captureStatusLine(QStringLiteral("Ready to save clips"), std::nullopt, now), "Ready to save clips");
    // Only 9 hours 6 minutes before now, but on the day before: the date must appear as soon as
    // the calendar day differs, not after a full 24 hours.
    const QDateTime yesterday(QDate(2025, 3, 13), QTime(23, 59));
    EXPECT_EQ(captureStatusLine(QStringLiteral("Saved notes"), yesterday, now),
        QStringLiteral("Saved notes \u2014 ") + QLocale().toString(yesterday, QLocale::ShortFormat));
    // Guards the expectation above: the short format must really carry the date, not just a time
    // such as 11:59 PM.
    EXPECT_TRUE(QLocale().toString(yesterday, QLocale::ShortFormat).contains(u'3'));
    // The text has 6 + 96 = 102 characters. It is cut to 59 (6 + 53) and an ellipsis, 60 in all,
    // and the time follows uncut.
    const QString line = captureStatusLine(QStringLiteral("Saved ") + QString(96, u'x'), QDateTime(QDate(2025, 3, 14), QTime(9, 0)), now);
    EXPECT_EQ(line, QStringLiteral("Saved ") + QString(53, u'x') + QStringLiteral("\u2026 \u2014 ") + shortTime(QTime(9, 0)));
}

// An ordinary name that screening takes for a secret is skipped as the
// screening's rules have it; the menu says so, with the time of the copy.
TEST(MenuBarView, ASkippedCopyShowsItsStatusAndTimeInTheMenu)
{
    test::AppStateHarness h;
    const QString name = QStringLiteral("ubuntu-22.04.3-desktop-amd64.iso");
    // A precondition: if the screening rules change and let this name through, the test stops here
    // with a clear reason instead of failing later on the menu.
    ASSERT_TRUE(looksLikeSecret(name, QString())) << "the screening no longer skips it; pick another";
    auto menu = MenuBarView::forAppState(*h.state, MenuBarSources { *h.updates, h.shortcuts, h.appearance, h.clock }, {});
    const qsizetype clipsBefore = h.store().clips().size();
    // Moves the clock off its starting time, so the time in the menu must be that of the copy and
    // not of the set-up.
    h.clock.advance(60);
    h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), name.toUtf8() } });
    h.state->monitor().pollPasteboard();
    ASSERT_EQ(h.status(), QStringLiteral("Skipped likely secret"));
    // Skipped means not stored either: the count is the same as before the copy.
    EXPECT_EQ(h.store().clips().size(), clipsBefore);

    // Lets queued events run, so that the menu has taken up the new status before it is read.
    QCoreApplication::processEvents();
    // The clock has not moved since the poll, so its time now is the time of the copy. It is
    // turned to local time, as the menu shows it.
    const QString time = QLocale().toString(h.clock.now().toQDateTime().toLocalTime().time(), QLocale::ShortFormat);
    QAction* line = menu->item(QStringLiteral("Skipped likely secret \u2014 ") + time);
    ASSERT_NE(line, nullptr) << menu->items().first()->text().toStdString();
    EXPECT_FALSE(line->isEnabled());
    // It stands under the capture item it belongs to.
    EXPECT_EQ(menu->items().indexOf(line), 2);
}

// GNOME Shell's top bar opens its menu without a word to the program: the
// status line it holds follows every copy, not only the program's own menu.
TEST(MenuBarView, TheShellsMenuFollowsEachCopy)
{
    struct RecordingShellMenu final : ShellExtension {
        // Claims to be installed, enabled and answering, so that the menu has a shell to send its
        // lines to.
        Status status() override { return { .installed = true, .enabled = true, .answering = true }; }
        Expected<void> installAndEnable() override { return {}; }
        // Each call replaces the lines of the one before, so titles() tells what the shell holds
        // now; the callback for a chosen line is dropped.
        void showMenu(bool, const QList<MenuLine>& shown, std::function<void(int)>) override { lines = shown; }
        QStringList titles() const
        {
            QStringList result;
            for (const MenuLine& line : lines)
                result.append(line.title);
            return result;
        }
        QList<MenuLine> lines;
    } shell;
    test::AppStateHarness h;
    auto menu = MenuBarView::forAppState(*h.state, MenuBarSources { *h.updates, h.shortcuts, h.appearance, h.clock }, {});
    // The shell is declared before the menu, so it outlives the menu that was given its address.
    menu->setShellMenu(&shell);
    // Two copies are needed: with one, a menu sent once and never again would pass.
    for (const QByteArray text : { QByteArray("first words copied"), QByteArray("second words copied") }) {
        h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), text } });
        h.state->monitor().pollPasteboard();
        QCoreApplication::processEvents();
        const QString saved = QStringLiteral("Saved ") + QString::fromUtf8(text);
        // Matches the start of the line only, because the time of the copy follows the text. The
        // text is escaped to be taken literally, and exactly one line may carry it.
        EXPECT_EQ(shell.titles().filter(QRegularExpression(u'^' + QRegularExpression::escape(saved))).size(), 1)
            << shell.titles().join(u'|').toStdString();
    }
}

TEST(MenuBarView, AnErrorLineWithAnAmpersandShowsItAsItStands)
{
    MenuBarState state { .hasCompletedOnboarding = true, .lastErrorMessage = QStringLiteral("Could not move it to R&D") };
    // The view gets its state through a callback, so it reads this local by reference, and the
    // state must outlive it.
    MenuBarView view([&] { return state; }, [](MenuBarAction) {});
    QAction* line = view.item(QStringLiteral("Could not move it to R&D"));
    ASSERT_NE(line, nullptr);
    // Qt derives iconText() from the action's text by stripping the mnemonic markers. An unescaped
    // "R&D" would come out as "RD", while "R&&D" comes out as "R&D", so this proves the ampersand
    // was doubled.
    EXPECT_EQ(line->iconText(), QStringLiteral("Could not move it to R&D"));
}

TEST(MenuBarView, TheTrayGlyphTakesThePanelsWordElseItsColourElseAHalo)
{
    const QColor red(200, 40, 40);
    const QColor lightPanel(0xe8, 0xe8, 0xe8);
    const QColor darkPanel(0x24, 0x24, 0x24);
    // A colour named by the panel is used as it is, without a halo, even when it is red on a dark
    // panel.
    EXPECT_EQ(trayGlyph(red, darkPanel, ColorScheme::light), (TrayGlyph { red, {} }));
    // The panel's own colour decides, whatever the desktop's scheme.
    const TrayGlyph onLight = trayGlyph(std::nullopt, lightPanel, ColorScheme::dark);
    const TrayGlyph onDark = trayGlyph(std::nullopt, darkPanel, ColorScheme::light);
    EXPECT_LT(onLight.color.lightnessF(), 0.2);
    EXPECT_GT(onDark.color.lightnessF(), 0.8);
    // A known panel colour is enough to choose a contrasting glyph, so no halo is drawn.
    EXPECT_FALSE(onLight.halo.isValid() || onDark.halo.isValid());
    EXPECT_EQ(onLight.color.alpha(), 255);
    // Nothing known of the panel: the scheme's text colour in a halo of the other.
    const TrayGlyph guessed = trayGlyph(std::nullopt, std::nullopt, ColorScheme::dark);
    // Dark scheme: a light glyph with a dark halo. One of the two contrasts with the panel
    // whichever it turns out to be.
    EXPECT_GT(guessed.color.lightnessF(), 0.8);
    ASSERT_TRUE(guessed.halo.isValid());
    EXPECT_LT(guessed.halo.lightnessF(), 0.2);
}

// The tray icon on a light and a dark panel under a light and a dark desktop
// scheme, with the panel's colour read and unknown, at 1x and 2x, for a
// reviewer; the glyph must stand out from the panel every time.
TEST(MenuBarView, TheTrayIconStandsOutOnLightAndDarkPanelsInBothSchemes)
{
    const struct {
        const char* name;
        QColor color;
    } panels[] = { { "light", QColor(0xe8, 0xe8, 0xe8) }, { "dark", QColor(0x24, 0x24, 0x24) } };
    for (const auto& panel : panels) {
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            // With the colour unknown, half of the cases pair a scheme with the opposite panel.
            // There the glyph blends in and the halo has to carry the contrast.
            for (const bool known : { true, false }) {
                const MenuBarState state { .hasCompletedOnboarding = true, .desktopScheme = scheme };
                const TrayGlyph glyph = trayGlyph(std::nullopt, known ? std::optional<QColor>(panel.color) : std::nullopt, scheme);
                const QIcon icon = trayIcon(menuBarImageName(state), glyph);
                for (int scale : { 1, 2 }) {
                    // 22 pixels at 1x and 44 at 2x. The larger scale is had by painting into a
                    // larger square; the image's own device pixel ratio stays 1.
                    const int side = 22 * scale;
                    // Three squares wide with the icon in the middle one, so that the saved
                    // picture shows bare panel on both sides.
                    QImage strip(QSize(side * 3, side), QImage::Format_ARGB32_Premultiplied);
                    strip.fill(panel.color);
                    {
                        // The inner block ends the painter before the image is saved and its
                        // pixels are read.
                        QPainter painter(&strip);
                        icon.paint(&painter, QRect(side, 0, side, side));
                    }
                    const QString name = QStringLiteral("tray-icon-%1-panel-%2-scheme-%3@%4x")
                                             .arg(QLatin1String(panel.name), rawValue(scheme),
                                                 known ? QStringLiteral("read") : QStringLiteral("unknown"))
                                             .arg(scale);
                    test::saveForReview(strip, name);
                    // Enough of the icon contrasts strongly with the panel to read:
                    // the glyph itself, or the halo around it.
                    int strong = 0;
                    // Counts only the middle square. The light panel's lightness is about 0.91, so
                    // a pixel counts below 0.31; the dark one's is about 0.14, so a pixel counts
                    // above 0.74.
                    for (int y = 0; y < side; ++y)
                        for (int x = side; x < 2 * side; ++x)
                            strong += std::abs(strip.pixelColor(x, y).lightnessF() - panel.color.lightnessF()) > 0.6;
                    // More than an eighth of the square must stand out: over 60 of 484 pixels at
                    // 1x, over 242 of 1936 at 2x.
                    EXPECT_GT(strong, side * side / 8) << name.toStdString();
                }
            }
        }
    }
}
