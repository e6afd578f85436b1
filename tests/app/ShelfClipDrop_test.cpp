/*
 * Drives clip drags and folder actions through an application state built by a harness, then
 * checks the stored order, the selection, the undo history and what the shelf shows. Some tests
 * call the controllers directly; others put the shelf on screen and send it mouse presses, Escape
 * handling or hand-made drag events. A clip drag is announced to the drop controller, hovered or
 * dropped, then ended, and its mime data names the clip. The view catches up in passes that run on
 * a manual clock, so tests that read the rail after a change must advance that clock first.
 */
#include "AppStateHarness.h"

#include "capture/ClipDragModifier.h"
#include "ui/controls/PopoverHost.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/folders/FolderStripOrEditor.h"
#include "shelf/ShelfController.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/ShelfShowing.h"
#include "shelf/keys/ShelfKeyboardController.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfView.h"
#include "ui/look/DesignScale.h"
#include "shelf/rail/ClipRailGeometryCache.h"
#include "support/EventLoopWait.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/SystemColors.h"

#include <QDragEnterEvent>
#include <functional>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Keeps the store's own order and filters by folder id, so the answer does not depend on which
// folder is selected.
QStringList titlesIn(ClipStore& store, const QString& folderID)
{
    QStringList titles;
    for (const ClipItemPtr& clip : store.clips())
        if (clip->categoryRaw() == folderID)
            titles.append(clip->previewTitle());
    return titles;
}

// Drags the first clip of a folder behind its last one, then checks that a single undo and redo
// carry both the order and the selection.
TEST(ShelfClipDrop, AReorderIsOneUndoStepWithItsStatusLine)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    QHash<QString, ClipItemPtr> clips;
    for (const char* title : { "A", "B", "C" }) {
        ClipItemPtr clip = h.addTextClip(QString::fromLatin1(title));
        h.state->shelfHost().moveClip(clip, work, false);
        clips.insert(QString::fromLatin1(title), clip);
    }
    h.state->selection().setSelectedCategory(work);
    // B must not be the clip that is dragged: the selection checks after the drop, the undo and
    // the redo tell the two states apart by it.
    h.state->selection().setSelectedClipID(clips["B"]->id());
    const QStringList original = titlesIn(h.store(), work.id);
    // Making the folder and filling it may leave steps of their own, so the drop is measured
    // against this count and not against zero.
    const int stepsBefore = int(h.state->undoHistory().undoStack().size());

    // The drop controller is given the folder controller, so the latter is declared first and
    // destroyed last.
    FolderStripController folders(h.folderServices());
    ClipDropController drops(h.folderServices(), folders);
    // Taken from the ends of the list as it stands, not by letter, so the test holds whether the
    // store lists the newest clip first or last.
    const ClipItemPtr moved = clips[original.first()];
    const ClipItemPtr target = clips[original.last()];
    drops.beginClipDrag(moved->id());
    const auto data = ClipDragModifier::mimeData(moved->id(), ClipDragPayload::text(moved->previewTitle()));
    ASSERT_TRUE(drops.performClipReorderDrop(*data, work, target, FolderDropPlacement::after));
    drops.endClipDrag();

    // If the folder reads C, B, A, then C is moved behind A and the expected order is B, A, C.
    QStringList expected = original;
    expected.removeOne(moved->previewTitle());
    expected.append(moved->previewTitle());
    EXPECT_EQ(titlesIn(h.store(), work.id), expected);
    EXPECT_EQ(h.state->selection().selectedClipID(), moved->id());
    EXPECT_EQ(h.status(), QStringLiteral("Moved %1 to Work").arg(moved->displayTitle()));
    ASSERT_EQ(h.state->undoHistory().undoStack().size(), stepsBefore + 1);
    // The drop leaves its save pending, and advancing the manual clock lets it run; no real time
    // has to pass.
    EXPECT_TRUE(h.store().hasPendingSave());
    h.clock.advance(1);
    EXPECT_FALSE(h.store().hasPendingSave());

    // One undo must bring back the selection along with the order, since the drop changed both.
    h.state->shelfHost().undo();
    EXPECT_EQ(titlesIn(h.store(), work.id), original);
    EXPECT_EQ(h.state->selection().selectedClipID(), clips["B"]->id());
    h.state->shelfHost().redo();
    EXPECT_EQ(titlesIn(h.store(), work.id), expected);
    EXPECT_EQ(h.state->selection().selectedClipID(), moved->id());

    // A drop on itself records nothing.
    drops.beginClipDrag(moved->id());
    // The redo has put the stack back at one step above the baseline, so an unchanged count here
    // means the refused drop added nothing.
    EXPECT_FALSE(drops.performClipReorderDrop(*data, work, moved, FolderDropPlacement::before));
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), stepsBefore + 1);
}

