#include "capture/ClipboardMonitor.h"
#include "cards/ClipPreviewPopoverView.h"
#include "model/ClipItem.h"
#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/header/ShelfHeaderPresenter.h"
#include "shelf/rail/RailView.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"
#include "shelf/ShelfAccessibility.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfShowing.h"
#include "shelf/ShelfView.h"
#include "store/ClipEdits.h"
#include "store/ClipStore.h"
#include "support/NamedCase.h"
#include "support/previews/LoopbackWeb.h"
#include "support/shelf/FakeFolderHost.h"
#include "support/shelf/FakeShelfHost.h"
#include "support/shelf/ShelfWindow.h"
#include "support/ui/AccessibleEventLog.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/controls/PopoverHost.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

const QString setFocus = QAccessibleActionInterface::setFocusAction();
const QString press = QAccessibleActionInterface::pressAction();

// The shelf on screen as one showing puts it there, with a reader listening.
struct ShelfForReader : ::testing::Test {
    AccessibleEventLog events;
    FakeShelfHost host;
    std::unique_ptr<ShelfController> shelf;
    std::unique_ptr<QWidget> window;
    ShelfView* view = nullptr;

    void make(const QStringList& texts = {})
    {
        for (const QString& text : texts)
            host.addText(text);
        shelf = std::make_unique<ShelfController>(host.services());
        window = std::make_unique<QWidget>();
        view = showShelfInWindow(*shelf, *window);
        events.follow(*window);
        // A showing begins as the application state begins it: on the first card.
        host.presentShelf();
        settle();
    }
    void settle()
    {
        host.manualClock.advance(0);
        QCoreApplication::processEvents();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), k, modifiers);
        settle();
    }
    QAccessibleInterface* root() const { return QAccessible::queryAccessibleInterface(window.get()); }
    QAccessibleInterface* rail() const { return findAccessible(root(), QAccessible::List); }
    QString titleOf(const QUuid& id) const
    {
        for (const ClipItemPtr& c : host.clipStore->clips())
            if (c->id() == id)
                return c->previewTitle();
        return {};
    }
    ClipItemPtr clip(const QString& title) const
    {
        for (const ClipItemPtr& c : host.clipStore->clips())
            if (c->previewTitle() == title)
                return c;
        return nullptr;
    }
    // A copy from another application, read the way capture reads every copy.
    void copy(const std::vector<PasteboardEntry>& entries, const QString& application)
    {
        host.frontmost.setInfo({ application.toLower(), application, std::nullopt });
        host.memoryPasteboard.setContent(entries);
        host.clipboardMonitor->pollPasteboard();
        host.manualClock.advance(1);
    }
};

TEST_F(ShelfForReader, AReaderWalksFromTheWindowToTheSelectedCardAndHearsTheSelectionMove)
{
    make({ "first words", "second words", "third words" });
    const std::optional<QUuid> selected = host.selection.selectedClipID();
    ASSERT_TRUE(selected);
    const QString selectedTitle = titleOf(*selected);

    QAccessibleInterface* list = rail();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Clipboard History"));
    EXPECT_EQ(childNames(list), (QStringList { "third words", "second words", "first words" }));

    QAccessibleInterface* card = list->focusChild();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_EQ(card->text(QAccessible::Name), selectedTitle);
    EXPECT_TRUE(card->state().selected);
    EXPECT_TRUE(card->state().focused);
    EXPECT_EQ(list->child(list->indexOfChild(card)), card);
    // Back up the tree from the card to the window, as a reader climbs.
    QAccessibleInterface* up = card;
    while (up && up->object() != window.get())
        up = up->parent();
    EXPECT_NE(up, nullptr) << "the card's ancestors lead to the shelf window";
    // The card's frame is where it is painted.
    EXPECT_TRUE(root()->rect().contains(card->rect().center()));
    EXPECT_EQ(list->childAt(card->rect().center().x(), card->rect().center().y()), card);

    events.clear();
    key(Qt::Key_Right);
    ASSERT_NE(host.selection.selectedClipID(), selected);
    const QString next = titleOf(*host.selection.selectedClipID());
    EXPECT_EQ(events.names(QAccessible::Focus), QStringList { next });
    EXPECT_EQ(events.names(QAccessible::Selection), QStringList { next });
    EXPECT_EQ(events.names(QAccessible::StateChanged), (QStringList { selectedTitle, next }));
    EXPECT_FALSE(card->state().selected);
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), next);

    // Setting the selection again to the same card tells the reader nothing new.
    events.clear();
    host.selection.setSelectedClipID(host.selection.selectedClipID());
    settle();
    EXPECT_TRUE(events.names(QAccessible::Focus).isEmpty());
}

