/*
 * Drives a card controller through its context menu, popovers and renaming, with a harness in the
 * role of the owner. The harness installs callbacks that record each request in lists, counters
 * and optional values, and the tests compare those records with what they triggered. Menus are
 * mostly read as plain MenuSpec data, flattened to lines of text; only the ampersand test turns
 * them into a real QMenu. Preview and AI result are shared values owned by the harness, which the
 * card reads and writes through getter and setter pairs.
 */
#include "cards/ClipCardController.h"

#include "CardSamples.h"
#include "model/ModelSchema.h"
#include "platform/persistence/ModelContext.h"
#include "support/ManualClock.h"
#include "support/NamedCase.h"
#include "ui/look/FolderColor.h"

#include <QMenu>
#include <memory>

namespace vorlen {
namespace {

using test::ClipRecipe;
using test::sampleInputs;

// A card recording what its menus, popovers and rename ask of the owner.
struct MenuHarness {
    // The order of these three members matters: the timer is built on the clock and the card on
    // the timer, and they are destroyed in reverse.
    test::ManualClock clock;
    CardFrameTimer frames { clock };
    ClipCardController card { frames };
    QList<IntelligenceAction> aiActions;
    std::optional<QUuid> previewing;
    std::optional<IntelligenceResult> result;
    std::vector<bool> editingReports;
    QStringList renamed;
    QStringList movedTo;
    QList<IntelligenceAction> performed;
    int deletes = 0;