// Deletion takes two steps: the menu entry just opens the question, and the folder goes once that
// is confirmed.
TEST(ShelfClipDrop, ConfirmedDeletionRemovesTheFolderAndItsClips)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    // This clip stays outside the folder. It shows that the deletion spares other clips, and it is
    // the one the selection falls back to in the history.
    const ClipItemPtr kept = h.addTextClip(QStringLiteral("kept"));
    for (const char* title : { "one", "two" })
        h.state->shelfHost().moveClip(h.addTextClip(QString::fromLatin1(title)), work, false);
    h.state->selection().setSelectedCategory(work);

    FolderStripController folders(h.folderServices());
    folders.deleteFolderFromMenu(work);
    // Stops the test if no question is open, before the pending folder is dereferenced below.
    ASSERT_TRUE(folders.isModalOpen());
    folders.confirmFolderDeletion(*folders.categoryPendingDeletion());
    EXPECT_FALSE(folders.isModalOpen());
    EXPECT_FALSE(h.preferences->category(work.id));
    EXPECT_TRUE(titlesIn(h.store(), work.id).isEmpty());
    EXPECT_EQ(h.state->selection().selectedCategory(), ClipCategory::history());
    EXPECT_EQ(h.state->selection().selectedClipID(), kept->id());
}

} // namespace

namespace {

TEST(ShelfClipDrop, TheShelfViewShowsTheConfirmationOverItsContent)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    std::unique_ptr<QWidget> view(h.state->makeShelfView(nullptr));
    auto* shelf = qobject_cast<ShelfView*>(view.get());
    ASSERT_TRUE(shelf);
    shelf->resize(1200, 362);
    ASSERT_TRUE(shelf->overlayContent());
    // The shelf is never shown in this test, so isVisible() would be false whatever the slot does;
    // isHidden() tells whether the slot itself is hidden.
    EXPECT_TRUE(shelf->overlaySlot()->isHidden());
    // Goes through the state's own folder controller, the one this view follows; a separate
    // controller as in the tests above would not exercise that link.
    h.state->shelf().folders().deleteFolderFromMenu(work);
    EXPECT_FALSE(shelf->overlaySlot()->isHidden());
    h.state->shelf().folders().cancelFolderDeletion();
    EXPECT_TRUE(shelf->overlaySlot()->isHidden());
    EXPECT_TRUE(h.preferences->category(work.id));

    // The marker of a card drag ends with the drag.
    ClipItemPtr clip = h.addTextClip(QStringLiteral("dragged"));
    // The card's callbacks are called directly, so the marker can be checked without running a
    // real drag.
    const ClipCardActions actions = h.state->shelf().cards().cardActions(clip);
    actions.dragStarted();
    EXPECT_TRUE(h.state->shelf().drops().isInternalClipDrag());
    actions.dragEnded();
    EXPECT_FALSE(h.state->shelf().drops().isInternalClipDrag());
}

// Clips with these texts, moved into `folder` in order, by text.
QHash<QString, ClipItemPtr> addClipsTo(AppStateHarness& h, const ClipCategory& folder, QList<const char*> texts)
{
    QHash<QString, ClipItemPtr> clips;
    for (const char* text : texts) {
        ClipItemPtr clip = h.addTextClip(QString::fromLatin1(text));
        h.state->shelfHost().moveClip(clip, folder, false);
        // The text is the key, so the texts must differ: a repeated one would replace the earlier
        // clip in the map, though both would be in the folder.
        clips.insert(QString::fromLatin1(text), clip);
    }
    return clips;
}

// Runs the shelf's coalesced passes (on the manual clock) until `done`.
bool settle(AppStateHarness& h, const std::function<bool()>& done)
{
    // The clock moves by 0.01 before each look at the condition. Without that step, work scheduled
    // on the manual clock would never come due and the wait would run out.
    return waitUntil([&] {
        h.clock.advance(0.01);
        return done();
    });
}

// The real shelf of the application state, on screen at the design size.
struct ShownShelf {
    std::unique_ptr<QWidget> view;
    // The widget owned by `view` under its real type, or null if the state made something else;
    // callers assert it before use.
    ShelfView* shelf = nullptr;

