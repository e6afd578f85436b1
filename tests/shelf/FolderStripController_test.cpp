/*
 * Exercises the logic behind a row of folder tabs without building a widget: reordering by drag,
 * colours and deletion from the context menu, the name editor, and the scroll metrics that decide
 * the edge fades. A fake host supplies preferences, selection, a manual clock and a log of calls;
 * the controller under test works on those services, and the checks read results from the
 * controller, the host or preferences loaded again from the same defaults. The reorder tests need
 * tab frames stored before the first drag, since the target and its side are worked out from them.
 * Stored frames do not follow a new order by themselves, so a test that reorders and then needs
 * true positions must lay the strip out again.
 */
#include "shelf/folders/FolderStripController.h"

#include "model/ColorHelpers.h"
#include "shelf/folders/FolderStripLayout.h"
#include "store/ClipStore.h"
#include "support/NamedCase.h"
#include "support/shelf/FakeFolderHost.h"
#include "ui/look/FolderColor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The display name is the id in capitals, so "w" is shown as "W" and a one-letter id gives a tab
// with one letter of text.
ClipCategory folder(const QString& id, ClipFolderColor color = ClipFolderColor::red,
    std::optional<QString> custom = std::nullopt)
{
    return ClipCategory { id, id.toUpper(), color, std::move(custom) };
}

// History, then folders W, H and X, each tab 10 units per letter of its
// name plus the chip's chrome, laid out as the strip lays them out.
struct StripFixture {
    // The host has to be declared before the strip, which is built from its services. Members are
    // destroyed in reverse order, so the strip also goes before the services it uses.
    FakeFolderHost host;
    FolderStripController strip { host.services() };

    StripFixture()
    {
        // The list is set before relayout, which reads the categories back from the preferences to
        // compute the frames.
        host.prefs->setCategories({ ClipCategory::history(), folder(QStringLiteral("w")), folder(QStringLiteral("h")),
            folder(QStringLiteral("x")) });
        relayout();
    }

    // Plays the view's part by measuring the current order and handing the frames to the
    // controller. Until it is called again after a reorder, the controller goes on hit-testing
    // against the old positions.
    void relayout()
    {
        const auto layout = FolderStripLayout::make(host.prefs->categories(),
            [](const QString& name) { return 10.0 * name.size(); }, QSizeF(2000, 48));
        strip.storeFolderTabFrames(layout.tabFrameMap());
    }
    QRectF frame(const QString& id) const { return strip.folderTabFrames().value(id); }
    // Returns a copy taken at the time of the call, so a test must call it again to see a later
    // change. The id has to exist, because the lookup result is dereferenced unchecked.
    ClipCategory stored(const QString& id) const { return *host.prefs->category(id); }
    // Drags W's tab from its centre to `x` on the row's middle line.
    void dragW(double x)
    {
        // The start is read from the stored frames on each call, so after a relayout it is W's new
        // centre. Successive calls without endFolderReorder count as further moves of one gesture.
        const QPointF start = frame(QStringLiteral("w")).center();
        strip.handleFolderReorderDrag(stored(QStringLiteral("w")), start, QPointF(x, start.y()));
    }
};