    // The callbacks capture this, so a harness has to stay where it was built; a copied or moved
    // one would still record into the old object.
    explicit MenuHarness(CardInputs inputs)
    {
        ClipCardActions actions;
        actions.titleEditingChanged = [this](bool editing) { editingReports.push_back(editing); };
        actions.renameTitle = [this](const QString& title) { renamed.append(title); };
        actions.moveToCategory = [this](const ClipCategory& folder) { movedTo.append(folder.id); };
        // Reads aiActions when called, so a test can fill the list after the harness is built.
        actions.intelligenceActions = [this] { return aiActions; };
        actions.performIntelligenceAction = [this](IntelligenceAction action) { performed.append(action); };
        actions.deleteClip = [this] { ++deletes; };
        // The getter looks up the value afresh, which lets a test change previewing behind the
        // card's back, as another card sharing the value would.
        actions.previewingClipID = { [this] { return previewing; }, [this](std::optional<QUuid> id) { previewing = id; } };
        actions.intelligenceResult = { [this] { return result; },
            [this](std::optional<IntelligenceResult> value) { result = std::move(value); } };
        card.setActions(std::move(actions));
        card.setInputs(std::move(inputs));
    }
};

// The menu as lines: "Title", "-" for a divider, "Sub > Entry" for submenu
// entries, "(disabled)" and "[destructive]" marks.
QStringList describe(const QList<MenuSpec>& items, const QString& prefix = {})
{
    // A nested entry carries its whole path, so a submenu "Move to" holding "Work" gives two
    // lines, "Move to >" and "Move to > Work". Flat lines let one list comparison check order,
    // nesting and marks together.
    QStringList lines;
    for (const MenuSpec& item : items) {
        switch (item.kind) {
        case MenuSpec::Kind::divider:
            lines.append(prefix + "-");
            break;
        case MenuSpec::Kind::submenu:
            lines.append(prefix + item.title + " >");
            // The recursion passes the extended prefix down, so deeper levels keep adding to the
            // path.
            lines.append(describe(item.items, prefix + item.title + " > "));
            break;
        case MenuSpec::Kind::action:
            lines.append(prefix + item.title + (item.isEnabled ? "" : " (disabled)")
                + (item.isDestructive ? " [destructive]" : ""));
            break;
        }
    }
    return lines;
}

const ClipCategory work { "work", "Work", ClipFolderColor::green, {} };
// Title and id differ on purpose in this folder: a clip filed under "personal" must lose the
// "Private" entry, which works only if folders are matched by id.
const ClipCategory renamedPersonal { "personal", "Private", ClipFolderColor::yellow, {} };

struct MenuCase {
    // Written with letters, digits and underscores, the characters GoogleTest accepts in the name
    // of a parameterised test.
    const char* name;
    ClipRecipe recipe;
    QList<IntelligenceAction> actions;
    bool generating = false;
    QStringList expected;
};

class ClipCardMenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ClipCardMenuTable, OffersTheEntriesInOrder)
{
    const MenuCase& c = GetParam();
    CardInputs inputs = sampleInputs(c.recipe);
    // Three folders, of which the clip's own is left out, so two targets remain in each row of the
    // table. A recipe without a folder counts as being in the history.
    inputs.categories = { ClipCategory::history(), work, renamedPersonal };
    inputs.isGeneratingIntelligence = c.generating;
    MenuHarness h(inputs);
    h.aiActions = c.actions;
    EXPECT_EQ(describe(h.card.contextMenuItems()), c.expected);
}

// A section without entries takes its divider along: with nothing to preview the menu starts at
// "Move to", and without AI actions no second divider follows "Preview". While an action runs, the
// offered actions give way to a single disabled "Working..." entry. The personal row shows that a
// folder is left out by id even after it was renamed.
INSTANTIATE_TEST_SUITE_P(Cards, ClipCardMenuTable,
    ::testing::Values(
        MenuCase { "history_text", { .previewTitle = "hello" }, {}, false,
            { "Preview", "-", "Move to >", "Move to > Work", "Move to > Private", "-", "Delete Clip [destructive]" } },
        MenuCase { "nothing_to_preview", { .kind = ClipKind::unknown, .previewTitle = "" }, {}, false,
            { "Move to >", "Move to > Work", "Move to > Private", "-", "Delete Clip [destructive]" } },
        MenuCase { "user_folder_leaves_itself_out", { .previewTitle = "hello", .categoryRaw = "work" }, {}, false,
            { "Preview", "-", "Move to >", "Move to > Clipboard History", "Move to > Private", "-",
                "Delete Clip [destructive]" } },
        MenuCase { "renamed_default_folder_leaves_itself_out", { .previewTitle = "hello", .categoryRaw = "personal" }, {},
            false,
            { "Preview", "-", "Move to >", "Move to > Clipboard History", "Move to > Work", "-",
                "Delete Clip [destructive]" } },
        MenuCase { "ai_actions_in_order", { .previewTitle = "hello" },
            { IntelligenceAction::summarize, IntelligenceAction::rewrite }, false,
            { "Preview", "-", "AI Actions >", "AI Actions > Summarize", "AI Actions > Rewrite", "-", "Move to >",
                "Move to > Work", "Move to > Private", "-", "Delete Clip [destructive]" } },
        MenuCase { "running_action_only_working", { .previewTitle = "hello" },
            { IntelligenceAction::summarize, IntelligenceAction::rewrite }, true,
            { "Preview", "-", "AI Actions >", "AI Actions > Working... (disabled)", "-", "Move to >", "Move to > Work",
                "Move to > Private", "-", "Delete Clip [destructive]" } }),
    test::caseName);

TEST(ClipCardMenus, ADeletedClipGetsAnEmptyMenu)
{
    auto container = openClipDatabaseInMemory();
    ASSERT_TRUE(container.has_value());
    ModelContext context(*container);
    MenuHarness h(sampleInputs({ .previewTitle = "hello" }));
    // The clip has to belong to the context before it can be removed from it. The card's inputs
    // still hold the pointer afterwards, so the controller can ask the clip about its state.
    context.insert(h.card.inputs().clip);
    context.remove(*h.card.inputs().clip);
    // Confirms the precondition, so that an empty menu below can be put down to the deletion.
    ASSERT_TRUE(h.card.inputs().clip->isDeleted());
    EXPECT_TRUE(h.card.contextMenuItems().isEmpty());
}

TEST(ClipCardMenus, EntriesCallTheOwnersActions)
{
    MenuHarness h(sampleInputs({ .previewTitle = "hello" }));
    h.aiActions = { IntelligenceAction::summarize, IntelligenceAction::generateTags };
    // With AI actions present the positions are 0 Preview, 1 divider, 2 AI Actions, 3 divider, 4
    // Move to, 5 divider, 6 Delete Clip. The indexes below depend on this layout.
    const QList<MenuSpec> items = h.card.contextMenuItems();
    items.at(0).action();
    EXPECT_EQ(h.previewing, h.card.inputs().clip->id());
    items.at(2).items.at(1).action();
    EXPECT_EQ(h.performed, (QList<IntelligenceAction> { IntelligenceAction::generateTags }));
    const MenuSpec& moveTo = items.at(4);
    // Stops the test here if the sample folders change, since at(0) on an empty list would abort
    // the whole run.
    ASSERT_EQ(moveTo.items.size(), 1);
    EXPECT_EQ(moveTo.items.at(0).markColor, folderColor(ClipFolderColor::green));
    moveTo.items.at(0).action();
    EXPECT_EQ(h.movedTo, QStringList { "work" });
    items.last().action();
    EXPECT_EQ(h.deletes, 1);
}

TEST(ClipCardMenus, AMovedPreviewStaysOpenWhenTheOlderPopoverCloses)
{
    MenuHarness a(sampleInputs({ .previewTitle = "first" }));
    a.card.openPreview();
    EXPECT_TRUE(a.card.isPreviewPresented());
    // Another card takes the shared value over; the first card's popover then closes.
    const QUuid other = QUuid::createUuid();
    a.previewing = other;
    EXPECT_FALSE(a.card.isPreviewPresented());
    // Closing clears the shared value only while it still names this card's clip. Clearing it
    // regardless would shut the preview that the other card has just opened.
    a.card.previewClosed();
    EXPECT_EQ(a.previewing, other);
    // Its own preview closing clears it.
    a.card.openPreview();
    a.card.previewClosed();
    EXPECT_EQ(a.previewing, std::nullopt);
}

TEST(ClipCardMenus, TheAIMenuClosesWhenAnActionStartsOrIsCancelledAndTheResultPopoverClearsItsBinding)
{
    MenuHarness h(sampleInputs({ .previewTitle = "hello" }));
    // Starts as true so that the check fails also when the action is never called. The callback
    // stores the menu state at the moment of the call, which shows that the menu closes before the
    // action starts and not merely some time later.
    bool menuOpenWhenPerformed = true;
    ClipCardActions actions = h.card.actions();
    actions.performIntelligenceAction = [&](IntelligenceAction) { menuOpenWhenPerformed = h.card.isAIMenuPresented(); };
    h.card.setActions(actions);
    h.card.setAIMenuPresented(true);
    h.card.performFromMenu(IntelligenceAction::summarize);
    EXPECT_FALSE(menuOpenWhenPerformed);

    // "Cancel" while it works ends the action and leaves the menu closed.
    bool cancelled = false;
    actions.cancelIntelligenceAction = [&] { cancelled = true; };
    h.card.setActions(actions);
    // Performing the action closed the menu, so it is opened again to give the cancel something to
    // close.
    h.card.setAIMenuPresented(true);
    h.card.cancelFromMenu();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(h.card.isAIMenuPresented());

    // Carries the id of this card's clip, and is put straight into the shared value as the owner
    // would do when an action finishes.
    h.result = IntelligenceResult { QUuid::createUuid(), IntelligenceAction::summarize, h.card.inputs().clip->id(), "Summary", "x" };
    EXPECT_TRUE(h.card.presentedIntelligenceResult());
    h.card.intelligenceResultClosed();
    EXPECT_FALSE(h.result);
}

TEST(ClipCardMenus, RenameBeginsOnlyWhenAllowedAndCommitsTrimmedOrCancelsToTheDisplayTitle)
{
    CardInputs inputs = sampleInputs({ .kind = ClipKind::link, .previewTitle = "Example Domain",
        .previewSubtitle = "https://example.com/", .customTitle = std::nullopt });
    MenuHarness h(inputs);
    h.card.beginRename();
    // The inputs have not yet allowed title editing, so the request is dropped without telling the
    // owner.
    EXPECT_TRUE(h.editingReports.empty());

    inputs.allowsTitleEditing = true;
    h.card.setInputs(inputs);
    h.card.beginRename();
    EXPECT_EQ(h.editingReports, std::vector<bool> { true });
    const QString cardTitle = h.card.titleDraft();
    EXPECT_FALSE(cardTitle.isEmpty());

    h.card.cancelRename();
    EXPECT_EQ(h.editingReports, (std::vector<bool> { true, false }));
    // After a cancel the draft holds the clip's display title, and no name was sent to the owner.
    EXPECT_EQ(h.card.titleDraft(), inputs.clip->displayTitle());
    EXPECT_TRUE(h.renamed.isEmpty());

    // A blank name is still reported, as an empty string, so the owner hears of it. Null and empty
    // QStrings compare equal, so the check accepts either.
    h.card.commitRename(QStringLiteral("  \n"));
    EXPECT_EQ(h.renamed, QStringList { QString() });
    h.card.commitRename(QStringLiteral(" New name "));
    EXPECT_EQ(h.renamed.last(), QStringLiteral("New name"));
}

// What a menu entry shows: a menu takes a lone "&" for a mnemonic mark and hides it.
QStringList shownTitles(const QMenu& menu)
{
    QStringList titles;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        // iconText derives from the text by dropping a single "&" and turning "&&" into "&", which
        // matches what a menu draws.
        titles.append(action->iconText());
        if (action->menu())
            for (const QString& title : shownTitles(*action->menu()))
                titles.append(action->iconText() + " > " + title);
    }
    return titles;
}

