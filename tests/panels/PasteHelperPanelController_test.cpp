#include "panels/PasteHelperPanelController.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeFloatingPanels.h"
#include "support/FakeGlobalPointerMonitor.h"
#include "support/FakePanelKeys.h"
#include "platform/x11/X11FloatingPanels.h"

#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Root views of a fixed size, recording the layouts they were built for.
class SizedViews final : public PasteHelperViewMaking {
public:
    QSize size { 296, 300 };
    QList<PasteHelperPopoverLayout::Placement> placements;
    QWidget* makePasteHelperView(const PasteHelperPopoverLayout& layout, const ClipItemList&, QWidget* parent) override
    {
        placements.append(layout.placement);
        auto* view = new QWidget(parent);
        view->setFixedSize(size);
        return view;
    }
};

TEST(PasteHelperPanel, OpensBesideTheAnchorAndClosesOnAClickElsewhere)
{
    FakeActiveWindowTracker windows;
    FakeGlobalPointerMonitor pointer;
    FakePanelKeys keys;
    X11FloatingPanels x11(windows, keys);
    PasteHelperPanelController controller(windows, pointer, x11);
    SizedViews views;
    controller.hide(); // never shown: nothing
    EXPECT_FALSE(controller.isVisible());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPointF anchor(area.center().x(), area.top() + 40);
    controller.show({}, views, anchor);
    ASSERT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.panel()->geometry(), QRect(int(anchor.x()) - 148, int(anchor.y()) + 12, 296, 300));
    EXPECT_TRUE(controller.panel()->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    // Both passes built the popover for the same placement: once is enough.
    EXPECT_EQ(views.placements, QList { PasteHelperPopoverLayout::Placement::aboveAnchor });

    // Near the bottom the first pass's size fits only above the anchor, the
    // measured one below it: the second pass turns the placement round.
    views.size = QSize(100, 60);
    views.placements.clear();
    controller.show({}, views, QPointF(area.center().x(), area.y() + area.height() - 170));
    EXPECT_EQ(controller.panel()->size(), QSize(252, 128)); // never smaller than that
    EXPECT_EQ(views.placements,
        (QList { PasteHelperPopoverLayout::Placement::belowAnchor, PasteHelperPopoverLayout::Placement::aboveAnchor }));
    EXPECT_TRUE(controller.hasEventMonitors());
    EXPECT_TRUE(pointer.isActive());
    // Only the popover's own keys are taken, alone or with Shift; every other key stays with the focused program.
    EXPECT_TRUE(controller.holdsItsKeys());
    EXPECT_EQ(keys.heldKeys(), PasteHelperPanelController::helperKeys());

    pointer.press(controller.panel()->geometry().center());
    EXPECT_TRUE(controller.isVisible());
    pointer.press(controller.panel()->geometry().topLeft() - QPoint(5, 5));
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(controller.hasEventMonitors());
    EXPECT_FALSE(pointer.isActive());
    EXPECT_FALSE(keys.isHeld());
}

// The keys it takes reach the popover as its own key presses.
TEST(PasteHelperPanel, ItsKeysReachThePopover)
{
    FakeActiveWindowTracker windows;
    FakeGlobalPointerMonitor pointer;
    FakePanelKeys keys;
    X11FloatingPanels x11(windows, keys);
    PasteHelperPanelController controller(windows, pointer, x11);
    struct KeyViews final : PasteHelperViewMaking {
        QList<std::pair<int, bool>> received;
        QWidget* makePasteHelperView(const PasteHelperPopoverLayout&, const ClipItemList&, QWidget* parent) override
        {
            struct View : QWidget {
                QList<std::pair<int, bool>>* log = nullptr;
                using QWidget::QWidget;
                void keyPressEvent(QKeyEvent* event) override { log->append({ event->key(), event->isAutoRepeat() }); }
            };
            auto* view = new View(parent);
            view->log = &received;
            view->setFixedSize(280, 200);
            return view;
        }
    } views;
    controller.show({}, views, QPointF(400, 100));
    keys.press(QKeyCombination(Qt::Key_Down));
    keys.press(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), true);
    EXPECT_EQ(views.received, (QList<std::pair<int, bool>> { { Qt::Key_Down, false }, { Qt::Key_Enter, true } }));
    controller.hide();
    keys.press(QKeyCombination(Qt::Key_Down));
    EXPECT_EQ(views.received.size(), 2);
}

TEST(PasteHelperPanel, AClickInAnotherOfOurWindowsClosesItAndStillArrives)
{
    FakeActiveWindowTracker windows;
    FakeGlobalPointerMonitor pointer;
    FakePanelKeys keys;
    X11FloatingPanels x11(windows, keys);
    PasteHelperPanelController controller(windows, pointer, x11);
    SizedViews views;
    controller.show({}, views, QPointF(400, 100));
    QWidget other;
    other.setGeometry(0, 0, 50, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, 20000));
    struct Counter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            presses += event->type() == QEvent::MouseButtonPress;
            return false;
        }
    } counter;
    other.installEventFilter(&counter);
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(counter.presses, 1);
}

} // namespace

// Under Wayland the program does not know where the pointer is: the helper
// opens amid the output the desktop names, the desktop holds every key for
// it, and the keyboard taken elsewhere closes it and gives the keys back.
TEST(PasteHelperPanel, UnderWaylandItOpensAmidTheUsersOutputWithTheKeyboard)
{
    FakeActiveWindowTracker windows;
    FakeGlobalPointerMonitor pointer;
    FakeFloatingPanels floating;
    floating.screen = QGuiApplication::primaryScreen()->geometry().adjusted(60, 0, 0, 0);
    PasteHelperPanelController controller(windows, pointer, floating);
    SizedViews views;
    controller.show({}, views, QPointF(5, 5));
    ASSERT_TRUE(controller.isVisible());
    controller.panel()->setObjectName(QStringLiteral("helper"));
    EXPECT_EQ(controller.panel()->geometry(), PasteHelperPanelController::layout(QRectF(*floating.screen).center(), QSizeF(296, 300)).frame.toRect())
        << "placed at the centre of the screen the desktop names, not at the anchor given";
    EXPECT_TRUE(controller.holdsItsKeys());
    EXPECT_TRUE(floating.isShowing(controller.panel()));
    EXPECT_TRUE(floating.calls.front().endsWith(QStringLiteral(" 2"))) << "taken without activation";

    floating.leave();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(floating.isShowing(controller.panel()));
    EXPECT_FALSE(controller.hasEventMonitors());

    // Hidden by the program, it gives the keyboard back as it goes.
    controller.show({}, views, QPointF(5, 5));
    floating.calls.clear();
    controller.hide();
    EXPECT_EQ(floating.calls, QStringList { QStringLiteral("end helper") });
}