TEST(FolderReorder, SidesFollowTheTargetsMiddleAndEachSignatureMovesOnce)
{
    StripFixture f;
    const QRectF h = f.frame(QStringLiteral("h"));
    // The spy is made after the fixture, so the constructor's setCategories is not counted and the
    // count starts at zero.
    QSignalSpy saved(f.host.prefs.get(), &UserPreferences::categoriesChanged);

    f.dragW(h.left() + 1); // leading half of H: W before H, the order it has
    EXPECT_EQ(f.strip.reorderingCategoryID(), QStringLiteral("w"));
    EXPECT_EQ(f.strip.reorderTargetCategoryID(), QStringLiteral("h"));
    EXPECT_EQ(f.strip.reorderDropPlacement(), FolderDropPlacement::before);
    EXPECT_EQ(f.strip.lastReorderSignature(), QStringLiteral("w-h-before"));
    EXPECT_EQ(saved.count(), 0) << "an unchanged order is not written";

    f.dragW(h.center().x()); // exactly the middle counts as the trailing side
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "h", "w", "x" }));
    EXPECT_EQ(f.strip.lastReorderSignature(), QStringLiteral("w-h-after"));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("refresh w")));

    // Moving inside the same half writes nothing more, even before the
    // strip has reported the new frames.
    f.dragW(h.center().x() + 3);
    // The controller still holds the frames from before the move, so this point is in H's trailing
    // half again. That gives "w-h-after", equal to the last signature, and the move is not
    // repeated.
    f.dragW(h.right() - 1);
    EXPECT_EQ(saved.count(), 1);

    f.relayout();
    // H now stands where W was, straight after History, so the old rectangle no longer says where
    // its middle is.
    const QRectF hNow = f.frame(QStringLiteral("h"));
    // The leading half gives "w-h-before". That signature already occurred at the start of this
    // gesture, yet the move goes through, because the last one was "w-h-after": a signature blocks
    // an immediate repeat, not a later return.
    f.dragW(hNow.left() + 2); // back across the middle
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "w", "h", "x" }));
    EXPECT_EQ(saved.count(), 2);

    // The order reached the preferences file and the folder records.
    const auto reloaded = UserPreferences::loadCategories(f.host.defaults);
    EXPECT_EQ(reloaded, f.host.prefs->categories());
}

TEST(FolderReorder, LeavingEveryTabClearsTheIndicatorButNotTheSignature)
{
    StripFixture f;
    const QRectF x = f.frame(QStringLiteral("x"));
    QSignalSpy saved(f.host.prefs.get(), &UserPreferences::categoriesChanged);
    // Five units past X's middle is its trailing side, so W lands after X and the signature
    // becomes "w-x-after".
    f.dragW(x.center().x() + 5);
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "h", "x", "w" }));
    ASSERT_TRUE(f.strip.folderReorderIndicatorFrame());

    f.dragW(5000); // past every tab
    EXPECT_FALSE(f.strip.reorderTargetCategoryID());
    EXPECT_FALSE(f.strip.folderReorderIndicatorFrame());
    // The result is again "w-x-after", which leaving the tabs did not clear. The drag is dropped
    // before a target is set, so the indicator stays away as well.
    f.dragW(x.center().x() + 5); // same side of the same tab: nothing again
    EXPECT_FALSE(f.strip.reorderTargetCategoryID());
    EXPECT_EQ(saved.count(), 1);

    // History's tab is never a target, and no folder goes before it.
    f.dragW(f.frame(QStringLiteral("history")).left() + 1);
    EXPECT_FALSE(f.strip.reorderTargetCategoryID());
    EXPECT_EQ(f.host.folderIDs().first(), QStringLiteral("history"));

    // Ending the gesture clears the dragged id, the signature and the preview together. With the
    // signature gone, a new drag can make the same move again.
    f.strip.endFolderReorder();
    EXPECT_FALSE(f.strip.reorderingCategoryID());
    EXPECT_FALSE(f.strip.lastReorderSignature());
    EXPECT_FALSE(f.strip.draggedFolderTabPreviewCenter());
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "h", "x", "w" })) << "the end keeps the order";
}