struct KindCase {
    const char* name;
    std::vector<PasteboardEntry> entries;
    QString title;
    QString description;
    bool previews;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class CardKinds : public ShelfForReader, public ::testing::WithParamInterface<KindCase> { };

TEST_P(CardKinds, ReadAsTheirCardShowsThem)
{
    const KindCase& c = GetParam();
    copy(c.entries, QStringLiteral("Firefox"));
    host.manualClock.advance(179);
    make();

    QAccessibleInterface* list = rail();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* card = list->child(0);
    // The text beyond the title comes with the card's preview, read after a moment.
    const auto read = [&] { return card->text(QAccessible::Name) == c.title && card->text(QAccessible::Description) == c.description; };
    for (int i = 0; i < 50 && !read(); ++i) {
        host.manualClock.advance(0.25);
        QTest::qWait(20);
    }
    // The clock has gone far enough; a loaded machine may still be reading the preview.
    (void)QTest::qWaitFor(read, 20000);
    EXPECT_EQ(card->text(QAccessible::Name), c.title);
    EXPECT_EQ(card->text(QAccessible::Description), c.description);
    EXPECT_TRUE(card->state().selectable);
    EXPECT_TRUE(card->state().focusable);
    QStringList actions { "Paste" };
    if (c.previews)
        actions.append("Preview");
    actions.append({ "Delete", setFocus });
    EXPECT_EQ(accessibleActions(card), actions) << "a clip in the history has no rename";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardKinds,
    ::testing::Values(
        KindCase { "text", { { "text/plain;charset=utf-8", "Meeting moved to noon" } }, "Meeting moved to noon",
            "Text, Firefox, 3 min. ago", true },
        KindCase { "link", { { "text/plain;charset=utf-8", "https://example.com/docs/start" } },
            "example.com. https://example.com/docs/start", "Link, Firefox, 3 min. ago", true },
        // The text is the name, to about a paragraph, cut after a word; the
        // description is the kind, the source and the time, and nothing after them.
        KindCase { "longText", { { "text/plain;charset=utf-8", QByteArray("word ").repeated(150).trimmed() } },
            QString::fromLatin1(QByteArray("word ").repeated(120).trimmed()) + QStringLiteral("…"),
            "Text, Firefox, 3 min. ago", true },
        KindCase { "color", { { "text/plain;charset=utf-8", "#FF5733" } }, "#FF5733", "Color, Firefox, 3 min. ago",
            true },
        KindCase { "image", { { "image/png", encodedImage(64, 48) } }, "Image", "Image, Firefox, 3 min. ago", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShelfForReader, ACardsActionsDoWhatItsMenuDoes)
{
    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    make({ "kept words", "filed words", "other words" });
    ClipItemPtr filed = clip(QStringLiteral("filed words"));
    filed->setCategoryRaw(work.id);
    host.selection.setSelectedCategory(work);
    settle();

    QAccessibleInterface* list = rail();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* card = list->child(0);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Work"));
    EXPECT_EQ(accessibleActions(card), (QStringList { "Paste", "Preview", "Rename", "Delete", setFocus }));

    doAccessibleAction(card, QStringLiteral("Paste"));
    ASSERT_EQ(host.pasted.size(), 1);
    EXPECT_EQ(host.pasted.first(), filed);

    doAccessibleAction(card, QStringLiteral("Preview"));
    EXPECT_EQ(shelf->cards().previewingClipID(), filed->id());
    shelf->cards().setPreviewingClipID(std::nullopt);

    doAccessibleAction(card, QStringLiteral("Rename"));
    EXPECT_EQ(shelf->cards().editingClipTitleID(), filed->id());

    host.selection.setSelectedClipID(std::nullopt);
    doAccessibleAction(card, setFocus);
    EXPECT_EQ(host.selection.selectedClipID(), filed->id());

    doAccessibleAction(card, QStringLiteral("Delete"));
    settle();
    EXPECT_TRUE(filed->isDeleted());
    EXPECT_FALSE(card->isValid()) << "the item goes with its card";
    EXPECT_EQ(list->childCount(), 0);
}

// The Menu key's menu stands inside the rail for a reader, and its entry
// still leads there once the menu has closed: a reader then says the card
// the keyboard is back on, not the window and list around it again.
TEST_F(ShelfForReader, ACardsMenuStandsInsideTheRailAndGivesTheReaderBackToTheCard)
{
    make({ "older words", "newer words" });
    const QString selected = titleOf(*host.selection.selectedClipID());
    key(Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 10000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAccessibleInterface* menuItem = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(menuItem->parent(), nullptr);
    EXPECT_EQ(menuItem->parent(), rail());
    QAccessibleInterface* entry = menuItem->focusChild();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("Preview"));

    events.clear();
    QTest::keyClick(menu, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.names(QAccessible::Focus).contains(selected); }, 10000))
        << events.names(QAccessible::Focus).join(u'|').toStdString();
    ASSERT_TRUE(entry->isValid());
    EXPECT_EQ(entry->parent()->parent(), rail());
}

TEST_F(ShelfForReader, FarCardsHaveItemsMadeOnlyWhenAsked)
{
    QStringList texts;
    for (int i = 0; i < 30; ++i)
        texts.append(QStringLiteral("clip %1").arg(i));
    make(texts);
    QAccessibleInterface* list = rail();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 30);
    QAccessibleInterface* far = list->child(29);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->text(QAccessible::Name), QStringLiteral("clip 0"));
    EXPECT_TRUE(far->state().offscreen);
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_EQ(list->child(29), far) << "asked again, the same item";
    EXPECT_EQ(list->indexOfChild(far), 29);

    doAccessibleAction(far, setFocus);
    settle();
    EXPECT_EQ(host.selection.selectedClipID(), clip(QStringLiteral("clip 0"))->id());
    EXPECT_TRUE(far->state().selected);
}

