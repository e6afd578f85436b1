#include "AppStateHarness.h"

#include "capture/ClipDragModifier.h"
#include "cards/PopoverHost.h"
#include "shelf/ClipDropController.h"
#include "shelf/FolderMenu.h"
#include "shelf/FolderEditorBar.h"
#include "shelf/FolderStrip.h"
#include "shelf/FolderStripController.h"
#include "shelf/FolderStripOrEditor.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfHeaderBar.h"
#include "shelf/ShelfInteraction.h"
#include "shelf/ShelfKeyboardController.h"
#include "shelf/ShelfView.h"

#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

QStringList titlesIn(ClipStore& store, const QString& folderID)
{
    QStringList titles;
    for (const ClipItemPtr& clip : store.clips())
        if (clip->categoryRaw() == folderID)
            titles.append(clip->previewTitle());
    return titles;
}

TEST(ShelfClipDrop, AReorderIsOneUndoStepWithItsStatusLine)
{
    AppStateHarness h;
    const ClipCategory work = h.state->createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    QHash<QString, ClipItemPtr> clips;
    for (const char* title : { "A", "B", "C" }) {
        ClipItemPtr clip = h.addTextClip(QString::fromLatin1(title));
        h.state->moveClip(clip, work, false);
        clips.insert(QString::fromLatin1(title), clip);
    }
    h.state->setSelectedCategory(work);
    h.state->setSelectedClipID(clips["B"]->id());
    const QStringList original = titlesIn(h.store(), work.id);
    const int stepsBefore = int(h.state->undoStack().size());

    FolderStripController folders(*h.state, h.clock);
    ClipDropController drops(*h.state, folders);
    const ClipItemPtr moved = clips[original.first()];
    const ClipItemPtr target = clips[original.last()];
    drops.beginClipDrag(moved->id());
    const auto data = ClipDragModifier::mimeData(moved->id(), ClipDragPayload::text(moved->previewTitle()));
    ASSERT_TRUE(drops.performClipReorderDrop(*data, work, target, FolderDropPlacement::after));
    drops.endClipDrag();

    QStringList expected = original;
    expected.removeOne(moved->previewTitle());
    expected.append(moved->previewTitle());
    EXPECT_EQ(titlesIn(h.store(), work.id), expected);
    EXPECT_EQ(h.state->selectedClipID(), moved->id());
    EXPECT_EQ(h.status(), QStringLiteral("Moved %1 to Work").arg(moved->displayTitle()));
    ASSERT_EQ(h.state->undoStack().size(), stepsBefore + 1);
    EXPECT_TRUE(h.store().hasPendingSave());
    h.clock.advance(1);
    EXPECT_FALSE(h.store().hasPendingSave());

    h.state->undo();
    EXPECT_EQ(titlesIn(h.store(), work.id), original);
    EXPECT_EQ(h.state->selectedClipID(), clips["B"]->id());
    h.state->redo();
    EXPECT_EQ(titlesIn(h.store(), work.id), expected);
    EXPECT_EQ(h.state->selectedClipID(), moved->id());

    // A drop on itself records nothing.
    drops.beginClipDrag(moved->id());
    EXPECT_FALSE(drops.performClipReorderDrop(*data, work, moved, FolderDropPlacement::before));
    EXPECT_EQ(h.state->undoStack().size(), stepsBefore + 1);
}

TEST(ShelfClipDrop, ConfirmedDeletionRemovesTheFolderAndItsClips)
{
    AppStateHarness h;
    const ClipCategory work = h.state->createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    const ClipItemPtr kept = h.addTextClip(QStringLiteral("kept"));
    for (const char* title : { "one", "two" })
        h.state->moveClip(h.addTextClip(QString::fromLatin1(title)), work, false);
    h.state->setSelectedCategory(work);

    FolderStripController folders(*h.state, h.clock);
    folders.deleteFolderFromMenu(work);
    ASSERT_TRUE(folders.isModalOpen());
    folders.confirmFolderDeletion(*folders.categoryPendingDeletion());
    EXPECT_FALSE(folders.isModalOpen());
    EXPECT_FALSE(h.preferences->category(work.id));
    EXPECT_TRUE(titlesIn(h.store(), work.id).isEmpty());
    EXPECT_EQ(h.state->selectedCategory(), ClipCategory::history());
    EXPECT_EQ(h.state->selectedClipID(), kept->id());
}

} // namespace

