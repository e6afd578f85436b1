#include "AppStateHarness.h"

#include "model/ClipItem.h"
#include "shelf/rail/ClipRailGeometryCache.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfView.h"
#include "store/ClipPayloadAccess.h"
#include "ui/look/DesignScale.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

// Choosing a card republishes the store's list, which the shelf view shows:
// the choice must not act on an element of that list by reference.
TEST(ShelfChoice, ClickingTheSecondCardPastesItAndKeepsItFirstAfterARestart)
{
    AppStateHarness h;
    h.addTextClip(QStringLiteral("older words"));
    h.addTextClip(QStringLiteral("newer words"));
    h.shelf.visible = true;
    std::unique_ptr<QWidget> view(h.state->makeShelfView(nullptr));
    auto* shelf = qobject_cast<ShelfView*>(view.get());
    ASSERT_NE(shelf, nullptr);
    shelf->resize(1280, 490);
    shelf->show();
    RailView* rail = shelf->railView();
    ASSERT_EQ(rail->clips().size(), 2);

    const QPointF second = RailMetrics::frame(1).center() * DesignScale::of(*rail->viewport());
    QTest::mouseClick(rail->viewport(), Qt::LeftButton, {}, second.toPoint());

    EXPECT_EQ(h.clipboardText(), QStringLiteral("older words"));
    const ClipItemPtr chosen = h.state->fetchVisibleClips().first();
    EXPECT_EQ(h.store().payloadAccess().plainText(*chosen), QStringLiteral("older words"));
    EXPECT_EQ(h.state->monitor().ignoredFingerprint(), chosen->fingerprintValue());
    EXPECT_EQ(h.state->selection().selectedClipID(), chosen->id());

    // Quitting right away, as the program does.
    h.store().savePendingChanges();
    view.reset();
    h.state.reset();
    ClipStore again(*h.vault, *h.preferences, false, h.clock);
    ASSERT_FALSE(again.clips().isEmpty());
    EXPECT_EQ(again.clips().first()->id(), chosen->id());
}

} // namespace
} // namespace vorlen::test