TEST_F(ShelfForReader, RenamingTheSelectedCardTellsItsNewName)
{
    make({ "old name" });
    ClipItemPtr named = clip(QStringLiteral("old name"));
    host.selection.setSelectedClipID(named->id());
    settle();
    events.clear();
    // The fake application state only records a rename: the store is renamed by hand.
    host.clipStore->edits().renameClip(named, QStringLiteral("new name"));
    shelf->cards().cardActions(named).renameTitle(QStringLiteral("new name"));
    settle();
    // The title, then the text it stands for.
    EXPECT_EQ(events.names(QAccessible::NameChanged), QStringList { "new name. old name" });

    // A title field opened and closed (F2, then Return) gives the reader the
    // card back, with its title, though the card itself never moved.
    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    host.clipStore->edits().moveClipToFolder(named, work);
    host.selection.setSelectedCategory(work);
    host.selection.setSelectedClipID(named->id());
    settle();
    events.clear();
    shelf->cards().cardActions(named).titleEditingChanged(true);
    settle();
    shelf->cards().cardActions(named).titleEditingChanged(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.names(QAccessible::Focus).isEmpty(); }, 20000));
    EXPECT_EQ(events.names(QAccessible::Focus).last(), QStringLiteral("new name. old name"));
}

TEST_F(ShelfForReader, FolderTabsAreATabListThatSelectsAndAnnounces)
{
    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    make({ "words" });
    QAccessibleInterface* tabs = findAccessible(root(), QAccessible::PageTabList);
    ASSERT_NE(tabs, nullptr);
    // Only the tabs: a reader counts the list's children as its tabs, and
    // the New folder button stands beside the list.
    const QStringList names = childNames(tabs);
    EXPECT_EQ(names.size(), host.prefs->categories().size());
    EXPECT_EQ(names.first(), QStringLiteral("Clipboard History"));
    EXPECT_EQ(names.last(), QStringLiteral("Work"));
    QAccessibleInterface* history = tabs->child(0);
    QAccessibleInterface* workTab = childNamed(tabs, QStringLiteral("Work"));
    QAccessibleInterface* newFolder = findAccessible(root(), [](QAccessibleInterface& node) {
        return node.role() == QAccessible::Button && node.text(QAccessible::Name) == u"New folder";
    });
    ASSERT_NE(workTab, nullptr);
    ASSERT_NE(newFolder, nullptr);
    EXPECT_EQ(history->role(), QAccessible::PageTab);
    EXPECT_EQ(workTab->role(), QAccessible::PageTab);
    EXPECT_EQ(newFolder->role(), QAccessible::Button);
    EXPECT_TRUE(history->state().selected);
    EXPECT_FALSE(workTab->state().selected);

    events.clear();
    doAccessibleAction(workTab, press);
    settle();
    EXPECT_EQ(host.selection.selectedCategory().id, work.id);
    EXPECT_TRUE(workTab->state().selected);
    EXPECT_FALSE(history->state().selected);
    // Pressed from outside the tabs, the tab is told as the selected one
    // and the keyboard stays where it was.
    EXPECT_EQ(events.names(QAccessible::Selection), QStringList { "Work" });
    EXPECT_EQ(events.names(QAccessible::Focus), QStringList {});

    // Holding the keyboard (F6), the tab an arrow reaches takes the focus,
    // and the clip of its folder does not take it from the tab.
    key(Qt::Key_F6);
    events.clear();
    for (int i = 0; i < 12 && host.selection.selectedCategory().id != ClipCategory::history().id; ++i)
        key(Qt::Key_Left);
    settle();
    EXPECT_EQ(events.names(QAccessible::Focus).value(events.names(QAccessible::Focus).size() - 1), QStringLiteral("Clipboard History"))
        << events.names(QAccessible::Focus).join(u'|').toStdString();
    // Back on the rail, the clip takes it.
    events.clear();
    key(Qt::Key_F6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.names(QAccessible::Focus).contains(QStringLiteral("words")); }, 20000));
    // A folder with no clip: its tab tells that it is empty, and keeps the
    // keyboard, there being no clip to take it; what the shelf paints there is said.
    key(Qt::Key_F6);
    for (int i = 0; i < 12 && host.selection.selectedCategory().id != work.id; ++i)
        key(Qt::Key_Right);
    ASSERT_EQ(host.selection.selectedCategory().id, work.id);
    settle();
    const QString empty = QStringLiteral("Work is empty. Drop clips here or move saved cards into this folder.");
    EXPECT_EQ(workTab->text(QAccessible::Description), empty);
    EXPECT_EQ(history->text(QAccessible::Description), QString());
    const QStringList before = AccessibleAnnouncement::said(*window);
    key(Qt::Key_F6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return AccessibleAnnouncement::said(*window) != before; }, 20000));
    EXPECT_EQ(AccessibleAnnouncement::said(*window).last(), empty);
    EXPECT_TRUE(workTab->state().focused);

    doAccessibleAction(workTab, QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(shelf->folders().contextMenuCategoryID(), work.id);
    // Its window is a menu to a reader, not a dialog said ahead of the first item.
    const auto menuWindowRole = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* popover = qobject_cast<PopoverHost*>(window); popover && qobject_cast<FolderMenu*>(popover->content()))
                return QAccessible::queryAccessibleInterface(popover)->role();
        return QAccessible::NoRole;
    };
    EXPECT_EQ(menuWindowRole(), QAccessible::PopupMenu);
    shelf->folders().closeFolderMenu();
    // Opened from the keyboard and left with Escape, the menu leaves the
    // keyboard on its tab, and the reader, last on a row of the menu, is
    // told of the tab again.
    key(Qt::Key_Menu);
    ASSERT_EQ(shelf->folders().contextMenuCategoryID(), work.id);
    key(Qt::Key_Down);
    EXPECT_EQ(shelf->folders().folderMenuHighlight(), 1);
    events.clear();
    key(Qt::Key_Escape);
    EXPECT_FALSE(shelf->folders().contextMenuCategoryID());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.names(QAccessible::Focus) == QStringList { "Work" }; }, 5000))
        << events.names(QAccessible::Focus).join(u'|').toStdString();
    EXPECT_TRUE(workTab->state().focused);

    // A button of its own, pressed as a click shows it.
    doAccessibleAction(newFolder, press);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelf->folders().folderEditorDraft().has_value(); }, 5000));
}

