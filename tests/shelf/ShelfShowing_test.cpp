#include "shelf/ShelfShowing.h"

#include "model/ClipItem.h"
#include "ui/controls/HeaderIconButton.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/ShelfController.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/folders/FolderStripOrEditor.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/header/ShelfHeaderPresenter.h"
#include "shelf/keys/ShelfKeyboardController.h"
#include "shelf/search/ShelfSearchBar.h"
#include "shelf/search/ShelfSearchController.h"
#include "shelf/ShelfView.h"
#include "shelf/header/SyncDetailsPopover.h"
#include "shelf/header/SyncStatusBadge.h"
#include "store/ClipSearch.h"
#include "ui/controls/RenameField.h"
#include "ui/look/SystemColors.h"
#include "support/ui/OffscreenRender.h"
#include "support/shelf/FakeShelfHost.h"
#include "support/shelf/ShelfWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

// The shelf as one showing puts it on screen: the root view in a window of
// its own, the header, the key monitor and the hidden actions, over the fake
// application state. Keys go in through QTest, as the window would get them.
struct ShelfOnScreen : ::testing::Test {
    FakeShelfHost host;
    std::unique_ptr<ShelfController> shelf;
    std::unique_ptr<QWidget> window;
    ShelfView* view = nullptr;
    ShelfShowing* interaction = nullptr;

    void make(const QStringList& texts)
    {
        for (const QString& text : texts)
            host.addText(text);
        shelf = std::make_unique<ShelfController>(host.services());
        window = std::make_unique<QWidget>();
        view = showShelfInWindow(*shelf, *window);
        interaction = ShelfShowing::of(*view);
        settle();
    }
    // The panel makes a new root view for every showing and lets the old one
    // go once the new one is in place.
    void replaceView()
    {
        ShelfView* old = view;
        old->hide();
        window->layout()->removeWidget(old);
        old->deleteLater();
        view = ShelfShowing::make(*shelf, window.get());
        window->layout()->addWidget(view);
        interaction = ShelfShowing::of(*view);
    }
    void settle()
    {
        host.manualClock.advance(0);
        QCoreApplication::processEvents();
    }
    QWidget* focus() const { return QApplication::focusWidget() ? QApplication::focusWidget() : window.get(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focus(), k, modifiers);
        settle();
    }
    QLineEdit* field() const { return interaction->header().searchBar()->field(); }
    ClipItemPtr clip(const QString& title) const
    {
        for (const ClipItemPtr& c : host.clipStore->clips())
            if (c->previewTitle() == title)
                return c;
        return nullptr;
    }
};

TEST_F(ShelfOnScreen, TheHeaderFillsItsSlotAndTypingStartsASearchInTheField)
{
    make({ "tea notes", "coffee notes" });
    EXPECT_EQ(view->headerContent(), &interaction->header());
    ASSERT_NE(interaction, nullptr);
    EXPECT_FALSE(field()->hasFocus());

    QTest::keyClicks(focus(), "t");
    settle();
    EXPECT_EQ(host.selection.searchText(), QStringLiteral("t"));
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(field()->text(), QStringLiteral("t"));
    // Later letters reach the field itself, which writes the search.
    QTest::keyClicks(focus(), "e");
    settle();
    EXPECT_EQ(host.selection.searchText(), QStringLiteral("te"));
    SearchSuggestionList* list = interaction->presenter().suggestionList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->suggestions().first().title, QStringLiteral("Text"));
    EXPECT_TRUE(field()->hasFocus());

    // Down highlights the next row, Return applies it and the field keeps typing.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_EQ(host.selection.searchTokens().size(), 1);
    EXPECT_EQ(host.selection.searchTokens()[0].id(), QStringLiteral("kind:richText"));
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(list->isPresented());
    // It fades out and stays shut: the change of its rows that the token made
    // lands with the fade and opens nothing again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 10000));
    EXPECT_FALSE(list->isPresented());
    EXPECT_TRUE(host.pasted.isEmpty());
    EXPECT_EQ(interaction->header().searchBar()->chips().size(), 1);
    // Backspace in the empty field drops the chip.
    key(Qt::Key_Backspace);
    EXPECT_TRUE(host.selection.searchTokens().isEmpty());
}

// The list is a window of its own: the shelf leaving the screen (after a
// paste, say) takes it along instead of leaving it on the desktop.
TEST_F(ShelfOnScreen, TheSuggestionListClosesWithTheShelf)
{
    make({ "tea notes" });
    QTest::keyClicks(focus(), "t");
    settle();
    QTest::keyClicks(focus(), "e");
    settle();
    SearchSuggestionList* list = interaction->presenter().suggestionList();
    ASSERT_TRUE(list->isVisible());
    window->hide();
    settle();
    EXPECT_FALSE(list->isVisible());
}