    // A fatal gtest assertion cannot be used in a constructor, so a failed cast leaves `shelf`
    // null for the test to check. The harness must outlive this object, which is why each test
    // declares it first.
    explicit ShownShelf(AppStateHarness& h)
    {
        h.shelf.visible = true;
        view.reset(h.state->makeShelfView(nullptr));
        shelf = qobject_cast<ShelfView*>(view.get());
        if (!shelf)
            return;
        shelf->resize(1280, 362);
        shelf->show();
    }
    FolderStripOrEditor* folderSlot() const
    {
        // Dereferences the shelf, so this may be called only after the test has asserted it.
        return &ShelfShowing::of(*shelf)->folderSlot();
    }
};

TEST(ShelfClipDrop, TheHeaderHoldsTheFolderStripWhoseEditorTakesTheKeyboard)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    ShownShelf shown(h);
    ASSERT_TRUE(shown.shelf);
    ShelfShowing* interaction = ShelfShowing::of(*shown.shelf);
    FolderStripOrEditor* slot = shown.folderSlot();
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->strip().isVisible());
    EXPECT_TRUE(slot->strip().tabRect(work.id).has_value());

    FolderStripController& folders = h.state->shelf().folders();
    // The editing flag is what the checks below follow: it must be set while the editor or the
    // deletion question is open, and clear again once the editor has closed.
    ShelfKeyboardController& keys = interaction->keys();
    EXPECT_FALSE(keys.keyState().isEditing);
    folders.startEditingFolder(work);
    EXPECT_TRUE(slot->editor().isVisible());
    EXPECT_FALSE(slot->strip().isVisible());
    EXPECT_TRUE(keys.keyState().isEditing);
    // Escape closes the editor unsaved and leaves the shelf up.
    keys.handleEscapeKey();
    EXPECT_FALSE(folders.folderEditorDraft());
    EXPECT_TRUE(slot->strip().isVisible());
    EXPECT_FALSE(keys.keyState().isEditing);
    // Escape was used up by the editor, so the shelf was not asked to hide.
    EXPECT_EQ(h.shelf.hideCount, 0);

    folders.deleteFolderFromMenu(work);
    // The deletion question counts as editing too, and Escape answers it with a cancel: the folder
    // is still there afterwards.
    EXPECT_TRUE(keys.keyState().isEditing);
    keys.handleEscapeKey();
    EXPECT_FALSE(folders.isModalOpen());
    EXPECT_TRUE(h.preferences->category(work.id));
}

TEST(ShelfClipDrop, ARightPressOpensTheTabsMenuInAPopoverThatEscapeClosesFirst)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    ShownShelf shown(h);
    ASSERT_TRUE(shown.shelf);
    ShelfShowing* interaction = ShelfShowing::of(*shown.shelf);
    FolderStripOrEditor* slot = shown.folderSlot();
    ASSERT_TRUE(slot);
    FolderStripController& folders = h.state->shelf().folders();

    // The new folder comes last: scroll the strip to its end.
    slot->strip().setScrollOffset(1e6);
    // Read after the scrolling, because the press needs the place where the tab is now.
    const std::optional<QRect> tab = slot->strip().tabRect(work.id);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(slot->strip().rect().contains(tab->center()));
    QTest::mousePress(&slot->strip(), Qt::RightButton, {}, tab->center());
    EXPECT_EQ(folders.contextMenuCategoryID(), work.id);
    PopoverHost* popover = slot->folderMenuPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPresented());
    auto* menu = qobject_cast<FolderMenu*>(popover->content());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->folder().id, work.id);

    // Escape closes the menu before it would hide the shelf.
    interaction->keys().handleEscapeKey();
    EXPECT_FALSE(folders.contextMenuCategoryID());
    EXPECT_FALSE(slot->folderMenuPopover());
    EXPECT_EQ(h.shelf.hideCount, 0);

    // Dismissed from outside (a click elsewhere), the menu's id is cleared.
    QTest::mousePress(&slot->strip(), Qt::RightButton, {}, tab->center());
    // Asked for anew: the pointer from before belongs to the menu that Escape closed and must not
    // be used again.
    ASSERT_TRUE(slot->folderMenuPopover());
    slot->folderMenuPopover()->dismiss();
    EXPECT_FALSE(folders.contextMenuCategoryID());
    EXPECT_FALSE(slot->folderMenuPopover());
}

// A drag entering `target` at `at`, moving there, and dropping unless told
// not to; answers whether the drop (or, without one, the last move) was taken.
struct SyntheticDrag {
    QWidget* target;
    // Borrowed, not owned: the mime data must live until the last event has been sent.
    const QMimeData* data;