// Shown again and after a folder switch, the last word is the selected
// clip's: the reader's next Right goes on from there, not past it.
TEST_F(ShelfForReader, ShowingAndAFolderSwitchEndOnTheSelectedClip)
{
    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    make({ "kept at work", "newest words" });
    host.clipStore->edits().moveClipToFolder(clip(QStringLiteral("kept at work")), work);
    settle();

    // Hidden, the keyboard goes to another program's window, as on a desktop.
    events.clear();
    window->hide();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.names(QAccessible::Focus).isEmpty(); }, 20000));
    EXPECT_EQ(events.names(QAccessible::Focus).last(), QStringLiteral("newest words"));

    // Tab by Tab to the Work folder: its tab, then its clip.
    const QList<ClipCategory> folders = host.prefs->categories();
    events.clear();
    while (host.selection.selectedCategory().id != work.id)
        key(Qt::Key_Tab);
    const QStringList focused = events.names(QAccessible::Focus);
    ASSERT_FALSE(focused.isEmpty());
    EXPECT_EQ(focused.last(), QStringLiteral("kept at work"));
    // The tab is told as selected; the keyboard stays on the clips.
    EXPECT_TRUE(events.names(QAccessible::Selection).contains(QStringLiteral("Work")));
    EXPECT_FALSE(focused.contains(QStringLiteral("Work")));
    EXPECT_EQ(rail()->focusChild()->text(QAccessible::Name), QStringLiteral("kept at work"));

    // Back through the empty folders, whose shelf shows no rail: the clip
    // there is told again, though it was the last one told before.
    events.clear();
    for (int i = 0; i < folders.size() && host.selection.selectedCategory().id != ClipCategory::history().id; ++i)
        key(Qt::Key_Tab, Qt::ShiftModifier);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QStringList names = events.names(QAccessible::Focus);
        return !names.isEmpty() && names.last() == QStringLiteral("newest words");
    }, 2000)) << events.names(QAccessible::Focus).join(u'|').toStdString();
}

// The open preview of a text, once its text view holds the keyboard.
QPlainTextEdit* previewTextWithKeyboard()
{
    QPlainTextEdit* text = nullptr;
    const bool holds = QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* view = qobject_cast<ClipPreviewPopoverView*>(widget); view && view->isVisible() && view->textView())
                text = view->textView();
        return text && QApplication::focusWidget() == text;
    }, 3000);
    return holds ? text : nullptr;
}

// The open preview of a text, with the keyboard on the shelf's window. This
// platform gives every window it shows the keyboard, which a window manager
// does not do for a popover that asks it not to: the shelf's window takes
// it back.
ClipPreviewPopoverView* shownTextPreview(QWidget& window)
{
    ClipPreviewPopoverView* preview = nullptr;
    QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* view = qobject_cast<ClipPreviewPopoverView*>(widget); view && view->isVisible() && view->textView())
                preview = view;
        return preview != nullptr;
    }, 3000);
    if (!preview || !(preview->window()->windowFlags() & Qt::WindowDoesNotAcceptFocus))
        return nullptr;
    window.activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 3000) ? preview : nullptr;
}

