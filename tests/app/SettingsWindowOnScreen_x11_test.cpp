#include "settings/SettingsHarness.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "support/EventLoopWait.h"
#include "support/X11Desktop.h"
#include "support/ui/OffscreenRender.h"
#include "ui/DesignScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// At twice the design size on a 1920 x 1080 screen the window's 1360 pixels
// do not fit: it takes the screen's height, can be made smaller, and its
// page and sidebar scroll to what does not show.
TEST(SettingsWindowOnX11, AtTwiceTheSizeItFitsAFullHDScreenAndScrolls)
{
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1920, 1080)) << "scripts/with-xvfb's screen";

    test::SettingsHarness h;
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    DesignScale::set(window, 2.0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window manager frames and places it; wait until the frame settles.
    QRect frame;
    test::waitUntil([&] {
        const QRect now = window.frameGeometry();
        const bool settled = now == frame && now.height() > window.height();
        frame = now;
        return settled;
    }, 3000, 100);

    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(window.width(), 1560);
    EXPECT_LT(window.height(), 1360);
    EXPECT_EQ(window.maximumSize(), QSize(1560, 1360));
    EXPECT_LT(window.minimumHeight(), window.height());
    EXPECT_LT(window.minimumWidth(), window.width());

    // What does not show scrolls: the page and the sidebar alike.
    int scrolling = 0;
    for (QScrollArea* area : window.findChildren<QScrollArea*>())
        scrolling += area->isVisible() && area->verticalScrollBar()->maximum() > 0;
    EXPECT_GE(scrolling, 1);
    // The Welcome Setup button at the sidebar's foot is reached by scrolling to it.
    QWidget* welcome = window.view().welcomeSetupButton();
    ASSERT_TRUE(welcome);
    for (QWidget* ancestor = welcome->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(ancestor))
            area->ensureWidgetVisible(welcome);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(welcome->mapTo(&window, welcome->rect().bottomRight())));

    test::saveForReview(screen->grabWindow(0).toImage(), QStringLiteral("settings-window-2x-on-1920x1080"));
}

} // namespace