TEST_F(ShelfOnScreen, ReturnPastesArrowsMoveAndEscapeHides)
{
    make({ "one", "two", "three" });
    host.selection.setSelectedClipID(std::nullopt);
    key(Qt::Key_Right);
    EXPECT_EQ(host.selection.selectedClipID(), clip("three")->id());
    key(Qt::Key_Right);
    EXPECT_EQ(host.selection.selectedClipID(), clip("two")->id());
    key(Qt::Key_Return);
    ASSERT_EQ(host.pasted.size(), 1);
    EXPECT_EQ(host.pasted[0], clip("two"));
    key(Qt::Key_Escape);
    EXPECT_EQ(host.hides, 1);
}

// The panel replaces its root view on every showing and lets the old one go
// only after the new one is on screen: the old view's going must not take
// the new showing's keys with it.
TEST_F(ShelfOnScreen, EveryLaterShowingKeepsItsKeysWhenTheOneBeforeItGoes)
{
    make({ "one", "two", "three" });
    for (int showing = 2; showing <= 3; ++showing) {
        SCOPED_TRACE(showing);
        replaceView();
        view->show();
        view->setFocus();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        ASSERT_TRUE(interaction->monitor().isInstalled());

        host.selection.setSelectedClipID(clip("three")->id());
        key(Qt::Key_Right);
        EXPECT_EQ(host.selection.selectedClipID(), clip("two")->id());
    }
    // A showing that leaves the screen takes its keys with it.
    view->hide();
    EXPECT_FALSE(interaction->monitor().isInstalled());
}

// A paste from a search ends the showing with the keyboard in the field; the
// next showing has no search, and starts on its selected clip as any other.
TEST_F(ShelfOnScreen, AShowingAfterOneThatEndedInTheSearchStartsOnTheClip)
{
    make({ "tea notes", "coffee notes" });
    QTest::keyClicks(focus(), "tea");
    settle();
    ASSERT_TRUE(field()->hasFocus());
    key(Qt::Key_Return);
    ASSERT_EQ(host.pasted.size(), 1);

    // The panel hides, then shows a new root view for the next showing.
    window->hide();
    settle();
    host.selection.beginPresentation();
    replaceView();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    // The window itself takes the keyboard, where the key monitor reads it.
    EXPECT_EQ(window->focusWidget(), window.get());
    EXPECT_FALSE(shelf->search().isSearchFocused());
    key(Qt::Key_Return);
    ASSERT_EQ(host.pasted.size(), 2);
    EXPECT_EQ(host.pasted[1]->id(), host.selection.selectedClipID());
}

TEST_F(ShelfOnScreen, CtrlBackspaceAndDeleteRemoveTheSelectedCardUnlessTheFieldHasTheKeyboard)
{
    make({ "one", "two", "three" });
    host.selection.setSelectedClipID(clip("one")->id());
    key(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_EQ(host.deleted.size(), 1);
    EXPECT_EQ(host.deleted[0]->previewTitle(), QStringLiteral("one"));
    host.selection.setSelectedClipID(clip("two")->id());
    key(Qt::Key_Delete);
    ASSERT_EQ(host.deleted.size(), 2);
    EXPECT_EQ(host.deleted[1]->previewTitle(), QStringLiteral("two"));

    // In the search field Ctrl+Backspace deletes a word and Delete a letter.
    host.selection.setSelectedClipID(clip("three")->id());
    key(Qt::Key_Up);
    ASSERT_TRUE(field()->hasFocus());
    QTest::keyClicks(field(), "red apple");
    settle();
    key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field()->text(), QStringLiteral("red "));
    field()->setCursorPosition(0);
    key(Qt::Key_Delete);
    EXPECT_EQ(field()->text(), QStringLiteral("ed "));
    EXPECT_EQ(host.deleted.size(), 2);
}

TEST_F(ShelfOnScreen, UnderTheEditLockReturnRestoresNothingAndEscapeGoesToTheCloseAction)
{
    make({ "one" });
    host.selection.setSelectedClipID(clip("one")->id());
    shelf->folders().setFolderNameFocused(true);
    key(Qt::Key_Return);
    EXPECT_TRUE(host.pasted.isEmpty());
    EXPECT_FALSE(interaction->restoreSelectedAction()->isEnabled());
    key(Qt::Key_Escape);
    EXPECT_EQ(host.hides, 1);
    shelf->folders().setFolderNameFocused(false);
    key(Qt::Key_Return);
    EXPECT_EQ(host.pasted.size(), 1);
}