namespace {

TEST(ShelfClipDrop, TheShelfViewShowsTheConfirmationOverItsContent)
{
    AppStateHarness h;
    const ClipCategory work = h.state->createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    std::unique_ptr<QWidget> view(h.state->makeShelfView(nullptr));
    auto* shelf = qobject_cast<ShelfView*>(view.get());
    ASSERT_TRUE(shelf);
    shelf->resize(1200, 362);
    ASSERT_TRUE(shelf->overlayContent());
    EXPECT_TRUE(shelf->overlaySlot()->isHidden());
    h.state->folderStripController().deleteFolderFromMenu(work);
    EXPECT_FALSE(shelf->overlaySlot()->isHidden());
    h.state->folderStripController().cancelFolderDeletion();
    EXPECT_TRUE(shelf->overlaySlot()->isHidden());
    EXPECT_TRUE(h.preferences->category(work.id));

    // The marker of a card drag ends with the drag.
    ClipItemPtr clip = h.addTextClip(QStringLiteral("dragged"));
    const ClipCardActions actions = h.state->shelfController().cardActions(clip);
    actions.dragStarted();
    EXPECT_TRUE(h.state->clipDropController().isInternalClipDrag());
    actions.dragEnded();
    EXPECT_FALSE(h.state->clipDropController().isInternalClipDrag());
}

TEST(ShelfClipDrop, TheHeaderHoldsTheFolderStripWhoseEditorTakesTheKeyboard)
{
    AppStateHarness h;
    const ClipCategory work = h.state->createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    std::unique_ptr<QWidget> view(h.state->makeShelfView(nullptr));
    auto* shelf = qobject_cast<ShelfView*>(view.get());
    ASSERT_TRUE(shelf);
    shelf->resize(1200, 362);
    shelf->show();
    ShelfInteraction* interaction = ShelfInteraction::of(*shelf);
    ASSERT_TRUE(interaction);
    auto* slot = interaction->header().folderSlot()->findChild<FolderStripOrEditor*>();
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->strip().isVisible());
    EXPECT_TRUE(slot->strip().tabRect(work.id).has_value());

    FolderStripController& folders = h.state->folderStripController();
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
    EXPECT_EQ(h.shelf.hideCount, 0);

    folders.deleteFolderFromMenu(work);
    EXPECT_TRUE(keys.keyState().isEditing);
    keys.handleEscapeKey();
    EXPECT_FALSE(folders.isModalOpen());
    EXPECT_TRUE(h.preferences->category(work.id));
}

TEST(ShelfClipDrop, ARightPressOpensTheTabsMenuInAPopoverThatEscapeClosesFirst)
{
    AppStateHarness h;
    const ClipCategory work = h.state->createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    h.shelf.visible = true;
    std::unique_ptr<QWidget> view(h.state->makeShelfView(nullptr));
    auto* shelf = qobject_cast<ShelfView*>(view.get());
    ASSERT_TRUE(shelf);
    shelf->resize(1200, 362);
    shelf->show();
    ShelfInteraction* interaction = ShelfInteraction::of(*shelf);
    auto* slot = interaction->header().folderSlot()->findChild<FolderStripOrEditor*>();
    ASSERT_TRUE(slot);
    FolderStripController& folders = h.state->folderStripController();

    // The new folder comes last: scroll the strip to its end.
    slot->strip().setScrollOffset(1e6);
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
    ASSERT_TRUE(slot->folderMenuPopover());
    slot->folderMenuPopover()->dismiss();
    EXPECT_FALSE(folders.contextMenuCategoryID());
    EXPECT_FALSE(slot->folderMenuPopover());
}

} // namespace