// Space opens a text's preview beside the card, which keeps the keyboard
// and the reader, told of the preview in a sentence; Down moves both into
// its text, on a caret at its start, where the arrows, Home and End move
// the caret by character, word and line, never the shelf's selection;
// Escape closes it and gives the keyboard and the reader back to the card.
// (The toolkit tells a reader of the caret's moves only through a bridge,
// which this platform lacks: the whole-program reader test hears them.)
TEST_F(ShelfForReader, DownMovesIntoThePreviewsTextWhoseCaretTheKeysMove)
{
    installShelfAccessibility();
    const QString text = QStringLiteral("first line of the preview\nsecond line, read by its caret\nthird");
    make({ "first words", text });
    const std::optional<QUuid> selected = host.selection.selectedClipID();
    const QString card = rail()->focusChild()->text(QAccessible::Name);
    events.clear();
    key(Qt::Key_Space);
    ASSERT_TRUE(shelf->cards().previewingClipID());
    ClipPreviewPopoverView* preview = shownTextPreview(*window);
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(events.names(QAccessible::Focus).join(u'|').contains(u"Preview of"))
        << events.names(QAccessible::Focus).join(u'|').toStdString();
    EXPECT_EQ(rail()->focusChild()->text(QAccessible::Name), card);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QStringList said = AccessibleAnnouncement::said(*window);
        return !said.isEmpty() && said.last().startsWith(u"Preview of ") && said.last().endsWith(u"Down reads it.");
    }, 5000)) << AccessibleAnnouncement::said(*window).join(u'|').toStdString();

    events.clear();
    key(Qt::Key_Down);
    QPlainTextEdit* view = previewTextWithKeyboard();
    ASSERT_NE(view, nullptr) << "Down did not move the keyboard into the preview's text";
    EXPECT_EQ(view, preview->textView());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::EditableText);
    EXPECT_TRUE(read->text(QAccessible::Name).startsWith(u"Preview of ")) << read->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(read->state().focused);
    EXPECT_TRUE(read->state().readOnly);
    EXPECT_FALSE(read->state().editable);
    QAccessibleTextInterface* caret = read->textInterface();
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->text(0, caret->characterCount()), text);
    EXPECT_EQ(caret->cursorPosition(), 0);

    // Each key and where it leaves the caret.
    const int second = int(text.indexOf(u"second"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int position;
    } moves[] = {
        { Qt::Key_Down, {}, second },
        { Qt::Key_Right, {}, second + 1 },
        { Qt::Key_Right, Qt::ControlModifier, int(text.indexOf(u"line,")) },
        { Qt::Key_End, {}, int(text.indexOf(u"\nthird")) },
        { Qt::Key_Left, {}, int(text.indexOf(u"\nthird")) - 1 },
        { Qt::Key_Home, {}, second },
        { Qt::Key_Up, {}, 0 },
    };
    for (const auto& move : moves) {
        key(move.key, move.modifiers);
        EXPECT_EQ(caret->cursorPosition(), move.position) << QKeySequence(move.key | move.modifiers).toString().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), view);
        EXPECT_EQ(host.selection.selectedClipID(), selected);
        EXPECT_FALSE(shelf->search().isSearchFocused());
    }
    // The line the caret stands on, as a reader reads it after Down.
    key(Qt::Key_Down);
    int start = 0;
    int end = 0;
    EXPECT_EQ(caret->textAtOffset(caret->cursorPosition(), QAccessible::LineBoundary, &start, &end),
        QStringLiteral("second line, read by its caret\n"));

    events.clear();
    key(Qt::Key_Escape);
    EXPECT_FALSE(shelf->cards().previewingClipID());
    EXPECT_EQ(host.selection.selectedClipID(), selected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window.get(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.names(QAccessible::Focus).contains(card); }, 20000))
        << events.names(QAccessible::Focus).join(u'|').toStdString();
}

// With a text's preview open and the keyboard on the shelf, the shelf's
// keys act as they do without it: Right and Left move the selection and the
// preview follows it, and Up goes to the search, the preview left open.
TEST_F(ShelfForReader, TheArrowsMoveTheSelectionAndThePreviewFollows)
{
    installShelfAccessibility();
    make({ "first words", "second note\nover two lines", "third note" });
    const std::optional<QUuid> first = host.selection.selectedClipID();
    key(Qt::Key_Space);
    ASSERT_NE(shownTextPreview(*window), nullptr);
    // The card each key leaves selected (0: the first, 1: the one after it)
    // and whether the search then has the keyboard; the preview shows the
    // selected card's clip.
    const struct {
        Qt::Key key;
        int selected;
        bool searchFocused;
    } steps[] = {
        { Qt::Key_Right, 1, false },
        { Qt::Key_Left, 0, false },
        { Qt::Key_Up, 0, true },
    };
    std::optional<QUuid> next;
    for (const auto& step : steps) {
        key(step.key);
        const std::optional<QUuid> now = host.selection.selectedClipID();
        if (step.selected == 1 && !next)
            next = now;
        EXPECT_EQ(now, step.selected == 0 ? first : next) << QKeySequence(step.key).toString().toStdString();
        EXPECT_NE(now, std::nullopt);
        EXPECT_EQ(shelf->cards().previewingClipID(), now) << QKeySequence(step.key).toString().toStdString();
        ClipPreviewPopoverView* preview = shownTextPreview(*window);
        ASSERT_NE(preview, nullptr) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(preview->inputs().clip->id(), *now);
        EXPECT_EQ(shelf->search().isSearchFocused(), step.searchFocused) << QKeySequence(step.key).toString().toStdString();
    }
    EXPECT_NE(next, first);
    // The preview was told of as it opened, not again as it followed.
    QTest::qWait(1500);
    const QStringList said = AccessibleAnnouncement::said(*window);
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const QString& s) { return s.startsWith(u"Preview of "); }), 1)
        << said.join(u'|').toStdString();
}

// The keys the preview's text does not use act on the shelf as they do
// without the preview, with the keyboard on the shelf or in the text:
// Space closes it, a letter closes it and starts a search, Tab goes to the
// next folder; the shelf's window has the keyboard again each time.
TEST_F(ShelfForReader, KeysThePreviewTextDoesNotUseActOnTheShelf)
{
    make({ "first words", "a text to preview\nover two lines" });
    const QString folder = host.selection.selectedCategory().displayName;
    const struct {
        Qt::Key key;
        bool inText;
        const char* search;
        bool switchesFolder;
    } cases[] = {
        { Qt::Key_Space, false, "", false },
        { Qt::Key_Space, true, "", false },
        { Qt::Key_Q, false, "q", false },
        { Qt::Key_Q, true, "q", false },
        { Qt::Key_Tab, true, "", true },
    };
    for (const auto& c : cases) {
        const std::string name = QKeySequence(c.key).toString().toStdString() + (c.inText ? " in the text" : " on the shelf");
        key(Qt::Key_Space);
        ASSERT_NE(shownTextPreview(*window), nullptr) << name;
        if (c.inText) {
            key(Qt::Key_Down);
            ASSERT_NE(previewTextWithKeyboard(), nullptr) << name;
        }
        key(c.key);
        EXPECT_FALSE(shelf->cards().previewingClipID()) << name;
        EXPECT_EQ(host.selection.searchText(), QString::fromUtf8(c.search)) << name;
        EXPECT_EQ(host.selection.selectedCategory().displayName != folder, c.switchesFolder) << name;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return QApplication::focusWidget() && QApplication::focusWidget()->window() == window.get();
        }, 3000)) << name;
        if (!host.selection.searchText().isEmpty()) {
            EXPECT_TRUE(shelf->search().isSearchFocused()) << name;
            key(Qt::Key_Escape);
            ASSERT_TRUE(host.selection.searchText().isEmpty()) << name;
        }
    }
}

