// Clips sealed with a key the keyring no longer holds (its keys made anew, as
// after a keyring reset) show as locked cards, and the shelf says on a line
// of its own how many there are and what opens them; a paste refused for one
// of them says why on that line for a while.
#include "shelf/core/SealedClipsNotice.h"

#include "cards/CardPainter.h"
#include "cards/ClipCardFooter.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfView.h"
#include "store/ClipDeletion.h"
#include "support/shelf/FakeShelfHost.h"
#include "support/shelf/ShelfWindow.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

constexpr QSizeF shelfSize { 1280, ShelfController::designHeight };

struct SealedShelf : ::testing::Test {
    FakeShelfHost host;
    std::unique_ptr<ShelfController> shelf;
    std::unique_ptr<QWidget> window;
    ShelfView* view = nullptr;

    // `sealed` clips saved under the keys of a keyring since reset, and one copied after it.
    void make(int sealed)
    {
        for (int i = 0; i < sealed; ++i)
            host.addText(QStringLiteral("saved before the reset %1").arg(i + 1));
        host.resetKeyring();
        host.addText(QStringLiteral("copied after the reset"));
        shelf = std::make_unique<ShelfController>(host.services());
        window = std::make_unique<QWidget>();
        view = showShelfInWindow(*shelf, *window);
        settle();
    }
    void settle()
    {
        host.manualClock.advance(0);
        QCoreApplication::processEvents();
    }
    // Where the header and the rail lie, in design units from the shelf's top.
    std::pair<double, double> headerAndRailTops() const
    {
        const double scale = DesignScale::of(*view);
        return { view->headerSlot()->geometry().top() / scale - view->shelfRect().top(),
            view->railAreaRect().top() - view->shelfRect().top() };
    }
};

TEST_F(SealedShelf, LockedCardsAndALineSayHowManyAndWhatOpensThem)
{
    make(3);
    ASSERT_EQ(host.clipStore->sealedWithAnotherKeyCount(), 3);
    const ClipItemList clips = shelf->liveDisplayedClips();
    ASSERT_EQ(clips.size(), 4);
    EXPECT_FALSE(clips[0]->isSealedWithAnotherKey());
    for (const ClipItemPtr& clip : clips.mid(1)) {
        ASSERT_TRUE(clip->isSealedWithAnotherKey());
        const CardInputs inputs = shelf->cards().cardInputs(clip);
        const ClipCardTexts texts(*clip, *inputs.presentation, inputs.categories);
        EXPECT_EQ(texts.cardTitle(), QStringLiteral("Locked clip"));
        EXPECT_EQ(texts.headerSubtitle(), QStringLiteral("Sealed with another key"));
        EXPECT_EQ(footerContent(texts, inputs.thumbnail).metrics, QStringLiteral("Restore or import its key to open it"));
        EXPECT_TRUE(CardPainter::showsPlaceholder(inputs));
        EXPECT_EQ(CardPainter::placeholderSymbolName(texts), CardPainter::lockedSymbolName());
    }

    ASSERT_TRUE(view->showsSealedClipsNotice());
    EXPECT_EQ(shelf->sealedClips().text(),
        QStringLiteral("3 clips are sealed with a key this keyring does not hold. Restore or import that key to open them."));
    // The header rises into the top padding, the line lies under it, the rail stays whole below.
    EXPECT_EQ(headerAndRailTops(), std::pair(4.0, 74.0));
    const QRectF line = view->sealedClipsNoticeRect();
    EXPECT_GE(line.top(), view->shelfRect().top() + 4 + ShelfView::headerHeight);
    EXPECT_LE(line.bottom(), view->railAreaRect().top());
    for (const double scale : { 1.0, 2.0 }) {
        const SchemeRenders renders = renderForReview(*view, QStringLiteral("shelf-sealed-clips"), scale, shelfSize);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            const QImage& image = renders[scheme];
            const QColor plate = pixelAt(image, { line.right() - 4, line.center().y() }, scale);
            EXPECT_GT(inkCoverage(image, plate, line.adjusted(0, 0, -line.width() / 2, 0), scale), 0.04);
        }
    }

    // Deleted, a locked clip leaves the count; with none left the line goes
    // and the shelf is laid out as always.
    host.clipStore->deletion().deleteClip(clips[3]);
    settle();
    EXPECT_EQ(shelf->sealedClips().text(),
        QStringLiteral("2 clips are sealed with a key this keyring does not hold. Restore or import that key to open them."));
    host.clipStore->deletion().deleteClip(clips[2]);
    settle();
    EXPECT_EQ(shelf->sealedClips().text(),
        QStringLiteral("1 clip is sealed with a key this keyring does not hold. Restore or import that key to open it."));
    host.clipStore->deletion().deleteClip(clips[1]);
    settle();
    EXPECT_FALSE(view->showsSealedClipsNotice());
    EXPECT_EQ(headerAndRailTops(), std::pair(12.0, 72.0));
}

TEST_F(SealedShelf, APasteRefusedSaysWhyOnTheLineForAWhile)
{
    make(2);
    int refusals = 0;
    QObject::connect(&shelf->sealedClips(), &SealedClipsNotice::pasteRefused, [&] { ++refusals; });
    shelf->sealedClips().refusePaste();
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(shelf->sealedClips().isRefusal());
    EXPECT_EQ(shelf->sealedClips().text(), SealedClipsNotice::pasteRefusalText());
    renderForReview(*view, QStringLiteral("shelf-sealed-clip-refused"), 1, shelfSize);

    host.manualClock.advance(SealedClipsNotice::refusalSeconds);
    EXPECT_FALSE(shelf->sealedClips().isRefusal());
    EXPECT_EQ(shelf->sealedClips().text(), SealedClipsNotice::countText(2));
}

} // namespace
} // namespace vorlen::test
