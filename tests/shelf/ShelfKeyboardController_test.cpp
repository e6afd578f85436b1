#include "shelf/keys/ShelfKeyboardController.h"

#include "model/ClipItem.h"
#include "shelf/rail/RailController.h"
#include "shelf/search/ShelfSearchController.h"
#include "shelf/ShelfController.h"
#include "store/ClipEdits.h"
#include "store/ClipSearch.h"
#include "support/shelf/FakeShelfHost.h"

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

// The key table carried out on the shelf's real state, over the fake
// application state and the manual clock.
struct ShelfKeys : ::testing::Test {
    FakeShelfHost host;
    std::unique_ptr<ShelfController> shelf;
    ShelfSearchController* search = nullptr;
    std::unique_ptr<ShelfKeyboardController> keys;

    // Texts copied in order; the last comes first on the rail.
    void make(const QStringList& texts)
    {
        for (const QString& text : texts)
            host.addText(text);
        shelf = std::make_unique<ShelfController>(host.services());
        search = &shelf->search();
        keys = std::make_unique<ShelfKeyboardController>(shelf->parts());
        settle();
    }
    void settle() { host.manualClock.advance(0); }

    // A press: routed on the present state, then carried out.
    ShelfKeyAction press(ShelfKey key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
        bool repeat = false)
    {
        const ShelfKeyDecision decision = ShelfKeyRouter::route({ key, modifiers, repeat, text }, keys->keyState());
        // As the key monitor does: a key passed on is the focused control's.
        if (decision.consumes())
            keys->perform(decision);
        settle();
        return decision.action;
    }

    ClipItemPtr clip(const QString& title) const
    {
        for (const ClipItemPtr& c : host.clipStore->clips())
            if (c->previewTitle() == title)
                return c;
        return nullptr;
    }
    std::optional<QUuid> idOf(const QString& title) const { return clip(title)->id(); }
};

TEST_F(ShelfKeys, ReturnPastesTheSelectedOrFirstClipOrAppliesTheHighlightedSuggestion)
{
    make({ "one", "two", "three" });
    host.selection.setSelectedClipID(std::nullopt);
    EXPECT_EQ(press(ShelfKey::returnKey, {}, "\r"), ShelfKeyAction::activate);
    ASSERT_EQ(host.pasted.size(), 1);
    EXPECT_EQ(host.pasted[0]->previewTitle(), QStringLiteral("three"));
    EXPECT_EQ(host.selection.selectedClipID(), idOf("three"));
    host.selection.setSelectedClipID(idOf("one"));
    press(ShelfKey::keypadEnter, {}, "\r");
    EXPECT_EQ(host.pasted.last()->previewTitle(), QStringLiteral("one"));

    // With the list open, Return turns the highlighted row into a token.
    shelf->search().setSearchFocused(true);
    host.selection.setSearchText(QStringLiteral("te"));
    settle();
    ASSERT_TRUE(search->areSearchSuggestionsVisible());
    press(ShelfKey::down);
    press(ShelfKey::returnKey, {}, "\r");
    EXPECT_EQ(host.pasted.size(), 2);
    ASSERT_EQ(host.selection.searchTokens().size(), 1);
    EXPECT_EQ(host.selection.searchTokens()[0].id(), QStringLiteral("kind:richText"));
    EXPECT_TRUE(host.selection.searchText().isEmpty());
    EXPECT_TRUE(shelf->search().isSearchFocused());
}

TEST_F(ShelfKeys, ReturnOnAnEmptyRailIsTakenAndDoesNothing)
{
    make({});
    EXPECT_EQ(press(ShelfKey::returnKey, {}, "\r"), ShelfKeyAction::activate);
    EXPECT_TRUE(host.pasted.isEmpty());
    EXPECT_FALSE(host.selection.selectedClipID());
}

