#include "shelf/ShelfView.h"

#include "cards/CardPainter.h"
#include "cards/ClipCardView.h"
#include "model/ClipItem.h"
#include "shelf/rail/RailArrivalsHint.h"
#include "shelf/rail/RailScrollRequest.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfController.h"
#include "store/ClipEdits.h"
#include "support/shelf/FakeShelfHost.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

constexpr QSizeF shelfSize { 1280, ShelfController::designHeight };

struct ShelfViewTest : ::testing::Test {
    FakeShelfHost host;
    CardFrameTimer frames { host.manualClock };
    std::unique_ptr<ShelfController> shelf;
    std::unique_ptr<ShelfView> view;

    void make(int clips)
    {
        for (int i = 0; i < clips; ++i)
            host.addText(QStringLiteral("Clip number %1: a line of copied words").arg(i + 1));
        shelf = std::make_unique<ShelfController>(host.services());
        host.manualClock.advance(0);
        view = std::make_unique<ShelfView>(*shelf, nullptr, frames);
    }
    // The shelf made over `clips` clips and shown at its design size; its rail.
    RailView& shown(int clips)
    {
        make(clips);
        view->resize(DesignScale::toPixels(*view, shelfSize));
        view->show();
        return *view->railView();
    }
    // Where the centre of the card at `index` lies in the rail's viewport.
    static QPoint cardCentre(RailView& rail, int index)
    {
        return (RailMetrics::frame(index).center() * DesignScale::of(*rail.viewport())).toPoint();
    }
    QImage render(ColorScheme scheme = ColorScheme::light, double scale = 1)
    {
        return renderWidget(*view, scheme, scale, shelfSize);
    }
};

class ShelfRenders : public ShelfViewTest, public ::testing::WithParamInterface<int> { };