TEST(ClipCardMenus, AmpersandsInFolderAndActionNamesShowAsThemselves)
{
    CardInputs inputs = sampleInputs({ .previewTitle = "hello" });
    // To show as "R&D" the action's text must be "R&&D", and the two ampersands of "Tips &&
    // Tricks" must become four. Without that doubling one ampersand would vanish from each name.
    inputs.categories = { ClipCategory::history(), ClipCategory { "rd", "R&D", ClipFolderColor::blue, {} },
        ClipCategory { "tt", "Tips && Tricks", ClipFolderColor::red, {} } };
    MenuHarness h(inputs);
    QList<MenuSpec> items = h.card.contextMenuItems();
    // Covers the two places the folder names do not reach: the title of a submenu itself and that
    // of an ordinary action.
    items.append(MenuSpec::submenu("Q&A", {}, { MenuSpec::actionItem("Ask & Answer", {}, [] {}) }));
    // Made without a parent, so the unique_ptr is the sole owner and deletes the menu.
    const std::unique_ptr<QMenu> menu(makeMenu(items, nullptr));
    const QStringList titles = shownTitles(*menu);
    EXPECT_TRUE(titles.contains("Move to > R&D")) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("Move to > Tips && Tricks")) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("Q&A > Ask & Answer")) << titles.join(" | ").toStdString();
}

} // namespace
} // namespace vorlen