// While a card's title field has the keyboard, Return commits the new title
// in it: neither the hidden "Restore Selected" nor the shelf's own Return
// pastes the selected clip and hides the shelf.
TEST_F(ShelfOnScreen, ReturnInACardsTitleFieldCommitsTheRenameInsteadOfPasting)
{
    make({ "one", "two" });
    const ClipCategory work = host.createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    for (const QString& title : { QStringLiteral("one"), QStringLiteral("two") })
        clip(title)->setCategoryRaw(work.id);
    host.selection.setSelectedCategory(work);
    shelf->setDisplayedClips(shelf->visibleClips());
    host.selection.setSelectedClipID(clip("two")->id());
    settle();

    shelf->cards().cardActions(clip("one")).titleEditingChanged(true);
    settle();
    RenameField* title = view->findChild<RenameField*>();
    ASSERT_NE(title, nullptr);
    title->setFocus();
    settle();
    ASSERT_TRUE(title->hasFocus());
    QTest::keyClicks(title, "Kept");
    settle();
    EXPECT_EQ(title->text(), QStringLiteral("Kept"));
    key(Qt::Key_Return);
    EXPECT_TRUE(host.pasted.isEmpty());
    EXPECT_EQ(host.hides, 0);
    ASSERT_EQ(host.renamed.size(), 1);
    EXPECT_EQ(host.renamed[0].second, QStringLiteral("Kept"));
    EXPECT_FALSE(shelf->cards().editingClipTitleID());
    // The keyboard is back on the shelf itself, where the keys act on the
    // card, not in the search field the toolkit would pass it on to.
    EXPECT_EQ(QApplication::focusWidget(), window.get());
    EXPECT_FALSE(shelf->search().isSearchFocused());
}

// Tab goes from the last folder to the "New folder" button, which Return
// presses, and on to the header's buttons.
TEST_F(ShelfOnScreen, TabReachesTheNewFolderButtonAfterTheLastFolder)
{
    host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    make({ "one" });
    QAbstractButton* newFolder = interaction->folderSlot().strip().newFolderStop();
    while (host.selection.selectedCategory().displayName != u"Work")
        key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), newFolder);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), interaction->header().syncBadge()->isVisible()
            ? static_cast<QWidget*>(interaction->header().syncBadge())
            : interaction->header().captureButton());
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), newFolder);
    key(Qt::Key_Return);
    EXPECT_TRUE(shelf->folders().folderEditorDraft().has_value());
}

// The folder tabs hold the keyboard over an empty Clipboard History; a
// folder with a clip chosen from there with the pointer gives it to that
// clip, and Return pastes it.
TEST_F(ShelfOnScreen, AFolderTabClickedFromAnEmptyFolderGivesReturnToItsClip)
{
    // The folder next to Clipboard History, whose tab is in sight.
    const ClipCategory work = host.prefs->categories().at(1);
    host.clipStore->edits().moveClipToFolder(host.addText(QStringLiteral("filed")), work);
    make({});
    window->setFocus();
    key(Qt::Key_F6);
    ASSERT_TRUE(interaction->keys().areFolderTabsFocused());
    FolderStrip& strip = interaction->folderSlot().strip();
    const std::optional<QRect> tab = strip.tabRect(work.id);
    ASSERT_TRUE(tab.has_value());
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, tab->center());
    settle();
    ASSERT_EQ(host.selection.selectedCategory().id, work.id);
    EXPECT_FALSE(interaction->keys().areFolderTabsFocused());
    key(Qt::Key_Return);
    ASSERT_EQ(host.pasted.size(), 1);
    EXPECT_EQ(host.pasted[0], clip(QStringLiteral("filed")));
}

TEST_F(ShelfOnScreen, TheBadgeOpensTheDetailsAndEscapeClosesThemBeforeHiding)
{
    host.prefs->setICloudSyncEnabled(true);
    make({ "one" });
    SyncStatusBadge* badge = interaction->header().syncBadge();
    ASSERT_TRUE(badge->isVisible());
    QTest::mouseClick(badge, Qt::LeftButton);
    settle();
    EXPECT_TRUE(shelf->isShowingSyncDetails());
    SyncDetailsPopover* popover = interaction->presenter().syncDetailsPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isPresented());
    EXPECT_EQ(popover->view().rows()[0].value, QStringLiteral("1 of 1 included"));
    EXPECT_EQ(popover->view().size().width(), 292);
    saveForReview(popover->window()->grab().toImage(), QStringLiteral("shelf-sync-popover-light"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(shelf->isShowingSyncDetails());
    EXPECT_FALSE(popover->isPresented());
    EXPECT_EQ(host.hides, 0);

    // Once more over the dark scheme, for a look.
    window->setPalette(SystemColors::palette(ColorScheme::dark));
    QTest::mouseClick(badge, Qt::LeftButton);
    settle();
    ASSERT_TRUE(popover->isPresented());
    saveForReview(popover->window()->grab().toImage(), QStringLiteral("shelf-sync-popover-dark"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(popover->isPresented());

    // The capture button flips the preference; settings hide the shelf first.
    QTest::mouseClick(interaction->header().captureButton(), Qt::LeftButton);
    EXPECT_TRUE(host.prefs->capturePaused());
    EXPECT_EQ(interaction->header().captureButton()->toolTip(), QStringLiteral("Resume capture"));
    QTest::mouseClick(interaction->header().settingsButton(), Qt::LeftButton);
    EXPECT_EQ(host.hides, 1);
    EXPECT_EQ(host.settingsOpened, 1);
}

} // namespace
} // namespace vorlen::test