TEST_F(ShelfKeys, TabAndShiftTabWalkTheFoldersAndWrap)
{
    make({ "one", "two" });
    const QList<ClipCategory> folders = host.prefs->categories();
    ASSERT_GE(folders.size(), 2);
    shelf->cards().setPreviewingClipID(idOf("two"));
    EXPECT_EQ(press(ShelfKey::tab, Qt::ShiftModifier), ShelfKeyAction::switchFolderBackward);
    EXPECT_EQ(host.selection.selectedCategory().id, folders.last().id);
    EXPECT_FALSE(shelf->cards().previewingClipID());
    EXPECT_TRUE(shelf->displayedClips().isEmpty());
    EXPECT_FALSE(host.selection.selectedClipID());
    press(ShelfKey::tab, {}, "\t");
    EXPECT_EQ(host.selection.selectedCategory().id, ClipCategory::historyID());
    EXPECT_EQ(shelf->displayedClips().size(), 2);
    EXPECT_EQ(host.selection.selectedClipID(), idOf("two"));
    // Held, Tab switches once.
    EXPECT_EQ(press(ShelfKey::tab, {}, "\t", true), ShelfKeyAction::passOn);
    EXPECT_EQ(host.selection.selectedCategory().id, ClipCategory::historyID());
}

TEST_F(ShelfKeys, TypingStartsASearchAndClosesThePreview)
{
    make({ "apple pie", "banana bread" });
    shelf->cards().setPreviewingClipID(idOf("apple pie"));
    EXPECT_EQ(press(ShelfKey::other, Qt::ShiftModifier, "A"), ShelfKeyAction::typeSearchText);
    EXPECT_EQ(host.selection.searchText(), QStringLiteral("A"));
    EXPECT_TRUE(shelf->search().isSearchFocused());
    EXPECT_FALSE(shelf->cards().previewingClipID());
    // From now on letters belong to the field.
    EXPECT_EQ(press(ShelfKey::other, {}, "p"), ShelfKeyAction::passOn);
}

TEST_F(ShelfKeys, BackspaceDropsTheLastTokenFromTheEmptyField)
{
    make({ "one" });
    const ClipSearchToken link { ClipSearchToken::Scope::kind, "link", "Link", "link" };
    const ClipSearchToken image { ClipSearchToken::Scope::kind, "image", "Image", "photo" };
    host.selection.setSearchTokens({ link, image });
    shelf->search().setSearchFocused(true);
    shelf->search().setHighlightedSuggestionID(QStringLiteral("kind:text"));
    EXPECT_EQ(press(ShelfKey::backspace, {}, "\b"), ShelfKeyAction::removeLastSearchToken);
    EXPECT_EQ(host.selection.searchTokens(), QList<ClipSearchToken> { link });
    EXPECT_FALSE(shelf->search().highlightedSuggestionID());
    host.selection.setSearchText(QStringLiteral(" "));
    EXPECT_EQ(press(ShelfKey::backspace, {}, "\b"), ShelfKeyAction::passOn);
}

TEST_F(ShelfKeys, EscapeClosesAPopoverThenThePreviewThenHides)
{
    make({ "one", "two" });
    shelf->setShowingSyncDetails(true);
    shelf->cards().setPreviewingClipID(idOf("one"));
    press(ShelfKey::escape);
    EXPECT_FALSE(shelf->isShowingSyncDetails());
    EXPECT_TRUE(shelf->cards().previewingClipID());
    EXPECT_EQ(host.hides, 0);
    press(ShelfKey::escape);
    EXPECT_FALSE(shelf->cards().previewingClipID());
    EXPECT_EQ(host.hides, 0);
    press(ShelfKey::escape);
    EXPECT_EQ(host.hides, 1);

    // The delete-folder confirmation holds the keyboard; Escape cancels it.
    shelf->folders().deleteFolderFromMenu(ClipCategory::personal());
    EXPECT_EQ(press(ShelfKey::returnKey, {}, "\r"), ShelfKeyAction::passOn);
    EXPECT_FALSE(keys->isRestoreSelectedEnabled());
    keys->closeShelf();
    EXPECT_FALSE(shelf->folders().categoryPendingDeletion());
    EXPECT_EQ(host.hides, 1);

    // Under the folder editor Escape passes on; the hidden Close Shelf closes the editor.
    shelf->folders().startCreatingFolder();
    EXPECT_EQ(press(ShelfKey::escape), ShelfKeyAction::passOn);
    keys->closeShelf();
    EXPECT_FALSE(shelf->folders().folderEditorDraft());
    EXPECT_EQ(host.hides, 1);
}

