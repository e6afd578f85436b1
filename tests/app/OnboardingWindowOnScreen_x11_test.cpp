#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingWindowController.h"
#include "ui/controls/TamrixButton.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/EventLoopWait.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/X11Desktop.h"
#include "support/onboarding/FakeOnboardingHost.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemAppearance.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// On a 1920 x 1080 screen the first-run window keeps its fixed design size at
// 1x; at twice the size its 1120 pixels do not fit: it takes the screen's
// height, stays on the screen, and its page scrolls down to the buttons.
TEST(OnboardingWindowOnX11, AtTwiceTheSizeItFitsAFullHDScreenAndScrolls)
{
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1920, 1080)) << "scripts/with-xvfb's screen";
    const QRect available = screen->availableGeometry();

    MemoryDefaultsStore defaults;
    test::FakeOnboardingHost host { defaults };
    test::FakeGlobalShortcuts shortcuts { defaults };
    shortcuts.defineStandardShortcuts();
    test::FakeKeyInjector keys;
    test::FakeDesktopSettings desktop;
    SystemAppearance appearance { desktop };
    OnboardingWindowController controller { shortcuts, keys, appearance };

    controller.show(host);
    QWidget* window = controller.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    QRect frame = test::settledFrame(*window);
    EXPECT_EQ(window->size(), QSize(780, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(available.contains(frame));

    DesignScale::set(*window, 2.0);
    controller.show(host); // shown again: fitted and centred anew
    frame = test::settledFrame(*window);
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LT(window->height(), 1120);
    EXPECT_GE(window->width(), 1560);
    EXPECT_LT(window->minimumHeight(), window->height());
    OnboardingView* view = controller.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), QSize(1560, 1120));
    auto* area = window->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    // Nothing but the page goes sideways: the vertical bar has its own room.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    // It opens on its buttons: Continue, where the keyboard starts, shows
    // whole with room below it for its focus ring; the empty band at the top
    // gives way.
    TamrixButton* primary = view->primaryButton();
    const auto roomBelow = [&] {
        return area->viewport()->height() - primary->mapTo(area->viewport(), QPoint(0, primary->height())).y();
    };
    EXPECT_TRUE(test::waitUntil([&] { return roomBelow() >= 2 * 20 - 1; })) << roomBelow();
    EXPECT_GE(primary->mapTo(area->viewport(), QPoint(0, 0)).y(), 0);
    test::saveForReview(screen->grabWindow(0).toImage(), QStringLiteral("onboarding-window-2x-on-1920x1080"));
    controller.close();
}

} // namespace