TEST(FolderReorder, HistoryCannotBeDraggedAndAnotherTabsDragIsIgnored)
{
    StripFixture f;
    const QRectF h = f.frame(QStringLiteral("h"));
    // H's centre would be a valid target for another folder, so the missing drag state comes from
    // the dragged tab being History.
    f.strip.handleFolderReorderDrag(ClipCategory::history(), QPointF(10, 16), h.center());
    EXPECT_FALSE(f.strip.reorderingCategoryID());

    // Moving over its own tab starts the gesture for W but gives no target, which leaves W as the
    // owner of the drag for the next step.
    f.dragW(f.frame(QStringLiteral("w")).center().x() + 1); // over itself: no target
    EXPECT_EQ(f.strip.reorderingCategoryID(), QStringLiteral("w"));
    EXPECT_FALSE(f.strip.reorderTargetCategoryID());
    // X's drag arrives while W's has not ended. It points at H's centre, a spot that would
    // reorder, yet neither the owner, the target nor the order changes.
    f.strip.handleFolderReorderDrag(f.stored(QStringLiteral("x")), f.frame(QStringLiteral("x")).center(), h.center());
    EXPECT_EQ(f.strip.reorderingCategoryID(), QStringLiteral("w"));
    EXPECT_FALSE(f.strip.reorderTargetCategoryID());
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "w", "h", "x" }));
}

TEST(FolderReorder, ThresholdIndicatorAndPreviewGeometry)
{
    EXPECT_FALSE(FolderStripController::passesReorderThreshold({ 0, 0 }, { 6.9, 0 }));
    // Seven units is inclusive, and vertical movement counts as well as horizontal.
    EXPECT_TRUE(FolderStripController::passesReorderThreshold({ 0, 0 }, { 0, 7 }));
    EXPECT_EQ(FolderStripController::reorderSignature("a", "b", FolderDropPlacement::after), QStringLiteral("a-b-after"));

    StripFixture f;
    // The frames stay valid for the indicator check below, because dropping W before H is the
    // order it already has.
    const QRectF w = f.frame(QStringLiteral("w"));
    const QRectF h = f.frame(QStringLiteral("h"));
    const QRectF x = f.frame(QStringLiteral("x"));
    f.dragW(h.left() + 1);
    // A 3-wide bar, 28 high for a 32-high tab, centred 4 units outside H's leading edge.
    EXPECT_EQ(*f.strip.folderReorderIndicatorFrame(), QRectF(h.left() - 4 - 1.5, h.center().y() - 14, 3, 28));

    // The preview's centre follows the pointer between half the tab's width
    // and half a tab past the last tab's trailing edge.
    const double half = w.width() / 2;
    f.dragW(-300);
    // With its centre held at half a tab width, the preview's leading edge stops at zero instead
    // of leaving the strip.
    EXPECT_EQ(*f.strip.draggedFolderTabPreviewCenter(), QPointF(half, w.center().y()));
    f.dragW(9000);
    // At this limit the preview's leading edge meets X's trailing edge, so it can travel one full
    // tab beyond the row.
    EXPECT_EQ(f.strip.draggedFolderTabPreviewCenter()->x(), x.right() + half);

    // With no stored frame the source is an 88 by 28 box around the start.
    FakeFolderHost host;
    // This controller never receives any tab frames, which forces the fallback box. The dragged
    // folder is the one after History in the host's default list.
    FolderStripController bare(host.services());
    bare.handleFolderReorderDrag(*host.prefs->category(host.folderIDs()[1]), QPointF(100, 20), QPointF(120, 20));
    // The box is centred on the start at (100, 20), not on the pointer at (120, 20): 100 - 44 = 56
    // and 20 - 14 = 6.
    EXPECT_EQ(bare.reorderingSourceFrame(), QRectF(56, 6, 88, 28));
}

TEST(FolderReorder, OrderSurvivesARestart)
{
    StripFixture f;
    f.dragW(f.frame(QStringLiteral("x")).right() - 1);
    f.strip.endFolderReorder();
    const QStringList order { "history", "h", "x", "w" };
    ASSERT_EQ(f.host.folderIDs(), order);
    f.host.clipStore.reset(); // a store over the same records would read the synced order back
    // Built from the same defaults as the first preferences, so the order it reports can only have
    // come from what was saved there.
    UserPreferences restarted(f.host.defaults);
    QStringList ids;
    for (const ClipCategory& c : restarted.categories())
        ids.append(c.id);
    EXPECT_EQ(ids, order);
}

