#include "panels/PasteHelperPanelController.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeGlobalPointerMonitor.h"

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
    PasteHelperPanelController controller(windows, pointer);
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

    pointer.press(controller.panel()->geometry().center());
    EXPECT_TRUE(controller.isVisible());
    pointer.press(controller.panel()->geometry().topLeft() - QPoint(5, 5));
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(controller.hasEventMonitors());
    EXPECT_FALSE(pointer.isActive());
}

TEST(PasteHelperPanel, AClickInAnotherOfOurWindowsClosesItAndStillArrives)
{
    FakeActiveWindowTracker windows;
    FakeGlobalPointerMonitor pointer;
    PasteHelperPanelController controller(windows, pointer);
    SizedViews views;
    controller.show({}, views, QPointF(400, 100));
    QWidget other;
    other.setGeometry(0, 0, 50, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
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
