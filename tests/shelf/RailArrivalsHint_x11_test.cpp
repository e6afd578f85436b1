// The count of new clips at the rail's leading edge, reached by the X
// server's own pointer: it lies over a card, whose hover must not cover it,
// and its click must never reach that card.
#include "cards/ClipCardView.h"
#include "shelf/rail/RailArrivalsHint.h"
#include "shelf/rail/RailController.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfView.h"
#include "support/shelf/FakeShelfHost.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) must come after every other header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vorlen {
namespace {

TEST(RailArrivalsHintOnX11, TheRealPointerReachesTheHintAndItsClickShowsTheNewClipsPastingNothing)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto pointerTo = [display](QPoint global) {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
        XFlush(display);
        // Until the toolkit has heard of the move.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == global; }, 10000));
        QTest::qWait(50);
    };

    test::FakeShelfHost host;
    for (int i = 1; i <= 3; ++i)
        host.addText(QStringLiteral("Clip number %1: a line of copied words").arg(i));
    ShelfController shelf(host.services());
    host.manualClock.advance(0);
    CardFrameTimer frames { host.manualClock };
    ShelfView view(shelf, nullptr, frames);
    host.presentShelf();
    view.resize(1280, int(ShelfController::designHeight));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    host.manualClock.advance(1);
    RailView& rail = *view.railView();
    const QUuid selected = rail.clips().first()->id();
    // Arrivals while the shelf is open keep the selection where it was and
    // are counted at the leading edge.
    for (int i = 1; i <= 7; ++i) {
        host.insertText(QStringLiteral("Arrived while the shelf was open, number %1").arg(i));
        host.manualClock.advance(RailController::autoPositionDelay);
        host.manualClock.advance(1);
    }
    ASSERT_EQ(host.selection.selectedClipID(), selected);
    RailArrivalsHint* hint = rail.arrivalsHint();
    ASSERT_TRUE(hint->isVisible()) << shelf.rail().newClipsBeforeView() << " new clips before the view, rail "
                                   << rail.viewportWidth() << " wide";
    const QRect hintOnScreen(hint->mapToGlobal(QPoint(0, 0)), hint->size());

    // From the card beside it onto the hint, as a hand moves: the card under
    // the hint is hovered on the way, and the hint stays above it.
    pointerTo(QPoint(hintOnScreen.right() + 6, hintOnScreen.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<ClipCardView*>(QApplication::widgetAt(QCursor::pos())); }, 10000))
        << "the card beside the hint was not hovered";
    pointerTo(hintOnScreen.center());
    pointerTo(hintOnScreen.center() + QPoint(3, 1));
    EXPECT_EQ(QApplication::widgetAt(QCursor::pos()), hint) << "something covers the hint";

    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        host.manualClock.advance(1);
        return host.selection.selectedClipID() == rail.clips().first()->id();
    }, 10000)) << "the click did not take the rail to the new clips";
    host.manualClock.advance(1);
    EXPECT_DOUBLE_EQ(rail.contentOffset(), 0);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(host.pasted.isEmpty()) << "the click pasted " << host.pasted.size() << " clips";
    XCloseDisplay(display);
}

} // namespace
} // namespace vorlen