// A search the user is in the middle of goes before the shelf does: the first
// Escape clears the typed text and the tokens (the suggestion list closes
// with the text), the next one hides.
TEST_F(ShelfKeys, EscapeClearsASearchAndItsSuggestionsBeforeHiding)
{
    make({ "tea notes", "coffee notes" });
    const ClipSearchToken link { ClipSearchToken::Scope::kind, "link", "Link", "link" };
    EXPECT_EQ(press(ShelfKey::other, {}, "t"), ShelfKeyAction::typeSearchText);
    host.selection.setSearchText(QStringLiteral("te"));
    host.selection.setSearchTokens({ link });
    settle();
    ASSERT_TRUE(search->areSearchSuggestionsVisible());
    EXPECT_EQ(press(ShelfKey::escape), ShelfKeyAction::escape);
    EXPECT_TRUE(host.selection.searchText().isEmpty());
    EXPECT_TRUE(host.selection.searchTokens().isEmpty());
    EXPECT_FALSE(search->areSearchSuggestionsVisible());
    EXPECT_EQ(host.hides, 0);
    EXPECT_EQ(press(ShelfKey::escape), ShelfKeyAction::escape);
    EXPECT_EQ(host.hides, 1);

    // Only spaces typed still count as a search to clear.
    host.selection.setSearchText(QStringLiteral("  "));
    keys->closeShelf();
    EXPECT_TRUE(host.selection.searchText().isEmpty());
    EXPECT_EQ(host.hides, 1);
}

// Escape on a search brings the whole list back at once with the keyboard
// on a clip: the one selected in the results, else the one selected as the
// search began (the results dropped it), else the first.
TEST_F(ShelfKeys, EscapeOnASearchLandsOnTheClipItWasOn)
{
    make({ "tea notes", "coffee notes", "milk notes" });
    host.selection.setSelectedClipID(idOf(QStringLiteral("coffee notes")));
    settle();
    press(ShelfKey::other, {}, "t");
    host.selection.setSearchText(QStringLiteral("tea"));
    settle();
    ASSERT_EQ(shelf->displayedClips().size(), 1);
    ASSERT_FALSE(host.selection.selectedClipID());
    press(ShelfKey::escape);
    EXPECT_EQ(shelf->displayedClips().size(), 3);
    EXPECT_EQ(host.selection.selectedClipID(), idOf(QStringLiteral("coffee notes")));
    EXPECT_FALSE(search->isSearchFocused());

    // A clip chosen among the results is kept.
    press(ShelfKey::other, {}, "m");
    host.selection.setSearchText(QStringLiteral("milk"));
    settle();
    press(ShelfKey::right);
    ASSERT_EQ(host.selection.selectedClipID(), idOf(QStringLiteral("milk notes")));
    press(ShelfKey::escape);
    EXPECT_EQ(host.selection.selectedClipID(), idOf(QStringLiteral("milk notes")));
}

// An AI answer hangs from its card: scrolled out of view it shows nowhere,
// so Escape does what the user can see (hides the shelf) and the answer
// waits for its card; in view, Escape closes it first.
TEST_F(ShelfKeys, EscapeClosesAnAIAnswerOnlyWhileItsCardIsInView)
{
    QStringList texts;
    for (int i = 0; i < 12; ++i)
        texts.append(QStringLiteral("clip %1").arg(i));
    make(texts);
    RailController& rail = shelf->rail();
    rail.handleViewportWidthChange(600);
    rail.setContentOffset(0);
    const QUuid oldest = *idOf(QStringLiteral("clip 0"));
    host.intelligence.result = IntelligenceResult { QUuid::createUuid(), IntelligenceAction::summarize, oldest,
        QStringLiteral("Summary"), QStringLiteral("Short.") };
    ASSERT_TRUE(rail.cardRect(oldest, 0));
    ASSERT_GT(rail.cardRect(oldest, 0)->left(), 600);

    EXPECT_FALSE(keys->isPopoverOpen());
    press(ShelfKey::escape);
    EXPECT_EQ(host.hides, 1);
    EXPECT_TRUE(host.intelligence.result);

    rail.setContentOffset(rail.cardRect(oldest, 0)->left() - 100);
    EXPECT_TRUE(keys->isPopoverOpen());
    press(ShelfKey::escape);
    EXPECT_FALSE(host.intelligence.result);
    EXPECT_EQ(host.hides, 1);
}