    bool hover(QPointF at) const
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        // A refused enter ends the attempt: no move is sent to a target that did not take the
        // drag.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at.toPoint(), actions, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &move);
        return move.isAccepted();
    }
    bool drop(QPointF at) const
    {
        // Hovers again on its own, so a test may call hover() first to look at the indicator and
        // then drop at the same point.
        const bool hovered = hover(at);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QDragLeaveEvent leave;
        // Qt sends no drop where the last move was refused, only a leave.
        QCoreApplication::sendEvent(target, hovered ? static_cast<QEvent*>(&drop) : &leave);
        return hovered && drop.isAccepted();
    }
};

// Unlike titlesIn, this follows the selected folder, as the shelf does.
QStringList visibleTitles(AppState& state)
{
    QStringList titles;
    for (const ClipItemPtr& clip : state.fetchVisibleClips())
        titles.append(clip->previewTitle());
    return titles;
}

// Each case drags the card that is first at that moment and starts from the order the last case
// left. With cards 1, 2, 3, 4 the steps give 2, 1, 3, 4, then 1, 2, 3, 4 again, then 2, 3, 4, 1.
TEST(ShelfClipDrop, DropsOnTheRailReorderBeforeOrAfterACardOrAtItsEndAndRefuseOutsideText)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    QHash<QString, ClipItemPtr> clips = addClipsTo(h, work, { "A", "B", "C", "D" });
    h.state->selection().setSelectedCategory(work);
    ShownShelf shown(h);
    ASSERT_TRUE(shown.shelf);
    RailView* rail = shown.shelf->railView();
    // The rail is filled by a later pass, so the drops must wait until all four cards are on it.
    ASSERT_TRUE(settle(h, [&] { return rail->clips().size() == 4; }));
    const QStringList original = visibleTitles(*h.state);
    // Card frames are in design units while events carry viewport pixels; every point is
    // multiplied by this factor.
    const double scale = DesignScale::of(*rail->viewport());
    // A point on card `index` at `x` design units from its leading edge.
    const auto onCard = [&](qsizetype index, double x) {
        const QRectF frame = RailMetrics::frame(index);
        return QPointF(frame.left() + x, frame.center().y()) * scale;
    };
    ClipDropController& drops = h.state->shelf().drops();
    const auto dragOf = [&](const QString& title) {
        const ClipItemPtr clip = clips[title];
        // Also starts the drag in the controller, so each call needs a matching endClipDrag().
        drops.beginClipDrag(clip->id());
        return ClipDragModifier::mimeData(clip->id(), ClipDragPayload::text(title));
    };

    struct Case {
        const char* name;
        qsizetype card; // -1: the free space behind the last card
        double x;
        FolderDropPlacement placement;
    };
    // The second case lies exactly on the card's middle line, which already counts as after the
    // card.
    const Case cases[] = {
        { "before a card", 2, 40, FolderDropPlacement::before },
        { "after a card", 1, ClipDropController::cardMiddleX, FolderDropPlacement::after },
        { "the rail's free space", -1, 0, FolderDropPlacement::after },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = visibleTitles(*h.state);
        const QString moved = before.first();
        const QString target = c.card < 0 ? before.last() : before.at(c.card);
        // The free space is reached 60 design units beyond the trailing edge of the last card.
        const QPointF at = c.card < 0 ? onCard(before.size() - 1, RailMetrics::cardWidth + 60) : onCard(c.card, c.x);
        const auto data = dragOf(moved);
        SyntheticDrag drag { rail->viewport(), data.get() };
        ASSERT_TRUE(drag.hover(at));
        // Behind the last card there is no card to mark, so no target is set, yet the drop still
        // lands at the end.
        if (c.card >= 0)
            EXPECT_EQ(drops.dropIndicator(clips[target]->id()), c.placement);
        else
            EXPECT_FALSE(drops.clipReorderTargetID());
        EXPECT_TRUE(drag.drop(at));
        drops.endClipDrag();
        EXPECT_FALSE(drops.clipReorderTargetID());

        QStringList expected = before;
        expected.removeOne(moved);
        // The target is looked up after the moved title is taken out. For 1, 2, 3, 4 with 1 going
        // before 3, the rest is 2, 3, 4, the target's index is 1, and the result is 2, 1, 3, 4.
        expected.insert(expected.indexOf(target) + (c.placement == FolderDropPlacement::after ? 1 : 0), moved);
        EXPECT_EQ(visibleTitles(*h.state), expected);
        EXPECT_EQ(h.state->selection().selectedClipID(), clips[moved]->id());
        // The state has the new order at once, the rail only after a pass. The next case aims at
        // cards by position, so the rail must have caught up.
        EXPECT_TRUE(settle(h, [&] {
            QStringList onRail;
            for (const ClipItemPtr& clip : rail->clips())
                onRail.append(clip->previewTitle());
            return onRail == expected;
        }));
    }

    // Text from another program: no indicator, no proposal, the drop refused.
    const QStringList before = visibleTitles(*h.state);
    // Guards against refused text being stored as a new clip, which the folder's visible list
    // alone might not show.
    const qsizetype stored = h.store().clips().size();
    QMimeData text;
    text.setText(QStringLiteral("from elsewhere"));
    SyntheticDrag outside { rail->viewport(), &text };
    EXPECT_FALSE(outside.hover(onCard(1, 20)));
    EXPECT_FALSE(drops.clipReorderTargetID());
    EXPECT_FALSE(outside.drop(onCard(1, 20)));
    EXPECT_EQ(visibleTitles(*h.state), before);
    EXPECT_EQ(h.store().clips().size(), stored);

    // The three reorders come undone one by one.
    h.state->shelfHost().undo();
    h.state->shelfHost().undo();
    h.state->shelfHost().undo();
    EXPECT_EQ(visibleTitles(*h.state), original);
}

