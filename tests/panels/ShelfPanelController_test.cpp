#include "panels/ShelfPanelController.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfShowing.h"
#include "shelf/ShelfView.h"
#include "support/shelf/FakeShelfHost.h"
#include "ui/look/DesignScale.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeFloatingPanels.h"
#include "support/FakeGlobalPointerMonitor.h"
#include "support/FakePanelKeys.h"
#include "support/ManualClock.h"
#include "platform/x11/X11FloatingPanels.h"
#include "ui/look/SystemAppearance.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

constexpr double medium = 490.0;

// Hands out a fresh root view per show, as the application state does.
class CountingViews final : public ShelfViewMaking {
public:
    int made = 0;
    QWidget* makeShelfView(QWidget* parent) override
    {
        ++made;
        auto* view = new QWidget(parent);
        view->setObjectName(QStringLiteral("root %1").arg(made));
        return view;
    }
};

class ShelfPanelTest : public ::testing::Test {
protected:
    explicit ShelfPanelTest(FakeDesktopValues desktop = {})
        : settings(desktop)
        , appearance(settings)
    {
    }
    ~ShelfPanelTest() override
    {
        controller.reset();
        qDeleteAll(extraWindows);
    }

    void SetUp() override
    {
        controller = std::make_unique<ShelfPanelController>(windows, pointer, appearance, x11, clock);
    }

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    void show(ShelfAnimationStyle style, bool dimming = false, bool swipe = true)
    {
        controller->show(style, swipe, dimming, medium, views);
    }

    // A window of this program that is not the shelf.
    QWidget* ownWindow(const QString& title, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window)
    {
        auto* window = new QWidget(parent, flags);
        window->setWindowTitle(title);
        window->setGeometry(20, 20, 200, 100);
        if (!parent)
            extraWindows.append(window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        return window;
    }

    void pressIn(QWidget* window, QPoint local)
    {
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, local);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, local);
    }

    FakeActiveWindowTracker windows;
    FakePanelKeys keys;
    // The X11 session's panels, over the fake window system.
    X11FloatingPanels x11 { windows, keys };
    FakeGlobalPointerMonitor pointer;
    FakeDesktopSettings settings;
    SystemAppearance appearance;
    ManualClock clock;
    CountingViews views;
    std::unique_ptr<ShelfPanelController> controller;
    QList<QWidget*> extraWindows;
};

TEST_F(ShelfPanelTest, InstantShowStandsFullWidthAtTheBottomAndHideTakesItAway)
{
    EXPECT_FALSE(controller->isVisible());
    controller->hide(ShelfAnimationStyle::instant); // before any show: nothing
    show(ShelfAnimationStyle::instant);
    ASSERT_TRUE(controller->isVisible());
    EXPECT_EQ(controller->panel()->geometry(), QRect(screen().x(), screen().bottom() + 1 - 490, screen().width(), 490));
    EXPECT_EQ(controller->contentOffset(), 0);
    EXPECT_EQ(controller->rootView()->window(), controller->panel());
    EXPECT_TRUE(controller->hasEventMonitors());
    EXPECT_TRUE(pointer.isActive());
    EXPECT_EQ(windows.ownActivationRequests.size(), 1);

    // A second show builds a new root view in the same panel; monitors are not doubled.
    QWidget* panel = controller->panel();
    QPointer<QWidget> firstRoot = controller->rootView();
    show(ShelfAnimationStyle::instant);
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_EQ(views.made, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstRoot.isNull());

    controller->updateHeight(533.44);
    EXPECT_EQ(controller->panel()->geometry().height(), 534);
    EXPECT_EQ(controller->panel()->geometry().bottom(), screen().bottom());

    controller->hide(ShelfAnimationStyle::instant);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(controller->hasEventMonitors());
    EXPECT_FALSE(pointer.isActive());
    controller->updateHeight(446.56); // hidden: nothing
    EXPECT_EQ(controller->panel()->geometry().height(), 534);

    // A hidden panel lets its root view go; the next showing makes its own.
    QPointer<QWidget> hiddenRoot = controller->rootView();
    controller->releaseHiddenRootView();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hiddenRoot.isNull());
    show(ShelfAnimationStyle::instant);
    EXPECT_EQ(views.made, 3);
    ASSERT_TRUE(controller->rootView());
    controller->releaseHiddenRootView(); // on screen: kept
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(controller->rootView());
}