TEST_F(ShelfKeys, UndoAndRedoNeedASteptoTake)
{
    make({ "one" });
    EXPECT_EQ(press(ShelfKey::z, Qt::ControlModifier), ShelfKeyAction::passOn);
    host.undoable = true;
    host.redoable = true;
    press(ShelfKey::z, Qt::ControlModifier);
    press(ShelfKey::z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host.undos, 1);
    EXPECT_EQ(host.redos, 1);
    // A field holding the keyboard keeps Ctrl+Z for itself.
    shelf->folders().setFolderNameFocused(true);
    EXPECT_EQ(press(ShelfKey::z, Qt::ControlModifier), ShelfKeyAction::passOn);
    EXPECT_EQ(host.undos, 1);
}

TEST_F(ShelfKeys, ArrowsMoveAndHoldBackTheRailForTheNavigationWindow)
{
    QStringList texts;
    for (int i = 0; i < 10; ++i)
        texts.append(QStringLiteral("clip %1").arg(i));
    make(texts);
    shelf->rail().geometry().viewportWidth = 1280;
    host.selection.setSelectedClipID(std::nullopt);
    shelf->search().setSearchFocused(true);

    // Down from the field leaves it and moves like Right: nothing selected, the first card.
    EXPECT_EQ(press(ShelfKey::down), ShelfKeyAction::leaveSearchAndMoveRight);
    EXPECT_FALSE(shelf->search().isSearchFocused());
    EXPECT_EQ(host.selection.selectedClipID(), idOf("clip 9"));
    EXPECT_TRUE(shelf->keyboardWindow().isOpen());

    // Held Right keeps moving; each repeat restarts the 0.7 s window.
    for (int i = 0; i < 4; ++i) {
        host.manualClock.advance(0.5);
        press(ShelfKey::right, {}, {}, true);
    }
    EXPECT_EQ(host.selection.selectedClipID(), idOf("clip 5"));
    ASSERT_TRUE(shelf->rail().scrollRequest());
    EXPECT_EQ(shelf->rail().scrollRequest()->id, idOf("clip 5"));
    EXPECT_EQ(shelf->rail().scrollRequest()->anchor, RailScrollAnchor::trailingInset);
    host.manualClock.advance(0.6);
    EXPECT_TRUE(shelf->keyboardWindow().isOpen());
    host.manualClock.advance(0.1);
    EXPECT_FALSE(shelf->keyboardWindow().isOpen());

    // An open preview follows the selection; Left walks back.
    shelf->cards().setPreviewingClipID(idOf("clip 5"));
    press(ShelfKey::left);
    EXPECT_EQ(host.selection.selectedClipID(), idOf("clip 6"));
    EXPECT_EQ(shelf->cards().previewingClipID(), idOf("clip 6"));
}

TEST_F(ShelfKeys, SpacePreviewsTheHoveredCardOnlyAfterTheLastSearchEdit)
{
    make({ "one", "two" });
    host.selection.setSelectedClipID(std::nullopt);
    EXPECT_EQ(press(ShelfKey::space, {}, " "), ShelfKeyAction::togglePreview);
    EXPECT_EQ(shelf->cards().previewingClipID(), idOf("two"));
    EXPECT_EQ(host.selection.selectedClipID(), idOf("two"));
    // The previewed clip is the target, not the hovered one.
    shelf->cards().updateCardHover(clip("one"), true);
    press(ShelfKey::space, {}, " ");
    EXPECT_FALSE(shelf->cards().previewingClipID());

    // Typing in the field: Space is a space until the pointer moves onto a card.
    shelf->search().setSearchFocused(true);
    host.manualClock.advance(1);
    host.selection.setSearchText(QStringLiteral("o"));
    settle();
    EXPECT_EQ(press(ShelfKey::space, {}, " "), ShelfKeyAction::passOn);
    host.manualClock.advance(1);
    shelf->cards().updateCardHover(clip("one"), true);
    EXPECT_EQ(press(ShelfKey::space, {}, " "), ShelfKeyAction::togglePreview);
    EXPECT_EQ(shelf->cards().previewingClipID(), idOf("one"));
}