TEST(ShelfClipDrop, ADropOnTheEmptyStateMovesTheClipIntoTheEmptyFolder)
{
    AppStateHarness h;
    const ClipCategory empty = h.state->shelfHost().createFolder(QStringLiteral("Empty"), ClipFolderColor::green, std::nullopt);
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("lonely"));
    h.state->selection().setSelectedCategory(empty);
    ShownShelf shown(h);
    ShelfView* shelf = shown.shelf;
    ASSERT_TRUE(shelf);
    // The empty state must be showing before the drop, as the events go to the shelf itself and
    // not to the rail.
    ASSERT_TRUE(settle(h, [&] { return shelf->showsEmptyState(); }));
    const QPointF at = shelf->railAreaRect().center() * DesignScale::of(*shelf);

    QMimeData text;
    text.setText(QStringLiteral("from elsewhere"));
    // Tried first, while the folder is still empty, so both drops meet the same state and differ
    // in their data alone.
    EXPECT_FALSE((SyntheticDrag { shelf, &text }.drop(at)));

    // No drag is announced to the controller here: the clip's mime data is enough for this drop.
    const auto data = ClipDragModifier::mimeData(clip->id(), ClipDragPayload::text(QStringLiteral("lonely")));
    EXPECT_TRUE((SyntheticDrag { shelf, data.get() }.drop(at)));
    EXPECT_EQ(clip->categoryRaw(), empty.id);
    EXPECT_TRUE(settle(h, [&] { return !shelf->showsEmptyState(); }));
}

// The real shelf with folders: the strip in the header, the selected folder's
// cards on the rail, and the insertion bar of a clip drag over a card.
TEST(ShelfClipDrop, TheShelfWithFoldersRendersInBothSchemes)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    h.state->shelfHost().createFolder(QStringLiteral("Recipes"), ClipFolderColor::orange, std::nullopt);
    addClipsTo(h, work, { "Quarterly figures", "Meeting at ten", "https://example.org/plan", "Draft reply" });
    h.state->selection().setSelectedCategory(work);
    ShownShelf shown(h);
    ShelfView* shelf = shown.shelf;
    ASSERT_TRUE(shelf);
    const QSizeF shelfSize(1280, 362);
    RailView* rail = shelf->railView();
    ASSERT_TRUE(settle(h, [&] { return rail->clips().size() == 4; }));
    ClipDropController& drops = h.state->shelf().drops();
    // Sets the indicator through the controller, without events: the first card is dragged and the
    // bar stands before the third.
    drops.beginClipDrag(rail->clips().at(0)->id());
    drops.updateClipReorderTarget(*rail->clips().at(2), FolderDropPlacement::before);

    // Rendered while the drag is still open, since ending it clears the target and with it the
    // bar.
    const SchemeRenders renders = renderForReview(*shelf, QStringLiteral("shelf-with-folders"), 1, shelfSize);
    // The bar's frame is relative to the rail, so it is shifted by the rail's position to find it
    // in the picture of the shelf.
    const QRectF bar = RailView::dropIndicatorFrame(RailMetrics::frame(2), FolderDropPlacement::before)
                           .translated(rail->geometry().topLeft());
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QImage& image = renders[scheme];
        // The insertion bar is drawn in the accent colour.
        const QColor accent = SystemColors::color(SystemColor::accent, scheme);
        const QColor middle = pixelAt(image, bar.center());
        // Compares hue with some tolerance instead of the exact colour. The saturation check is
        // needed beside it because Qt gives grey a hue of -1, which could pass as close to a red
        // accent.
        EXPECT_LT(std::abs(middle.hue() - accent.hue()), 12);
        EXPECT_GT(middle.saturation(), 120);
    }
    drops.endClipDrag();
}

} // namespace
