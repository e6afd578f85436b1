/*
 * Checks where the onboarding window is placed and how long it and its flow live. Placement is
 * worked out by two static functions, one choosing a screen and one centring a frame on it, so
 * they are tested with plain rectangles and no display. The rest goes through show, which takes
 * the host, creates window, view and flow on the first call and returns to the same ones while the
 * window is open. After close the deferred deletion has to be delivered before the window counts
 * as gone, and the next show begins with a new flow.
 */
#include "onboarding/OnboardingWindowController.h"

#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingView.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/NamedCase.h"
#include "support/onboarding/FakeOnboardingHost.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/SystemAppearance.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Each entry holds the full screen and then the area left free by panels. The first loses 27 rows
// at the top and the second 24 at the bottom, so a mix-up of the two rectangles changes the
// results. The second begins at x 1920, directly beside the first.
const QList<OnboardingScreen> twoScreens {
    { QRect(0, 0, 1920, 1080), QRect(0, 27, 1920, 1053) },
    { QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1000) },
};

} // namespace

TEST(OnboardingWindowPlacement, TargetScreenPrefersThePointerThenTheActiveWindowThenThePrimary)
{
    struct Case {
        const char* name;
        QPoint pointer;
        // Indices into the list of screens; no value means that it is not known.
        std::optional<int> active, primary, expected;
    };
    // The first two rows set the other indices against the pointer, to show that the pointer wins.
    // The point (-50, -50) lies on neither screen. Index 5 is outside the list of two and is
    // passed over, and with no primary either the choice falls back to 0.
    const Case cases[] = {
        { "pointer on the second", { 2000, 500 }, 0, 0, 1 },
        { "pointer on the first", { 10, 10 }, 1, 1, 0 },
        { "pointer nowhere, active window on the second", { -50, -50 }, 1, 0, 1 },
        { "pointer nowhere, no active window", { -50, -50 }, std::nullopt, 1, 1 },
        { "nothing known", { -50, -50 }, std::nullopt, std::nullopt, 0 },
        { "a stale index", { -50, -50 }, 5, std::nullopt, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingWindowController::targetScreen(c.pointer, twoScreens, c.active, c.primary), c.expected)
            << c.name;
    // Without screens there is no index to return, even though the pointer, the active and the
    // primary screen are all given.
    EXPECT_EQ(OnboardingWindowController::targetScreen({ 0, 0 }, {}, 0, 0), std::nullopt);
}

TEST(OnboardingWindowPlacement, FittedFrameCentresOnTheAvailableAreaWithoutClamping)
{
    struct Case {
        const char* name;
        std::optional<OnboardingScreen> screen;
        QRect expected;
    };
    // Under the top panel x is (1920 - 780) / 2 = 570 and y is 27 + (1053 - 560) / 2 = 273.5,
    // rounded to 274. Left of the origin x is -1025 + 122.5 = -902.5, rounded to -903. On the
    // small screen the offsets are negative, (640 - 780) / 2 = -70, and stay so.
    const Case cases[] = {
        { "no screen", std::nullopt, QRect(0, 0, 780, 560) },
        { "under a top panel", twoScreens[0], QRect(570, 274, 780, 560) },
        { "second screen", twoScreens[1], QRect(2170, 220, 780, 560) },
        // 1001 high: the half pixel rounds away from zero.
        { "odd height", OnboardingScreen { QRect(0, 0, 1000, 1001), QRect(0, 0, 1000, 1001) }, QRect(110, 221, 780, 560) },
        { "smaller than the window", OnboardingScreen { QRect(0, 0, 640, 480), QRect(0, 0, 640, 480) },
            QRect(-70, -40, 780, 560) },
        { "left of the origin", OnboardingScreen { QRect(-1025, 0, 1025, 768), QRect(-1025, 0, 1025, 768) },
            QRect(-903, 104, 780, 560) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingWindowController::fittedFrame(c.screen), c.expected) << c.name;
}

namespace {

// The controller refers to the shortcuts, the keys and the appearance, so it is declared after
// them and destroyed first. The host is not given here but with each call of show.
struct Window {
    MemoryDefaultsStore defaults;
    FakeOnboardingHost host { defaults };
    FakeGlobalShortcuts shortcuts { defaults };
    FakeKeyInjector keys;
    FakeDesktopSettings desktop;
    SystemAppearance appearance { desktop };
    OnboardingWindowController controller { shortcuts, keys, appearance };
    Window() { shortcuts.defineStandardShortcuts(); }
};

} // namespace

TEST(OnboardingWindowController, ShowsAFixedWindowKeepsItsStepWhileOpenAndStartsOverAfterClosing)
{
    Window w;
    // Building the controller makes no window; that waits for the first show.
    EXPECT_EQ(w.controller.window(), nullptr);
    w.controller.show(w.host);
    QWidget* window = w.controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Vorlen"));
    EXPECT_EQ(window->size(), QSize(780, 560));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(780, 560));
    EXPECT_EQ(window->maximumSize(), QSize(780, 560));
    EXPECT_EQ(w.controller.view()->size(), QSize(780, 560));

    w.controller.flow()->moveStep(2);
    w.controller.show(w.host);
    // The same pointer, so the second show has brought back the open window, and with it the step
    // reached.
    EXPECT_EQ(w.controller.window(), window);
    EXPECT_EQ(w.controller.flow()->step(), OnboardingStep::aiActions);

    w.controller.close();
    // No event loop runs in the test, so a deletion that was posted has to be delivered by hand
    // before the window can be checked for being gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.controller.window(), nullptr);
    EXPECT_EQ(w.host.completions, 0); // closing early records nothing
    w.controller.show(w.host);
    ASSERT_NE(w.controller.window(), nullptr);
    EXPECT_EQ(w.controller.flow()->step(), OnboardingStep::welcome);
}

TEST(OnboardingWindowController, TheThemeIsReadWhenTheWindowIsMade)
{
    Window w;
    // Set before the first show, as the theme is taken over when the window is created.
    w.host.prefs.setAppTheme(AppTheme::dark);
    w.controller.show(w.host);
    EXPECT_EQ(colorSchemeOf(*w.controller.view()), ColorScheme::dark);
    // Shown again while open: the theme is not read again.
    w.host.prefs.setAppTheme(AppTheme::light);
    w.controller.show(w.host);
    EXPECT_EQ(colorSchemeOf(*w.controller.view()), ColorScheme::dark);
}

TEST(OnboardingWindowController, AppearingOnAFirstRunTurnsAutoPasteOnAndReadsTheTrust)
{
    Window w;
    // Refused before show, so the value read on appearing differs from the one the activation
    // reads further down.
    w.keys.trusted = false;
    w.host.prefs.setAutoPasteAfterRestore(false);
    w.controller.show(w.host);
    EXPECT_TRUE(w.host.prefs.autoPasteAfterRestore());
    EXPECT_FALSE(w.controller.flow()->accessibilityAllowed());
    w.keys.trusted = true;
    w.controller.flow()->handleActivation();
    EXPECT_TRUE(w.controller.flow()->accessibilityAllowed());
}

// The auto-paste step names the way this session types Ctrl+V, in what it
// draws and in what a screen reader hears; a Wayland session never hears of XTest.
TEST(OnboardingWindowController, TheAutoPasteStepNamesTheSessionsWayOfTyping)
{
    struct Case {
        KeyInjectionWay way;
        // A phrase that has to appear both in the painted texts and in the announcement.
        const char* says;
    };
    const Case cases[] = {
        { KeyInjectionWay::xtest, "XTest" },
        { KeyInjectionWay::virtualKeyboard, "virtual keyboard" },
        { KeyInjectionWay::none, "paste with Ctrl+V" },
    };
    for (const Case& c : cases) {
        Window w;
        // Chosen before show, so the flow and its texts are made for this way of typing.
        w.keys.injectionWay = c.way;
        w.controller.show(w.host);
        // The raw value works as a distance here because a new flow stands at step 0.
        w.controller.flow()->moveStep(int(OnboardingStep::accessibility));
        QStringList drawn;
        for (const OnboardingPaintedText& text : w.controller.view()->paintedTexts())
            drawn.append(text.text);
        const QString announced = w.controller.view()->stepAnnouncement();
        EXPECT_TRUE(drawn.join(u'|').contains(QLatin1String(c.says))) << c.says << ": " << drawn.join(u'|').toStdString();
        EXPECT_TRUE(announced.contains(QLatin1String(c.says))) << announced.toStdString();
        // Holds in both directions: the word must be there for XTest and must be missing for the
        // other two ways.
        EXPECT_EQ(drawn.join(u'|').contains(u"XTest"), c.way == KeyInjectionWay::xtest) << c.says;
        // Each round closes its window while the fixture still exists, and lets the deletion run
        // before the next round makes a new one.
        w.controller.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