// ---------------------------------------------------------------------------
// Menu and colours

TEST(FolderMenu, PresetReplacesTheCustomColourAndClosesTheMenu)
{
    StripFixture f;
    f.host.prefs->updateCategory(QStringLiteral("w"), std::nullopt, std::nullopt, QStringLiteral("#123456"), false);
    // The selection is set after the hex, so it starts out with the custom colour and the later
    // check can tell whether it was refreshed.
    f.host.selection.setSelectedCategory(f.stored(QStringLiteral("w")));
    const ClipCategory w = f.stored(QStringLiteral("w"));
    f.strip.openFolderMenu(w);
    EXPECT_TRUE(f.strip.isFolderMenuPresented(w));
    // W was built with the red preset, so the answer is false because the custom colour overrides
    // it, not because the preset differs.
    EXPECT_FALSE(FolderStripController::usesPresetColor(w, ClipFolderColor::red));

    f.strip.applyFolderColor(w.id, ClipFolderColor::teal);
    const ClipCategory after = f.stored(QStringLiteral("w"));
    EXPECT_EQ(after.colorName, ClipFolderColor::teal);
    EXPECT_FALSE(after.customColorHex);
    EXPECT_TRUE(FolderStripController::usesPresetColor(after, ClipFolderColor::teal));
    EXPECT_EQ(f.host.selection.selectedCategory(), after) << "the selected folder shows its new colour at once";
    EXPECT_FALSE(f.strip.contextMenuCategoryID());

    // History and an unknown folder change nothing but still close the menu.
    f.strip.openFolderMenu(ClipCategory::history());
    // Plain auto takes a copy, so the comparison below is against the list as it was, not against
    // the live one.
    const auto before = f.host.prefs->categories();
    f.strip.applyFolderColor(ClipCategory::historyID(), ClipFolderColor::red);
    f.strip.applyFolderColor(QStringLiteral("gone"), ClipFolderColor::red);
    EXPECT_EQ(f.host.prefs->categories(), before);
    EXPECT_FALSE(f.strip.contextMenuCategoryID());
}

TEST(FolderMenu, CustomColourAppliesLiveWhileTheMenuStaysOpen)
{
    StripFixture f;
    QColor shown;
    // Instead of showing a panel, the presenter records the colour it is asked to open on. The
    // test then plays the panel's side by calling colorPanelDidChangeColor directly.
    f.strip.folderColorPanelCoordinator().setPresenter([&](const QColor& c) { shown = c; });
    const ClipCategory h = f.stored(QStringLiteral("h"));
    f.strip.openFolderMenu(h);
    f.strip.chooseCustomFolderColor(h, ColorScheme::light);
    EXPECT_EQ(shown, folderColor(h, ColorScheme::light)) << "the panel opens on the folder's colour";

    // Two changes in a row show that the handler stays in place after the first. The second, (200,
    // 100, 50), is C8, 64 and 32 in hex and is the value still expected at the end.
    for (const QColor& c : { QColor(10, 20, 30), QColor(200, 100, 50) }) {
        f.strip.folderColorPanelCoordinator().colorPanelDidChangeColor(c);
        EXPECT_EQ(f.stored(QStringLiteral("h")).customColorHex, hexString(c));
    }
    EXPECT_EQ(f.stored(QStringLiteral("h")).colorName, ClipFolderColor::red) << "the preset stays underneath";
    EXPECT_TRUE(f.strip.isFolderMenuPresented(h));
    // The stored list is what a restart reads.
    EXPECT_EQ(UserPreferences::loadCategories(f.host.defaults), f.host.prefs->categories());

    // An invalid colour has no hex form and is ignored.
    f.strip.folderColorPanelCoordinator().colorPanelDidChangeColor(QColor());
    EXPECT_EQ(f.stored(QStringLiteral("h")).customColorHex, QStringLiteral("#C86432"));
}