// Code holds no caret: its preview opens with the keyboard and the reader
// on the card, told in a sentence that says nothing of Down, and Down moves
// neither into it.
TEST_F(ShelfForReader, APreviewOfCodeLeavesTheReaderOnTheCard)
{
    installShelfAccessibility();
    make({ "def f(x):\n    return x\n\n" });
    const QString card = rail()->focusChild()->text(QAccessible::Name);
    events.clear();
    key(Qt::Key_Space);
    ASSERT_TRUE(shelf->cards().previewingClipID());
    ClipPreviewPopoverView* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* view = qobject_cast<ClipPreviewPopoverView*>(widget); view && view->isVisible())
                preview = view;
        return preview != nullptr;
    }, 3000));
    ASSERT_FALSE(preview->hasCaretText());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QStringList said = AccessibleAnnouncement::said(*window);
        return !said.isEmpty() && said.last().startsWith(u"Preview of ") && !said.last().contains(u"Down");
    }, 5000)) << AccessibleAnnouncement::said(*window).join(u'|').toStdString();
    key(Qt::Key_Down);
    settle();
    EXPECT_TRUE(events.names(QAccessible::Focus).filter(u"Preview").isEmpty())
        << events.names(QAccessible::Focus).join(u'|').toStdString();
    EXPECT_EQ(rail()->focusChild()->text(QAccessible::Name), card);
    EXPECT_TRUE(shelf->cards().previewingClipID());
}

// A reader reviews the preview's text by its lines as they wrap on screen
// and by its words: one text object, the lines top to bottom, each
// character where it shows.
TEST_F(ShelfForReader, ThePreviewIsReviewedLineByLineAsItShows)
{
    installShelfAccessibility();
    QString wrapped;
    for (int word = 0; word < 40; ++word)
        wrapped += QStringLiteral("word%1 ").arg(word);
    const QString text = wrapped.trimmed() + QStringLiteral("\nsecond paragraph\nthird");
    make({ "first words", text });
    key(Qt::Key_Space);
    ASSERT_NE(shownTextPreview(*window), nullptr);
    key(Qt::Key_Down);
    QPlainTextEdit* view = previewTextWithKeyboard();
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(view);
    QAccessibleTextInterface* lines = read->textInterface();
    ASSERT_NE(lines, nullptr);
    // The preview around it is not a second text to review.
    QAccessibleInterface* preview = read->parent();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->textInterface(), nullptr);
    EXPECT_EQ(preview->indexOfChild(read), 0);

    QStringList walked;
    QList<int> tops;
    int start = 0;
    int end = 0;
    QString line = lines->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    while (!line.isEmpty() && walked.size() < 40) {
        walked.append(line);
        const QRect first = lines->characterRect(start);
        EXPECT_TRUE(read->rect().contains(first.center())) << line.toStdString();
        tops.append(first.top());
        line = lines->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    }
    EXPECT_EQ(walked.join(QString()), text);
    // The first paragraph wraps into lines of its own.
    ASSERT_GE(walked.size(), 4);
    EXPECT_TRUE(walked[0].startsWith(u"word0 ") && !walked[0].contains(u'\n'));
    EXPECT_EQ(walked[walked.size() - 2], QStringLiteral("second paragraph\n"));
    EXPECT_EQ(walked.last(), QStringLiteral("third"));
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()) && tops.first() < tops.last());
    // Words as a reader's word review takes them.
    const int inSecond = int(text.indexOf(u"paragraph")) + 2;
    EXPECT_EQ(lines->textAtOffset(inSecond, QAccessible::WordBoundary, &start, &end), QStringLiteral("paragraph\n"));
    // Down moves the caret to the next line as it wraps on screen.
    key(Qt::Key_Down);
    EXPECT_EQ(lines->cursorPosition(), walked[0].size());
}

// Pausing and resuming capture (the header's button, a shortcut, the
// tray's menu) is said while the shelf shows: the button's new name alone
// goes unheard.
TEST_F(ShelfForReader, PausingAndResumingCaptureIsSaid)
{
    installShelfAccessibility();
    make({ "first words" });
    const auto saidLast = [&](const QString& sentence) {
        return QTest::qWaitFor([&] {
            const QStringList said = AccessibleAnnouncement::said(*window);
            return !said.isEmpty() && said.last() == sentence;
        }, 5000);
    };
    host.prefs->setCapturePaused(true);
    EXPECT_TRUE(saidLast(QStringLiteral("Capture paused"))) << AccessibleAnnouncement::said(*window).join(u'|').toStdString();
    host.prefs->setCapturePaused(false);
    EXPECT_TRUE(saidLast(QStringLiteral("Capture resumed"))) << AccessibleAnnouncement::said(*window).join(u'|').toStdString();
    // Another preference changing says nothing of capture.
    const qsizetype before = AccessibleAnnouncement::said(*window).size();
    host.prefs->setPasteHelperEnabled(!host.prefs->pasteHelperEnabled());
    settle();
    EXPECT_EQ(AccessibleAnnouncement::said(*window).size(), before);
}