TEST_F(ShelfPanelTest, SlideStartsBelowTheEdgeAfterThePauseAndEndsAtRest)
{
    show(ShelfAnimationStyle::slide);
    EXPECT_EQ(controller->currentAnimationStyle(), ShelfAnimationStyle::slide);
    EXPECT_EQ(controller->contentOffset(), 490 + 18);
    EXPECT_TRUE(controller->hasPendingShowAnimation());
    clock.advance(0.011);
    EXPECT_EQ(controller->contentOffset(), 490 + 18);
    clock.advance(0.001);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->contentOffset() == 0; }, 20000));

    controller->hide(ShelfAnimationStyle::slide);
    // Still on screen while it slides out; gone once the slide-out is over.
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->contentOffset() >= 490 + 18; }, 20000));
    clock.advance(0.14);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(controller->contentOffset(), 0);
}

TEST_F(ShelfPanelTest, AShowDuringTheSlideOutStaysShown)
{
    show(ShelfAnimationStyle::slide);
    clock.advance(0.012);
    controller->hide(ShelfAnimationStyle::slide);
    clock.advance(0.07);
    show(ShelfAnimationStyle::slide);
    clock.advance(0.08); // the earlier hide's order-out comes due
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(controller->hasEventMonitors());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->contentOffset() == 0; }, 20000));

    // A hide during the pause cancels the slide-in.
    controller->hide(ShelfAnimationStyle::instant);
    show(ShelfAnimationStyle::slide);
    controller->hide(ShelfAnimationStyle::instant);
    EXPECT_FALSE(controller->hasPendingShowAnimation());
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(ShelfPanelTest, FadeNeedsACompositorAndSoDoesTheOverlay)
{
    windows.compositor = false;
    show(ShelfAnimationStyle::fade, true);
    EXPECT_EQ(controller->currentAnimationStyle(), ShelfAnimationStyle::instant);
    EXPECT_EQ(controller->panel()->windowOpacity(), 1.0);
    EXPECT_EQ(controller->dimmingWindow(), nullptr);
    controller->hide(ShelfAnimationStyle::fade);
    EXPECT_FALSE(controller->isVisible());

    windows.compositor = true;
    show(ShelfAnimationStyle::fade, true);
    EXPECT_EQ(controller->currentAnimationStyle(), ShelfAnimationStyle::fade);
    EXPECT_EQ(controller->panel()->windowOpacity(), 0.0);
    ASSERT_NE(controller->dimmingWindow(), nullptr);
    EXPECT_TRUE(controller->dimmingWindow()->isVisible());
    EXPECT_EQ(controller->dimmingWindow()->geometry(), screen());
    EXPECT_EQ(controller->dimmingWindow()->windowTitle(), QStringLiteral("Vorlen Dimming Overlay"));
    EXPECT_TRUE(controller->dimmingWindow()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(controller->dimmingWindow()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    clock.advance(0.012);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->panel()->windowOpacity() == 1.0; }, 20000));

    controller->hide(ShelfAnimationStyle::fade);
    // The overlay stays until the fade has ended.
    EXPECT_TRUE(controller->dimmingWindow()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, 20000));
    EXPECT_FALSE(controller->dimmingWindow()->isVisible());
    EXPECT_EQ(controller->panel()->windowOpacity(), 1.0);
}

class ReducedMotionShelfTest : public ShelfPanelTest {
protected:
    ReducedMotionShelfTest()
        : ShelfPanelTest(FakeDesktopValues { .animationsEnabled = false })
    {
    }
};

TEST_F(ReducedMotionShelfTest, SlideAndFadeBecomeInstant)
{
    for (const ShelfAnimationStyle style : { ShelfAnimationStyle::slide, ShelfAnimationStyle::fade }) {
        show(style);
        EXPECT_EQ(controller->currentAnimationStyle(), ShelfAnimationStyle::instant);
        EXPECT_EQ(controller->contentOffset(), 0);
        EXPECT_FALSE(controller->hasPendingShowAnimation());
        controller->hide(style);
        EXPECT_FALSE(controller->isVisible());
    }
}