TEST_F(ShelfKeys, RestoreSelectedWaitsForTheWholeEditLock)
{
    make({ "one", "two" });
    host.selection.setSelectedClipID(idOf("one"));
    EXPECT_TRUE(keys->isRestoreSelectedEnabled());
    shelf->cards().setEditingIntelligenceResult(true);
    EXPECT_FALSE(keys->isRestoreSelectedEnabled());
    keys->restoreSelected();
    EXPECT_TRUE(host.pasted.isEmpty());
    shelf->cards().setEditingIntelligenceResult(false);
    shelf->folders().setFolderNameFocused(true);
    EXPECT_FALSE(keys->isRestoreSelectedEnabled());
    shelf->folders().setFolderNameFocused(false);
    keys->restoreSelected();
    ASSERT_EQ(host.pasted.size(), 1);
    EXPECT_EQ(host.pasted[0]->previewTitle(), QStringLiteral("one"));
    // Nothing selected: the hidden action never picks the first clip.
    host.selection.setSelectedClipID(std::nullopt);
    keys->restoreSelected();
    EXPECT_EQ(host.pasted.size(), 1);
}

} // namespace
} // namespace vorlen::test

namespace vorlen::test {
namespace {

// The header's buttons are stops between the last folder and the first: the
// wrap of Tab goes by way of them.
TEST_F(ShelfKeys, TabReachesTheHeaderButtonsBetweenTheLastFolderAndTheFirst)
{
    make({ "one" });
    int focused = -1;
    keys->setHeaderStops({ .count = [] { return 3; }, .focused = [&] { return focused; },
        .focus = [&](int stop) { focused = stop; } });
    const QList<ClipCategory> folders = host.prefs->categories();
    ASSERT_GE(folders.size(), 2);
    for (qsizetype i = 1; i < folders.size(); ++i)
        press(ShelfKey::tab, {}, "\t");
    EXPECT_EQ(host.selection.selectedCategory().id, folders.last().id);
    EXPECT_EQ(focused, -1);
    press(ShelfKey::tab, {}, "\t");
    EXPECT_EQ(focused, 0);
    EXPECT_EQ(host.selection.selectedCategory().id, folders.last().id);
    // A focused button takes Return and Space itself.
    EXPECT_EQ(press(ShelfKey::returnKey, {}, "\r"), ShelfKeyAction::passOn);
    EXPECT_TRUE(host.pasted.isEmpty());
    press(ShelfKey::tab, {}, "\t");
    press(ShelfKey::tab, {}, "\t");
    EXPECT_EQ(focused, 2);
    press(ShelfKey::tab, {}, "\t");
    EXPECT_EQ(focused, -1);
    EXPECT_EQ(host.selection.selectedCategory().id, ClipCategory::historyID());
    EXPECT_EQ(host.selection.selectedClipID(), idOf("one"));
    // Backwards from Clipboard History: the last button, then the last folder.
    press(ShelfKey::tab, Qt::ShiftModifier);
    EXPECT_EQ(focused, 2);
    press(ShelfKey::tab, Qt::ShiftModifier);
    press(ShelfKey::tab, Qt::ShiftModifier);
    press(ShelfKey::tab, Qt::ShiftModifier);
    EXPECT_EQ(focused, -1);
    EXPECT_EQ(host.selection.selectedCategory().id, folders.last().id);
    // Any other key leaves the buttons for the rail.
    press(ShelfKey::tab, {}, "\t");
    EXPECT_EQ(focused, 0);
    press(ShelfKey::left);
    EXPECT_EQ(focused, -1);
}

TEST_F(ShelfKeys, TheMenuKeyF2AndAltArrowsActOnTheSelectedCard)
{
    // "kept" stays in the history; the rest go to a folder.
    make({ "kept", "one", "two", "three" });
    const ClipCategory work = host.prefs->categories().at(1);
    for (const QString& title : { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") })
        host.clipStore->edits().moveClipToFolder(clip(title), work);
    settle();
    QList<QUuid> menus;
    QObject::connect(keys.get(), &ShelfKeyboardController::cardMenuRequested, [&](const QUuid& id) { menus.append(id); });

    // In the history a title cannot be edited: F2 does nothing there.
    host.selection.setSelectedCategory(ClipCategory::history());
    shelf->setDisplayedClips(shelf->visibleClips());
    settle();
    host.selection.setSelectedClipID(std::nullopt);
    EXPECT_EQ(press(ShelfKey::menu), ShelfKeyAction::openCardMenu);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0], host.selection.selectedClipID());
    EXPECT_EQ(press(ShelfKey::f2), ShelfKeyAction::renameSelectedClip);
    EXPECT_FALSE(shelf->cards().editingClipTitleID());

    host.selection.setSelectedCategory(work);
    shelf->setDisplayedClips(shelf->visibleClips());
    settle();
    const ClipItemList shown = shelf->liveDisplayedClips();
    ASSERT_EQ(shown.size(), 3);
    host.selection.setSelectedClipID(shown[1]->id());
    press(ShelfKey::f2);
    EXPECT_EQ(shelf->cards().editingClipTitleID(), shown[1]->id());
    shelf->cards().updateTitleEditing(shown[1], false);

    // Alt+Left and Alt+Right: before the card on the left, after the one on the right.
    press(ShelfKey::left, Qt::AltModifier);
    press(ShelfKey::right, Qt::AltModifier);
    ASSERT_EQ(host.reordered.size(), 2);
    EXPECT_EQ(host.reordered[0].target, shown[0]);
    EXPECT_EQ(host.reordered[0].placement, FolderDropPlacement::before);
    EXPECT_EQ(host.reordered[1].target, shown[2]);
    EXPECT_EQ(host.reordered[1].placement, FolderDropPlacement::after);
    EXPECT_EQ(host.reordered[1].folderID, work.id);
}

// F6 takes the keyboard to the folder tabs: the arrows pick a folder, the
// menu key opens its menu, whose items the arrows walk and Return chooses.
TEST_F(ShelfKeys, TheFolderTabsAndTheirMenuWorkFromTheKeyboard)
{
    make({ "one" });
    const QList<ClipCategory> folders = host.prefs->categories();
    ASSERT_GE(folders.size(), 3);
    EXPECT_EQ(press(ShelfKey::f6), ShelfKeyAction::focusFolderTabs);
    EXPECT_TRUE(keys->areFolderTabsFocused());
    press(ShelfKey::right);
    EXPECT_EQ(host.selection.selectedCategory().id, folders[1].id);
    EXPECT_TRUE(keys->areFolderTabsFocused());

    // Alt+Right moves the folder one place on; Clipboard History stays first.
    press(ShelfKey::right, Qt::AltModifier);
    EXPECT_EQ(host.prefs->categories().at(2).id, folders[1].id);
    press(ShelfKey::left, Qt::AltModifier);
    press(ShelfKey::left, Qt::AltModifier);
    EXPECT_EQ(host.prefs->categories().at(0).id, ClipCategory::historyID());
    EXPECT_EQ(host.prefs->categories().at(1).id, folders[1].id);

    FolderStripController& strip = shelf->folders();
    EXPECT_EQ(press(ShelfKey::menu), ShelfKeyAction::openFolderTabMenu);
    EXPECT_EQ(strip.contextMenuCategoryID(), folders[1].id);
    EXPECT_EQ(strip.folderMenuHighlight(), 0); // Rename
    press(ShelfKey::up); // wraps to the custom colour
    EXPECT_EQ(strip.folderMenuHighlight(), strip.folderMenuItemCount() - 1);
    press(ShelfKey::down);
    press(ShelfKey::down); // Delete
    EXPECT_EQ(strip.folderMenuHighlight(), 1);
    EXPECT_EQ(press(ShelfKey::returnKey, {}, "\r"), ShelfKeyAction::chooseFolderMenuItem);
    EXPECT_FALSE(strip.contextMenuCategoryID());
    ASSERT_TRUE(strip.categoryPendingDeletion());
    EXPECT_EQ(strip.categoryPendingDeletion()->id, folders[1].id);
    strip.cancelFolderDeletion();

    // Back to the clips: an empty folder's tab keeps the keyboard, there
    // being no clip to take it; Clipboard History's gives it to its clip.
    press(ShelfKey::f6);
    EXPECT_TRUE(keys->areFolderTabsFocused());
    press(ShelfKey::left);
    ASSERT_EQ(host.selection.selectedCategory().id, ClipCategory::historyID());
    press(ShelfKey::f6);
    EXPECT_FALSE(keys->areFolderTabsFocused());
}

} // namespace
} // namespace vorlen::test