// The changes the user makes are said once each, in the status line's words
// where it has them.
TEST_F(ShelfForReader, EditsFiltersAndCountsAreSaid)
{
    host.prefs->addCategory(QStringLiteral("Empty"), ClipFolderColor::green, std::nullopt);
    make({ "first words", "second words" });
    const auto said = [&] { return AccessibleAnnouncement::said(*window); };

    host.clipboardMonitor->reportDeleted(*clip(QStringLiteral("first words")));
    EXPECT_EQ(said().last(), QStringLiteral("Deleted ") + clip(QStringLiteral("first words"))->displayTitle());
    host.undoable = true;
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(said().last(), QStringLiteral("Undone"));

    // A paste with no app to go to says so once, and its line stays: the
    // clip it wrote coming back to the clipboard is no news that contradicts it.
    host.clipboardMonitor->reportCopiedNoTarget(*clip(QStringLiteral("second words")));
    host.memoryPasteboard.setContent(std::vector<PasteboardEntry> {
        { ClipboardMonitor::internalWriteType(), QByteArray() }, { QStringLiteral("text/plain"), "second words" } });
    host.clipboardMonitor->pollPasteboard();
    settle();
    const QString noTarget = QStringLiteral("Copied ") + clip(QStringLiteral("second words"))->displayTitle()
        + QStringLiteral(". Select an app to paste.");
    EXPECT_EQ(host.clipboardMonitor->lastCaptureMessage(), noTarget);
    EXPECT_EQ(said().last(), noTarget);

    const ClipSearchToken images { ClipSearchToken::Scope::kind, QStringLiteral("image"), QStringLiteral("Images"),
        QStringLiteral("photo") };
    host.selection.setSearchTokens({ images });
    settle();
    EXPECT_EQ(said().last(), QStringLiteral("Images filter added"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().last() == QStringLiteral("No results"); }, 20000)) << said().last().toStdString();
    host.selection.setSearchTokens({});
    settle();
    EXPECT_EQ(said().last(), QStringLiteral("Images filter removed"));

    // A folder with nothing in it says what its empty shelf shows.
    const int before = int(said().size());
    while (host.selection.selectedCategory().displayName != QStringLiteral("Empty"))
        key(Qt::Key_Tab);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().size() > before; }, 20000));
    EXPECT_TRUE(said().last().startsWith(QStringLiteral("Empty is empty. "))) << said().last().toStdString();
    // And a reader finds the same words where they are painted.
    QAccessibleInterface* message = findAccessible(root(),
        [](QAccessibleInterface& item) { return item.text(QAccessible::Name) == QStringLiteral("Empty is empty"); });
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->role(), QAccessible::StaticText);
}

TEST_F(ShelfForReader, SuggestionsAndTokensReadAndActAsTheyShow)
{
    make({ "tea notes" });
    auto* showing = ShelfShowing::of(*view);
    ShelfSearchBar* bar = showing->header().searchBar();
    QAccessibleInterface* barItem = QAccessible::queryAccessibleInterface(bar);
    // Only the field while there is nothing to clear.
    EXPECT_EQ(barItem->childCount(), 1);
    EXPECT_EQ(barItem->child(0)->role(), QAccessible::EditableText);

    QTest::keyClicks(QApplication::focusWidget(), "t");
    settle();
    QTest::keyClicks(QApplication::focusWidget(), "e");
    settle();
    SearchSuggestionList* list = showing->presenter().suggestionList();
    ASSERT_TRUE(list->isVisible());
    events.follow(*list);
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    EXPECT_EQ(rows->role(), QAccessible::List);
    ASSERT_GE(rows->childCount(), 2);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), QStringLiteral("Text"));
    EXPECT_FALSE(rows->child(0)->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(rows->child(0)->state().selected);

    events.clear();
    key(Qt::Key_Down);
    const QString second = rows->child(1)->text(QAccessible::Name);
    EXPECT_TRUE(rows->child(1)->state().selected);
    EXPECT_FALSE(rows->child(0)->state().selected);
    EXPECT_EQ(events.names(QAccessible::Focus), QStringList { second });

    doAccessibleAction(rows->child(1), press);
    settle();
    ASSERT_EQ(host.selection.searchTokens().size(), 1);
    // The list gone with its item, the reader is back on the field, which
    // kept the keyboard all along. On a busy machine the list can still be
    // showing its rows for what is left of the search; the reader may then
    // rest on one of them, never on a row that has gone.
    const bool returned = QTest::qWaitFor([&] {
        const QStringList focused = events.names(QAccessible::Focus);
        return !focused.isEmpty() && focused.last() == u"Search";
    }, 3000);
    if (!returned) {
        const QStringList focused = events.names(QAccessible::Focus);
        ASSERT_TRUE(list->isVisible()) << focused.join(u'|').toStdString();
        ASSERT_FALSE(focused.isEmpty());
        EXPECT_TRUE(childNames(rows).contains(focused.last())) << focused.join(u'|').toStdString();
    }
    EXPECT_EQ(childNames(barItem).mid(1),
        (QStringList { QStringLiteral("Remove %1 filter").arg(second), QStringLiteral("Clear search") }));

    doAccessibleAction(barItem->child(1), QStringLiteral("Remove"));
    settle();
    EXPECT_TRUE(host.selection.searchTokens().isEmpty());

    QTest::keyClicks(QApplication::focusWidget(), "x");
    settle();
    QAccessibleInterface* clear = childNamed(barItem, QStringLiteral("Clear search"));
    ASSERT_NE(clear, nullptr);
    doAccessibleAction(clear, press);
    settle();
    EXPECT_TRUE(host.selection.searchText().isEmpty());
    EXPECT_EQ(childNamed(barItem, QStringLiteral("Clear search")), nullptr) << "hidden with nothing to clear";
}