TEST_F(ShelfPanelTest, ClicksElsewhereHideAndClicksInOurPopoversOrSettingsDoNot)
{
    show(ShelfAnimationStyle::instant);
    const QRect shelf = controller->panel()->frameGeometry();

    // In another program's window: the raw monitor's press.
    pointer.press(shelf.center());
    EXPECT_TRUE(controller->isVisible());

    // Our own windows: a popover opened from the shelf, the settings window.
    QWidget* popover = ownWindow(QStringLiteral("Folder"), controller->rootView(), Qt::Popup);
    pressIn(popover, QPoint(5, 5));
    EXPECT_TRUE(controller->isVisible());
    popover->close();
    QWidget* settings = ownWindow(QStringLiteral("Vorlen SETTINGS"));
    pressIn(settings, QPoint(5, 5));
    EXPECT_TRUE(controller->isVisible());
    // A press over one of our windows is the application filter's to judge, not the raw monitor's.
    pointer.press(settings->frameGeometry().center());
    EXPECT_TRUE(controller->isVisible());

    QWidget* other = ownWindow(QStringLiteral("About Vorlen"));
    pressIn(other, QPoint(5, 5));
    EXPECT_FALSE(controller->isVisible());

    show(ShelfAnimationStyle::instant);
    pointer.press(QPoint(shelf.x() + 3, shelf.y() - 5));
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(pointer.isActive());
}

TEST_F(ShelfPanelTest, FocusLossHidesTwentyMillisecondsLaterUnlessSettingsTookIt)
{
    show(ShelfAnimationStyle::instant);
    QWidget* settings = ownWindow(QStringLiteral("Settings"));
    settings->activateWindow();
    controller->handleFocusLoss();
    clock.advance(0.02);
    EXPECT_TRUE(controller->isVisible());

    QWidget* other = ownWindow(QStringLiteral("Onboarding"));
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == other->windowHandle(); }, 20000));
    controller->handleFocusLoss();
    clock.advance(0.019);
    EXPECT_TRUE(controller->isVisible());
    clock.advance(0.001);
    EXPECT_FALSE(controller->isVisible());
}

// The panel is one window for every showing, and a hide followed at once by a
// show can hear of the earlier showing's loss of the focus after the new one
// began: only a loss after the new showing held the focus closes it.
TEST_F(ShelfPanelTest, OnlyAFocusLossAfterTheShowingHeldTheFocusHidesIt)
{
    QWidget* other = ownWindow(QStringLiteral("Onboarding"));
    const auto focusOn = [](QWidget* window) {
        window->activateWindow();
        return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 20000);
    };
    show(ShelfAnimationStyle::instant);
    ASSERT_TRUE(focusOn(controller->panel()));
    const std::uint32_t panelWindow = std::uint32_t(controller->panel()->internalWinId());

    // Hidden and shown again before the toolkit gave up the first showing's
    // focus; its late loss comes before the new activation.
    controller->hide(ShelfAnimationStyle::instant);
    show(ShelfAnimationStyle::instant);
    ASSERT_TRUE(focusOn(other));
    clock.advance(0.02);
    EXPECT_TRUE(controller->isVisible()) << "a loss before this showing held the focus";
    ASSERT_TRUE(focusOn(controller->panel()));
    ASSERT_TRUE(focusOn(other));
    clock.advance(0.02);
    EXPECT_FALSE(controller->isVisible());

    // Shown again while the toolkit still counts the focus as the panel's:
    // the window system's word that it has it again is what counts.
    show(ShelfAnimationStyle::instant);
    ASSERT_TRUE(focusOn(controller->panel()));
    controller->hide(ShelfAnimationStyle::instant);
    show(ShelfAnimationStyle::instant);
    emit windows.ownWindowFocused(panelWindow);
    ASSERT_TRUE(focusOn(other));
    clock.advance(0.02);
    EXPECT_FALSE(controller->isVisible());

    // A check due from a showing that has since ended leaves the next alone.
    show(ShelfAnimationStyle::instant);
    emit windows.ownWindowFocused(panelWindow);
    ASSERT_TRUE(focusOn(other));
    controller->hide(ShelfAnimationStyle::instant);
    show(ShelfAnimationStyle::instant);
    clock.advance(0.02);
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(ShelfPanelTest, AThreeFingerSwipeDownHidesOncePerGesture)
{
    show(ShelfAnimationStyle::instant, false, false);
    controller->handleGesture(3, QPointF(0, 80), false, false);
    EXPECT_TRUE(controller->isVisible()) << "swipe dismissal is off";

    show(ShelfAnimationStyle::instant);
    controller->handleGesture(3, {}, true, false);
    controller->handleGesture(2, QPointF(0, 80), false, false);
    controller->handleGesture(3, QPointF(0, 30), false, false);
    EXPECT_TRUE(controller->isVisible());
    controller->handleGesture(3, QPointF(0, 27), false, false);
    EXPECT_TRUE(controller->isVisible()) << "57 points";
    controller->handleGesture(3, QPointF(0, 1), false, false);
    EXPECT_FALSE(controller->isVisible());

    show(ShelfAnimationStyle::instant);
    controller->handleGesture(3, {}, true, false);
    controller->handleGesture(3, QPointF(0, -90), false, false); // upwards
    controller->handleGesture(3, {}, false, true);
    controller->handleGesture(3, QPointF(60, 70), false, false); // mostly sideways
    EXPECT_TRUE(controller->isVisible());
}