TEST(FolderMenu, TheLatestOpenerGetsThePanelsChanges)
{
    StripFixture f;
    const ClipCategory x = f.stored(QStringLiteral("x"));
    f.strip.startEditingFolder(f.stored(QStringLiteral("w")));
    // Both ways of opening the panel go through one coordinator with one change handler. The
    // editor registers its handler here and the menu replaces it on the next line.
    f.strip.openFolderEditorColorPanel(ColorScheme::dark);
    f.strip.chooseCustomFolderColor(x, ColorScheme::dark);
    f.strip.folderColorPanelCoordinator().colorPanelDidChangeColor(QColor(1, 2, 3));
    EXPECT_EQ(f.stored(QStringLiteral("x")).customColorHex, QStringLiteral("#010203"));
    EXPECT_FALSE(f.strip.folderEditorDraft()->customColorHex) << "the editor's handler was replaced";

    f.strip.openFolderEditorColorPanel(ColorScheme::dark);
    f.strip.folderColorPanelCoordinator().colorPanelDidChangeColor(QColor(4, 5, 6));
    EXPECT_EQ(f.strip.folderEditorDraft()->customColorHex, QStringLiteral("#040506"));
    // X keeps its earlier colour: the editor took the handler back, so the latest change went to
    // the draft alone.
    EXPECT_EQ(f.stored(QStringLiteral("x")).customColorHex, QStringLiteral("#010203"));

    // With the editor closed the panel's changes find no draft.
    f.strip.cancelFolderEditor();
    f.strip.folderColorPanelCoordinator().colorPanelDidChangeColor(QColor(7, 8, 9));
    EXPECT_FALSE(f.strip.folderEditorDraft());
}

TEST(FolderMenu, DeleteAsksForTheStoredFolderAndTheConfirmationDecides)
{
    StripFixture f;
    // The copy has an outdated name but a valid id. The controller must look the folder up by id,
    // or the confirmation would ask about a name that no longer exists.
    ClipCategory stale = f.stored(QStringLiteral("w"));
    stale.displayName = QStringLiteral("Old name");
    f.strip.openFolderMenu(stale);
    f.strip.deleteFolderFromMenu(stale);
    EXPECT_FALSE(f.strip.contextMenuCategoryID());
    ASSERT_TRUE(f.strip.categoryPendingDeletion());
    EXPECT_EQ(*f.strip.categoryPendingDeletion(), f.stored(QStringLiteral("w")));
    EXPECT_TRUE(f.strip.isModalOpen());

    f.strip.cancelFolderDeletion();
    EXPECT_FALSE(f.strip.isModalOpen());
    // Cancelling closes the question without the host ever being asked to delete.
    EXPECT_TRUE(f.host.calls.filter(QStringLiteral("delete")).isEmpty());

    f.strip.deleteFolderFromMenu(stale);
    f.strip.confirmFolderDeletion(*f.strip.categoryPendingDeletion());
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("delete w")));
    EXPECT_FALSE(f.strip.categoryPendingDeletion());
}

// ---------------------------------------------------------------------------
// Editor

struct NextColorCase {
    const char* name;
    // Does not count History; the test adds one for it, because nextFolderColor expects the length
    // of the whole list.
    int userFolders;
    ClipFolderColor expected;
};

class NextFolderColor : public ::testing::TestWithParam<NextColorCase> { };