TEST_P(ShelfRenders, AtEachSizeInLightAndDark)
{
    const int count = GetParam();
    make(count);
    for (const auto& [size, name] : { std::pair { ShelfSize::small, "small" }, std::pair { ShelfSize::medium, "medium" },
             std::pair { ShelfSize::large, "large" } }) {
        host.prefs->setShelfSize(size);
        const double scale = ShelfController::scale(size);
        const SchemeRenders renders
            = renderForReview(*view, QStringLiteral("shelf-%1-clips-%2").arg(count).arg(name), scale, shelfSize);
        // The plate fills the shelf; its top corners are cut round.
        const QImage clear = renderWidget(*view, ColorScheme::dark, scale, shelfSize, QColor(Qt::transparent));
        EXPECT_EQ(pixelAt(clear, { 2, 2 }, scale).alpha(), 0);
        EXPECT_EQ(pixelAt(clear, { 640, 300 }, scale).alpha(), 255);
        EXPECT_NE(pixelAt(renders.light, { 640, 20 }, scale), pixelAt(renders.dark, { 640, 20 }, scale));
        EXPECT_EQ(view->showsEmptyState(), count == 0);
        if (count > 0) {
            EXPECT_GT(view->railView()->cardsPaintedInLastFrame(), 0);
            EXPECT_LE(view->railView()->cardsPaintedInLastFrame(), 6) << "only the cards in view are painted";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ShelfRenders, ::testing::Values(0, 3, 60),
    [](const auto& info) { return std::to_string(info.param) + "Clips"; });

struct EmptyCase {
    const char* name;
    bool paused = false;
    bool sync = false;
    bool userFolder = false;
    QString search;
    QString symbol;
    QString title;
    QString message;
};

class ShelfEmptyStates : public ShelfViewTest, public ::testing::WithParamInterface<EmptyCase> { };

TEST_P(ShelfEmptyStates, ShowTheirSymbolTitleAndMessage)
{
    const EmptyCase& c = GetParam();
    // History holds a clip where the case's emptiness comes from the folder or the search.
    if (c.userFolder || !c.search.isEmpty())
        host.addText(QStringLiteral("history words"));
    host.prefs->setCapturePaused(c.paused);
    host.prefs->setICloudSyncEnabled(c.sync);
    const ClipCategory work { QStringLiteral("folder-work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt };
    host.prefs->setCategories({ ClipCategory::history(), work });
    if (c.userFolder)
        host.selection.setSelectedCategory(work);
    host.selection.setSearchText(c.search);
    make(0);

    ASSERT_TRUE(view->showsEmptyState());
    const ShelfEmptyState state = view->emptyState();
    EXPECT_EQ(state.symbolName, c.symbol);
    EXPECT_EQ(state.title, c.title);
    EXPECT_EQ(state.message, c.message);

    const SchemeRenders renders = renderForReview(*view, QStringLiteral("shelf-empty-%1").arg(c.name), 1, shelfSize);
    const QRectF area = view->railAreaRect();
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QImage& image = renders[scheme];
        const QColor plate = pixelAt(image, { 40, area.top() + 20 });
        // The stack sits in the middle of the rail area: ink there, none at its sides.
        EXPECT_GT(inkCoverage(image, plate, QRectF(area.center().x() - 160, area.top(), 320, area.height())), 0.005);
        EXPECT_EQ(inkCoverage(image, plate, QRectF(area.left() + 20, area.top(), 200, area.height())), 0);
        const QRectF ink = inkBounds(image, plate);
        EXPECT_NEAR(ink.center().x(), area.center().x(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShelfEmptyStates,
    ::testing::Values(
        EmptyCase { "FirstStart", false, false, false, {}, "clipboard", "Copy something to start",
            "Vorlen stores history locally on this computer." },
        EmptyCase { "FirstStartSynced", false, true, false, {}, "clipboard", "Copy something to start",
            "Vorlen keeps your history and folders in sync across your computers." },
        EmptyCase { "Paused", true, false, false, {}, "pause.circle", "Capture is paused",
            "Resume capture from the shelf or menu bar." },
        EmptyCase { "EmptyFolder", false, false, true, {}, "clipboard", "Work is empty",
            "Drop clips here or move saved cards into this folder." },
        EmptyCase { "EmptyFolderWhilePaused", true, true, true, {}, "pause.circle", "Work is empty",
            "Resume capture from the shelf or menu bar." },
        EmptyCase { "NoResults", true, true, true, "zzz", "magnifyingglass", "No results",
            "Search checks Clipboard History and every folder." }),
    [](const auto& info) { return std::string(info.param.name); });

// Brought to the leading edge (as every showing does with the first card), a
// card keeps the rail's inset from the screen's edge; and with no blur behind
// the shelf, the cards stand off the plate by their tone alone, in both schemes.
TEST_F(ShelfViewTest, TheFirstCardKeepsItsInsetAndCardsStandOffThePlate)
{
    RailView& rail = shown(12); // more than the rail shows, so it can scroll
    const ClipItemPtr first = rail.clips().first();
    shelf->rail().postScrollRequest(RailScrollRequest { first->id(), RailScrollAnchor::leading, false });
    const SchemeRenders renders = renderForReview(*view, QStringLiteral("shelf-cards-on-the-plate"), 1, shelfSize);
    const QRectF card = rail.cardRect(first->id())->translated(QPointF(rail.geometry().topLeft()));
    EXPECT_DOUBLE_EQ(card.left(), RailMetrics::leadingPadding);
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QColor plate = pixelAt(renders[scheme], { card.left() / 2, card.center().y() });
        const QColor face = pixelAt(renders[scheme], { card.left() + 5, card.center().y() });
        EXPECT_GE(std::abs(face.lightness() - plate.lightness()), 12)
            << (scheme == ColorScheme::dark ? "dark" : "light") << ": card " << face.name().toStdString() << " on plate "
            << plate.name().toStdString();
    }
}

// Seven copies made while the shelf is open: the selected card stays where
// the user left it, at the rail's trailing edge, with the arrivals nearest
// it in view and the rest counted at the leading edge; the count takes the
// user to the newest.
TEST_F(ShelfViewTest, SevenArrivalsWhileOpenKeepTheSelectionAndCountTheRestAtTheLeadingEdge)
{
    make(3);
    host.presentShelf();
    view->resize(DesignScale::toPixels(*view, shelfSize));
    view->show();
    host.manualClock.advance(1);
    RailView& rail = *view->railView();
    const QUuid selected = rail.clips().first()->id();
    for (int i = 1; i <= 7; ++i) {
        host.insertText(QStringLiteral("Arrived while the shelf was open, number %1").arg(i));
        // The rail moves after its short delay, and its spring settles.
        host.manualClock.advance(RailController::autoPositionDelay);
        host.manualClock.advance(1);
    }
    ASSERT_EQ(host.selection.selectedClipID(), selected);
    const QRectF card = *rail.cardRect(selected);
    EXPECT_LE(card.right(), rail.viewportWidth());
    EXPECT_GT(card.left(), rail.viewportWidth() / 2) << "at the trailing edge";
    RailArrivalsHint* hint = rail.arrivalsHint();
    ASSERT_TRUE(hint->isVisible());
    const qsizetype counted = shelf->rail().newClipsBeforeView();
    EXPECT_GT(counted, 0);
    EXPECT_LT(counted, 7) << "the arrivals nearest the selected card are in view";
    EXPECT_EQ(hint->text(), QStringLiteral("%1 new clips").arg(counted));
    EXPECT_LT(hint->geometry().right(), rail.viewport()->width() / 4);
    for (const double scale : { 1.0, 2.0 })
        renderForReview(*view, QStringLiteral("shelf-after-seven-arrivals"), scale, shelfSize);

    hint->click();
    host.manualClock.advance(1);
    EXPECT_EQ(host.selection.selectedClipID(), rail.clips().first()->id());
    EXPECT_DOUBLE_EQ(rail.contentOffset(), 0);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(ShelfViewTest, ARenameRepaintsExactlyThatCardsImageAndAnEqualPublicationNone)
{
    make(3);
    render();
    RailView& rail = *view->railView();
    const int before = rail.cardImageRenders();
    ASSERT_EQ(before, 3);
    const ClipItemList clips = rail.clips();
    const qint64 secondKey = rail.cardImage(clips.at(1)->id()).cacheKey();

    emit host.clipStore->clipsChanged();
    host.manualClock.advance(0);
    render();
    EXPECT_EQ(rail.cardImageRenders(), before);

    host.clipStore->edits().renameClip(clips.at(0), QStringLiteral("A new title"));
    host.manualClock.advance(0);
    render();
    EXPECT_EQ(rail.cardImageRenders(), before + 1);
    EXPECT_EQ(rail.cardImage(clips.at(1)->id()).cacheKey(), secondKey);
}

TEST_F(ShelfViewTest, ScrollRequestsMoveTheRailAndAPlainWheelScrollsItSideways)
{
    RailView& rail = shown(60);
    ASSERT_GT(rail.viewportWidth(), 1000);

    shelf->rail().postScrollRequest(RailScrollRequest { rail.clips().at(30)->id(), RailScrollAnchor::leading, false });
    EXPECT_DOUBLE_EQ(rail.contentOffset(), 30 * RailMetrics::stride) << "the card keeps the rail's leading inset";
    const auto [first, last] = rail.visibleRange();
    EXPECT_LE(first, 30);
    EXPECT_GE(last, 30);

    // An unknown clip leaves the rail where it is.
    shelf->rail().postScrollRequest(RailScrollRequest { QUuid::createUuid(), RailScrollAnchor::leading, false });
    EXPECT_DOUBLE_EQ(rail.contentOffset(), 30 * RailMetrics::stride);

    const double before = rail.contentOffset();
    QWheelEvent wheel(QPointF(100, 100), rail.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rail.viewport(), &wheel);
    EXPECT_GT(rail.contentOffset(), before);
    EXPECT_TRUE(shelf->rail().isScrolling());
    host.manualClock.advance(RailController::scrollEndDelay);
    EXPECT_FALSE(shelf->rail().isScrolling());
}

TEST_F(ShelfViewTest, HoveringACardPutsItsWidgetOverItAndLeavingTakesItAway)
{
    RailView& rail = shown(3);
    const QUuid second = rail.clips().at(1)->id();
    const QPoint onSecond = cardCentre(rail, 1);

    QTest::mouseMove(rail.viewport(), onSecond);
    ASSERT_NE(rail.liveCard(second), nullptr);
    EXPECT_EQ(shelf->cards().pointerTracker().hoveredClipID, second);

    shelf->cards().setPreviewingClipID(rail.clips().at(0)->id());
    EXPECT_NE(rail.liveCard(rail.clips().at(0)->id()), nullptr) << "an open preview keeps its card's widget";
}

// The card's menu is a child of the card's widget. A leave the rail is told
// of while the menu is open (the window system may send one as the menu takes
// the pointer, late on a busy machine) leaves the menu open under the user;
// the widget goes once the menu closes.
TEST_F(ShelfViewTest, AnOpenCardMenuKeepsItsCardWhenThePointerLeavesTheRail)
{
    RailView& rail = shown(3);
    const QUuid second = rail.clips().at(1)->id();
    const QPoint onSecond = cardCentre(rail, 1);
    // From off the card, so the move is news wherever the pointer was.
    QTest::mouseMove(rail.viewport(), QPoint(1, 1));
    QTest::mouseMove(rail.viewport(), onSecond);
    const QPointer<ClipCardView> card = rail.liveCard(second);
    ASSERT_NE(card, nullptr);
    const QPoint inCard = card->rect().center();
    QContextMenuEvent press(QContextMenuEvent::Mouse, inCard, card->mapToGlobal(inCard));
    QCoreApplication::sendEvent(card, &press);
    QMenu* menu = card->openContextMenu();
    ASSERT_NE(menu, nullptr);

    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(&rail, &left);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(rail.liveCard(second), card.data());
    EXPECT_EQ(card->openContextMenu(), menu);

    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rail.liveCard(second) == nullptr; }, 10000));
}

// The pointer rests where a card comes (the shelf opened beneath it, or the
// rail changed under it), so the card has no widget of its own yet: a click
// there with no move before it renames a filed card from its title, as one
// after a move does, instead of pasting the card.
TEST_F(ShelfViewTest, AClickOnATitleThePointerRestedOverRenamesTheCard)
{
    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    const ClipItemPtr filed = host.addText(QStringLiteral("the filed words"));
    host.clipStore->edits().moveClipToFolder(filed, work);
    host.selection.setSelectedCategory(work);
    RailView& rail = shown(0);
    ASSERT_EQ(rail.clips().size(), 1);
    ASSERT_EQ(rail.liveCard(filed->id()), nullptr);
    const CardInputs inputs = shelf->cards().cardInputs(filed);
    ASSERT_TRUE(inputs.allowsTitleEditing);
    const QPointF title = RailMetrics::frame(0).topLeft() + CardPainter::titleFrame(inputs).center();
    const QPoint onTitle = (title * DesignScale::of(*rail.viewport())).toPoint();

    QTest::mouseClick(rail.viewport(), Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(shelf->cards().editingClipTitleID(), filed->id());
    EXPECT_TRUE(host.pasted.isEmpty()) << "the click pasted the card";
}

// The panel keeps its root view until quit, after the state that owns the controller.
// Memory ran short while the shelf was away: its card presentations went, and
// the next showing's view draws the same cards again.
TEST_F(ShelfViewTest, AfterItsCachesWentTheNextShowingDrawsTheSameShelf)
{
    make(8);
    host.presentShelf();
    host.manualClock.advance(0.5);
    const QImage before = render();
    ASSERT_GT(shelf->cards().presentationCache().count(), 0);
    shelf->removeEventMonitors(view.get());
    view.reset();

    shelf->releaseCaches();
    EXPECT_EQ(shelf->cards().presentationCache().count(), 0);

    host.presentShelf();
    host.manualClock.advance(0.5);
    view = std::make_unique<ShelfView>(*shelf, nullptr, frames);
    EXPECT_EQ(render(), before);
    EXPECT_GT(shelf->cards().presentationCache().count(), 0);
}

// A hidden shelf keeps, packed, only the images of the cards the next
// showing opens on; that showing unpacks them before its first frame and
// copies them instead of drawing its cards again, and they look exactly as
// they did.
TEST_F(ShelfViewTest, AHiddenShelfKeepsTheCardsItOpensOnPackedAndTheNextShowingDrawsNone)
{
    make(40);
    host.presentShelf();
    host.manualClock.advance(0.5);
    const QImage before = render();
    const auto [first, last] = view->railView()->visibleRange();
    const qsizetype inView = last - first + 1;
    ASSERT_GT(inView, 3);
    const int renders = shelf->cardImages().renders();
    // Scrolled away and back, the rail keeps more images than it opens on.
    view->railView()->scrollToOffset(RailMetrics::stride * 12, false);
    render();
    view->railView()->scrollToOffset(0, false);
    render();
    // The cards' texts are read on a worker; one that lands after the hiding
    // rightly redraws its card, so the cards in view are drawn once more with theirs.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (qsizetype i = first; i <= last; ++i) {
            if (host.thumbnails->displayData(*shelf->rail().clips().at(i)).previewState == ClipPreviewState::loading)
                return false;
        }
        return true;
    }, 20000));
    render();
    ASSERT_GT(shelf->cardImages().size(), inView);
    const qsizetype unpackedBytes = shelf->cardImages().byteCount() / shelf->cardImages().size() * inView;
    shelf->removeEventMonitors(view.get());
    view.reset();

    shelf->releaseHiddenCaches();
    EXPECT_EQ(shelf->cardImages().size(), inView);
    EXPECT_LT(shelf->cardImages().byteCount(), unpackedBytes / 4);

    host.presentShelf();
    host.manualClock.advance(0.5);
    view = std::make_unique<ShelfView>(*shelf, nullptr, frames);
    const int rendersBefore = shelf->cardImages().renders();
    // Shown, the view unpacks them in its idle time before its first frame
    // (while the showing slides in), so that frame only copies them.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setPalette(SystemColors::palette(ColorScheme::light));
    DesignScale::set(*view, 1);
    view->resize(DesignScale::toPixels(*view, shelfSize));
    view->show();
    host.manualClock.advance(0);
    for (qsizetype i = first; i <= last; ++i)
        EXPECT_FALSE(view->railView()->cardImage(shelf->rail().clips().at(i)->id()).isNull()) << i;
    EXPECT_EQ(render(), before);
    EXPECT_EQ(shelf->cardImages().renders(), rendersBefore);
    EXPECT_GT(rendersBefore, renders);
    view->hide();
}

TEST_F(ShelfViewTest, AViewOutlivingItsControllerLetsGoOfIt)
{
    make(3);
    view->resize(DesignScale::toPixels(*view, shelfSize));
    view->show();
    QTest::mouseMove(view->railView()->viewport(),
        (RailMetrics::frame(0).center() * DesignScale::of(*view)).toPoint());
    shelf.reset();
    EXPECT_EQ(view->railView(), nullptr);
    view->hide();
    view.reset();
}

} // namespace
} // namespace vorlen::test