// The shelf's own root views, over the fake application state.
class ShelfViews final : public ShelfViewMaking {
public:
    FakeShelfHost host;
    std::unique_ptr<ShelfController> shelf;
    QWidget* makeShelfView(QWidget* parent) override
    {
        if (!shelf)
            shelf = std::make_unique<ShelfController>(host.services());
        return ShelfShowing::make(*shelf, parent);
    }
};

// The panel is taller than the shelf; the band above is cut away on every
// showing, the first after a launch too, from the moment it is on screen.
TEST_F(ShelfPanelTest, EveryShowingIsCutToTheShelfFromTheStart)
{
    ShelfViews shelfViews;
    shelfViews.host.addText(QStringLiteral("one"));
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        controller->show(ShelfAnimationStyle::instant, true, false, medium, shelfViews);
        QCoreApplication::processEvents();
        QWidget* panel = controller->panel();
        ASSERT_TRUE(panel->isVisible());
        const double scale = DesignScale::of(*controller->rootView());
        const QRect cut = panel->mask().boundingRect();
        EXPECT_NEAR(cut.top(), panel->height() - ShelfController::designHeight * scale, 1.0);
        EXPECT_EQ(cut.bottom(), panel->height() - 1);
        EXPECT_EQ(cut.width(), panel->width());
        controller->hide(ShelfAnimationStyle::instant);
    }
    controller->releaseRootView();
}

} // namespace

// Under Wayland the desktop names the screen (the output the user works on)
// and may hold the keyboard for the shelf: then the window system's focus
// plays no part, and the keyboard leaving is what a loss of focus was.
class ShelfPanelOnWaylandTest : public ShelfPanelTest {
protected:
    void SetUp() override
    {
        floating.screen = QRect(100, 50, 900, 700);
        controller = std::make_unique<ShelfPanelController>(windows, pointer, appearance, floating, clock);
    }
    FakeFloatingPanels floating;
};

TEST_F(ShelfPanelOnWaylandTest, TheDesktopsScreenAndKeyboardTakeTheWindowSystemsPlace)
{
    show(ShelfAnimationStyle::slide);
    ASSERT_TRUE(controller->isVisible());
    controller->panel()->setObjectName(QStringLiteral("shelf"));
    EXPECT_EQ(controller->panel()->geometry(), QRect(100, 750 - 490, 900, 490));
    EXPECT_TRUE(floating.isShowing(controller->panel()));
    EXPECT_TRUE(windows.ownActivationRequests.isEmpty()) << "the desktop holds the keyboard for it";
    controller->updateHeight(533.44);
    EXPECT_EQ(controller->panel()->geometry(), QRect(100, 750 - 534, 900, 534)) << "on the screen the desktop named";
    clock.advance(1);

    // The toolkit's focus moving between windows is no reason to go here.
    QWidget* other = ownWindow(QStringLiteral("Onboarding"));
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == other->windowHandle(); }, 20000));
    clock.advance(0.02);
    EXPECT_TRUE(controller->isVisible());

    // The keyboard taken elsewhere is, 20 ms later, unless the settings took it.
    QWidget* settings = ownWindow(QStringLiteral("Vorlen Settings"));
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == settings->windowHandle(); }, 20000));
    floating.leave();
    clock.advance(0.02);
    EXPECT_TRUE(controller->isVisible());
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == other->windowHandle(); }, 20000));
    floating.leave();
    clock.advance(0.019);
    EXPECT_TRUE(controller->isVisible());
    clock.advance(0.001);
    EXPECT_FALSE(floating.isShowing(controller->panel())) << "the keyboard goes back as the slide out begins";
    clock.advance(1);
    EXPECT_FALSE(controller->isVisible());

    // A slide out gives the keyboard back as it begins, before the panel goes.
    show(ShelfAnimationStyle::slide);
    clock.advance(1);
    floating.calls.clear();
    controller->hide(ShelfAnimationStyle::slide);
    EXPECT_EQ(floating.calls, QStringList { QStringLiteral("end shelf") });
    EXPECT_TRUE(controller->isVisible());
    clock.advance(1);
    EXPECT_FALSE(controller->isVisible());
}