// The folder menu and the editor show their swatches as radio buttons.
struct FolderSwatches : ::testing::Test {
    FakeFolderHost host;
    FolderStripController folders { host.services() };
    ClipCategory blue;

    FolderSwatches()
    {
        installShelfAccessibility();
        blue = host.prefs->addCategory(QStringLiteral("Plans"), ClipFolderColor::blue, std::nullopt);
    }
    static QStringList checkedNames(QAccessibleInterface* parent)
    {
        QStringList checked;
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->state().checked)
                checked.append(parent->child(i)->text(QAccessible::Name));
        return checked;
    }
};

TEST_F(FolderSwatches, TheFolderMenuReadsItsRowsAndColours)
{
    FolderMenu menu(folders, blue);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_EQ(item->role(), QAccessible::PopupMenu);
    const QStringList names = childNames(item);
    EXPECT_EQ(names.mid(0, 3), (QStringList { "Rename", "Delete", "Red folder color" }));
    EXPECT_EQ(names.last(), QStringLiteral("Custom folder color"));
    EXPECT_EQ(item->child(2)->role(), QAccessible::RadioButton);
    EXPECT_EQ(checkedNames(item), QStringList { "Blue folder color" });

    doAccessibleAction(childNamed(item, QStringLiteral("Red folder color")), press);
    EXPECT_EQ(host.prefs->category(blue.id)->colorName, ClipFolderColor::red);
    EXPECT_EQ(checkedNames(item), QStringList { "Red folder color" });

    FolderMenu historyMenu(folders, ClipCategory::history());
    EXPECT_EQ(childNames(QAccessible::queryAccessibleInterface(&historyMenu)), QStringList { "New Folder" });
}

TEST_F(FolderSwatches, TheEditorReadsItsFieldColoursAndButtons)
{
    folders.startEditingFolder(blue);
    FolderEditorBar bar(folders);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(&bar);
    EXPECT_EQ(item->child(0)->role(), QAccessible::EditableText);
    EXPECT_EQ(childNames(item).mid(item->childCount() - 2), (QStringList { "Save", "Cancel" }));
    EXPECT_EQ(checkedNames(item), QStringList { "Blue folder color" });

    doAccessibleAction(childNamed(item, QStringLiteral("Green folder color")), press);
    EXPECT_EQ(checkedNames(item), QStringList { "Green folder color" });
    EXPECT_EQ(host.prefs->category(blue.id)->colorName, ClipFolderColor::blue) << "nothing saved before Save";
    doAccessibleAction(childNamed(item, QStringLiteral("Cancel")), press);
    EXPECT_FALSE(folders.folderEditorDraft().has_value());
}

// Every stop of the editor is reached with Tab from its name: the colours
// are one stop, entered on the draft's own, a colour is chosen with the
// arrows and Space and the folder saved with Return, while a reader is told
// which stop holds the keyboard.
TEST_F(FolderSwatches, TabWalksTheEditorFromItsNameToEachStopAndBack)
{
    folders.startEditingFolder(blue);
    FolderEditorBar bar(folders);
    bar.show();
    QApplication::setActiveWindow(&bar);
    bar.nameField().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.nameField().hasFocus(); }, 5000));
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(&bar);
    const auto focusedName = [&] {
        QAccessibleInterface* focused = item->focusChild();
        return focused ? focused->text(QAccessible::Name) : QString();
    };

    QTest::keyClick(&bar.nameField(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("Blue folder color"));
    QTest::keyClick(&bar, Qt::Key_Right);
    QTest::keyClick(&bar, Qt::Key_Space);
    EXPECT_EQ(checkedNames(item), QStringList { "Teal folder color" });
    // The arrows stay among the colours; Tab leaves them for Save, and
    // Shift+Tab comes back to the one chosen.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&bar, Qt::Key_Right);
    EXPECT_EQ(focusedName(), QStringLiteral("Custom folder color"));
    QTest::keyClick(&bar, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("Save"));
    QTest::keyClick(&bar, Qt::Key_Left);
    EXPECT_EQ(focusedName(), QStringLiteral("Save"));
    QTest::keyClick(&bar, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), QStringLiteral("Teal folder color"));
    // Shift+Tab from the colours goes back to the name; from there, to Cancel.
    QTest::keyClick(&bar, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(bar.nameField().hasFocus());
    EXPECT_EQ(bar.keyboardStop(), std::nullopt);
    QTest::keyClick(&bar.nameField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), QStringLiteral("Cancel"));
    QTest::keyClick(&bar, Qt::Key_Tab);
    EXPECT_TRUE(bar.nameField().hasFocus());
    QTest::keyClick(&bar.nameField(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(&bar, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), QStringLiteral("Save"));
    QTest::keyClick(&bar, Qt::Key_Return);
    EXPECT_FALSE(folders.folderEditorDraft().has_value());
    EXPECT_EQ(host.prefs->category(blue.id)->colorName, ClipFolderColor::teal);
}

} // namespace
} // namespace vorlen::test