TEST_P(NextFolderColor, FollowsTheNumberOfUserFolders)
{
    // Five user folders make a list of six. Taking History off gives palette index 5, blue; with
    // eight folders the index wraps from 8 to 0, red.
    EXPECT_EQ(nextFolderColor(GetParam().userFolders + 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Palette, NextFolderColor,
    ::testing::Values(NextColorCase { "none_red", 0, ClipFolderColor::red },
        NextColorCase { "one_yellow", 1, ClipFolderColor::yellow }, NextColorCase { "two_green", 2, ClipFolderColor::green },
        NextColorCase { "five_defaults_blue", 5, ClipFolderColor::blue },
        NextColorCase { "seven_indigo", 7, ClipFolderColor::indigo },
        NextColorCase { "eight_red_again", 8, ClipFolderColor::red }),
    caseName);

TEST(FolderEditor, PaletteLeavesOutGrayAndPinkAndAnEmptyListStartsRed)
{
    // The order matters as much as the contents, since the next colour is picked by position in
    // this list.
    EXPECT_EQ(folderPaletteColors(),
        (QList<ClipFolderColor> { ClipFolderColor::red, ClipFolderColor::yellow, ClipFolderColor::green,
            ClipFolderColor::orange, ClipFolderColor::purple, ClipFolderColor::blue, ClipFolderColor::teal,
            ClipFolderColor::indigo }));
    // An empty list lacks even History, so count minus one would be -1; red is expected there too.
    EXPECT_EQ(nextFolderColor(0), ClipFolderColor::red);
}

TEST(FolderEditor, CreatingTrimsTheNameSelectsTheFolderAndFocusesAfterAMoment)
{
    FakeFolderHost host;
    FolderStripController strip(host.services());
    QSignalSpy opened(&strip, &FolderStripController::folderEditorDraftIDChanged);
    strip.beginFolderCreation();
    ASSERT_TRUE(strip.folderEditorDraft());
    EXPECT_TRUE(strip.folderEditorDraft()->mode.isCreate());
    EXPECT_EQ(strip.folderEditorDraft()->color, ClipFolderColor::blue) << "five default folders: blue comes next";
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(strip.isFolderNameFocused());
    // The two steps add up to 0.041, so the focus delay must end after 0.039 and no later than
    // that. The host's clock moves only when told to, so nothing really waits.
    host.clock.advance(0.039);
    EXPECT_FALSE(strip.isFolderNameFocused());
    host.clock.advance(0.002);
    EXPECT_TRUE(strip.isFolderNameFocused());

    strip.setFolderEditorName(QStringLiteral("   "));
    EXPECT_FALSE(strip.canSaveFolderEditorDraft());
    // Saving applies the blank-name rule itself, so calling it directly cannot get round the
    // disabled state.
    strip.saveFolderEditorDraft();
    EXPECT_TRUE(strip.folderEditorDraft()) << "a blank name keeps the editor open";
    EXPECT_EQ(opened.count(), 1) << "typing keeps the draft's id";

    strip.setFolderEditorName(QStringLiteral("  Work \n"));
    strip.saveFolderEditorDraft();
    EXPECT_FALSE(strip.folderEditorDraft());
    // Closing the editor is also a change of draft id, from one to none, hence the second signal.
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(host.selection.selectedCategory().displayName, QStringLiteral("Work"));
    EXPECT_EQ(host.selection.selectedCategory().colorName, ClipFolderColor::blue);
    // The new folder goes to the end of the list, and the selection equals the stored record in
    // full, not just by name.
    EXPECT_EQ(host.prefs->categories().last(), host.selection.selectedCategory());
}

TEST(FolderEditor, EditingKeepsOrReplacesTheCustomColourAndRefreshesTheSelection)
{
    StripFixture f;
    f.host.prefs->updateCategory(QStringLiteral("w"), std::nullopt, std::nullopt, QStringLiteral("#ABCDEF"), false);
    f.host.selection.setSelectedCategory(f.stored(QStringLiteral("w")));
    f.strip.renameFolderFromMenu(f.stored(QStringLiteral("w")));
    // A copy, so that its id can be compared after other drafts have replaced it.
    const FolderEditorDraft draft = *f.strip.folderEditorDraft();
    EXPECT_EQ(draft.mode, FolderEditorDraft::Mode::edit(QStringLiteral("w")));
    EXPECT_EQ(draft.customColorHex, QStringLiteral("#ABCDEF"));
    for (const ClipFolderColor c : folderPaletteColors())
        EXPECT_FALSE(f.strip.isFolderEditorColorSelected(c)) << "a custom colour selects no preset";

    // Rename on another folder replaces the draft with a new identity.
    f.strip.renameFolderFromMenu(f.stored(QStringLiteral("h")));
    EXPECT_NE(f.strip.folderEditorDraft()->id, draft.id);
    f.strip.renameFolderFromMenu(f.stored(QStringLiteral("w")));

    f.strip.setFolderEditorName(QStringLiteral("Renamed"));
    f.strip.saveFolderEditorDraft();
    EXPECT_EQ(f.stored(QStringLiteral("w")).displayName, QStringLiteral("Renamed"));
    // Renaming leaves the colour alone; the custom hex is dropped further down, once a preset is
    // picked.
    EXPECT_EQ(f.stored(QStringLiteral("w")).customColorHex, QStringLiteral("#ABCDEF"));
    EXPECT_EQ(f.host.selection.selectedCategory().displayName, QStringLiteral("Renamed"));

    f.strip.startEditingFolder(f.stored(QStringLiteral("w")));
    f.strip.selectFolderEditorColor(ClipFolderColor::green);
    EXPECT_TRUE(f.strip.isFolderEditorColorSelected(ClipFolderColor::green));
    f.strip.saveFolderEditorDraft();
    EXPECT_EQ(f.stored(QStringLiteral("w")).colorName, ClipFolderColor::green);
    EXPECT_FALSE(f.stored(QStringLiteral("w")).customColorHex);

    // A folder deleted meanwhile: nothing changes, the editor still closes.
    f.strip.startEditingFolder(folder(QStringLiteral("gone")));
    f.strip.setFolderEditorName(QStringLiteral("New"));
    const auto before = f.host.prefs->categories();
    f.strip.saveFolderEditorDraft();
    EXPECT_EQ(f.host.prefs->categories(), before);
    EXPECT_FALSE(f.strip.folderEditorDraft());
}

TEST(FolderStripGeometry, MetricsMoveOnlyBeyondHalfAPointAndDriveTheFades)
{
    FakeFolderHost host;
    FolderStripController strip(host.services());
    QSignalSpy changed(&strip, &FolderStripController::stripGeometryChanged);
    EXPECT_FALSE(strip.folderStripOverflowsTrailing()) << "no trailing fade before the first report";
    strip.updateFolderViewportWidth(300);
    // The rectangle is the content's frame as seen from the viewport, and x turns negative as the
    // strip scrolls. Here the content ends at 600 in a viewport of 300, so it overflows on the
    // trailing side only.
    strip.updateFolderScrollMetrics(QRectF(0, 0, 600, 40));
    EXPECT_TRUE(strip.folderStripOverflowsTrailing());
    EXPECT_FALSE(strip.folderStripFadesLeading());
    const int reports = changed.count();
    strip.updateFolderViewportWidth(300.4);
    // The offset moves by exactly 0.5 and the width by 0.3. Neither is more than half a unit, so
    // no change is signalled.
    strip.updateFolderScrollMetrics(QRectF(-0.5, 0, 600.3, 40));
    EXPECT_EQ(changed.count(), reports);
    // Now 150 units are hidden on the left, and the right edge at 450 is still beyond 300, so both
    // sides fade.
    strip.updateFolderScrollMetrics(QRectF(-150, 0, 600, 40));
    EXPECT_TRUE(strip.folderStripFadesLeading());
    EXPECT_TRUE(strip.folderStripOverflowsTrailing());
    strip.updateFolderScrollMetrics(QRectF(-299, 0, 600, 40)); // overflows by 1: no trailing fade
    EXPECT_FALSE(strip.folderStripOverflowsTrailing());
}

} // namespace
