/*
 * Drives a ClipDropController through a fake host and checks which drops it accepts, where the
 * dropped clip lands and which highlights it reports. Test helpers build the mime data a drag
 * would carry, the drop methods read the clip id from it, and the outcome is read back from the
 * host as folder titles, the selection and a list of recorded calls. Beginning a drag sets a
 * marker that the highlights and the move proposal depend on, while a drop itself also works
 * without it. Because the tests share one starting layout, expected orders can be followed from A,
 * B, C.
 */
#include "shelf/folders/ClipDropController.h"

#include "capture/ClipDragModifier.h"
#include "shelf/folders/FolderStripController.h"
#include "store/ClipStore.h"
#include "support/NamedCase.h"
#include "support/shelf/FakeFolderHost.h"

#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The caller owns the result. Where a test dereferences it inside a call, the mime data is gone
// once that expression ends, so the drop has to finish with it before returning.
std::unique_ptr<QMimeData> clipData(const ClipItemPtr& clip)
{
    // What a card's drag carries, text form included.
    return ClipDragModifier::mimeData(clip->id(), ClipDragPayload::text(clip->previewTitle()));
}

// Carries text and a link but not the clip id type, so a refusal shows that ordinary content alone
// does not make a clip drop.
std::unique_ptr<QMimeData> outsideText()
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("dragged from an editor"));
    data->setUrls({ QUrl(QStringLiteral("https://example.org/")) });
    return data;
}

// Folder W holds A, B and C in that order (each moved to its bottom), folder X holds D; W is shown.
struct DropFixture {
    // Declaration order matters: folders and drops are built from the host's services, and drops
    // also takes folders. Members are destroyed in reverse, so the host outlives both controllers.
    FakeFolderHost host;
    FolderStripController folders { host.services() };
    ClipDropController drops { host.services(), folders };
    ClipCategory w { QStringLiteral("w"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt };
    ClipCategory x { QStringLiteral("x"), QStringLiteral("Extra"), ClipFolderColor::red, std::nullopt };

    DropFixture()
    {
        // The categories are in place before clips are added to them and before W is selected.
        host.prefs->setCategories({ ClipCategory::history(), w, x });
        for (const char* title : { "A", "B", "C" })
            host.addText(QString::fromLatin1(title), w.id);
        host.addText(QStringLiteral("D"), x.id);
        host.selection.setSelectedCategory(w);
        // Forgets the calls made so far, so a test's expected list holds just what its own drops
        // caused.
        host.calls.clear();
    }
    // Clips are looked up by title, so titles in a test need to stay distinct.
    ClipItemPtr clip(const char* title) const { return host.clip(QString::fromLatin1(title)); }
    QStringList inW() const { return host.titlesIn(w.id); }
    // Builds the list a rail drop receives, in W's current order. It reads W even when another
    // folder is selected, so it has to be called again after a drop changes the order.
    ClipItemList shownInW() const
    {
        ClipItemList list;
        for (const QString& title : inW())
            list.append(host.clip(title));
        return list;
    }
};

TEST(ClipDrop, CardDropsPlaceTheClipBeforeOrAfterTheCard)
{
    DropFixture f;
    // Asserts rather than expects, because the later orders are worked out from this one and would
    // mean nothing if it were wrong.
    ASSERT_EQ(f.inW(), (QStringList { "A", "B", "C" }));
    f.drops.beginClipDrag(f.clip("A")->id());
    EXPECT_TRUE(f.drops.performClipReorderDrop(*clipData(f.clip("A")), f.w, f.clip("C"), FolderDropPlacement::after));
    EXPECT_EQ(f.inW(), (QStringList { "B", "C", "A" }));
    // The dropped clip also ends up selected.
    EXPECT_EQ(f.host.selection.selectedClipID(), f.clip("A")->id());

    // From B, C, A, placing A before B restores A, B, C.
    EXPECT_TRUE(f.drops.performClipReorderDrop(*clipData(f.clip("A")), f.w, f.clip("B"), FolderDropPlacement::before));
    EXPECT_EQ(f.inW(), (QStringList { "A", "B", "C" }));
    // A clip of another folder dropped on a card joins the shown folder.
    EXPECT_TRUE(f.drops.performClipReorderDrop(*clipData(f.clip("D")), f.w, f.clip("B"), FolderDropPlacement::after));
    EXPECT_EQ(f.inW(), (QStringList { "A", "B", "D", "C" }));
    EXPECT_EQ(f.host.calls, (QStringList { "reorder A after C", "reorder A before B", "reorder D after B" }));
}

// The switch is at 123, half of 246: 122.99 still counts as before, and 123 itself already counts
// as after. NaN compares false with every number, so the test fixes the side it falls on as after.
TEST(ClipDrop, SideOfACardIsDecidedAtItsMiddle)
{
    EXPECT_EQ(ClipDropController::placementForCardX(0), FolderDropPlacement::before);
    EXPECT_EQ(ClipDropController::placementForCardX(122.99), FolderDropPlacement::before);
    EXPECT_EQ(ClipDropController::placementForCardX(123), FolderDropPlacement::after);
    EXPECT_EQ(ClipDropController::placementForCardX(246), FolderDropPlacement::after);
    EXPECT_EQ(ClipDropController::placementForCardX(std::nan("")), FolderDropPlacement::after);
}

TEST(ClipDrop, FreeRailSpaceTabsAndTheEmptyState)
{
    // No drag is begun in this test, so these drops are accepted on the strength of the mime data
    // alone.
    DropFixture f;
    // Free rail space in a folder: after the last card.
    EXPECT_TRUE(f.drops.performRailDrop(*clipData(f.clip("A")), f.shownInW()));
    EXPECT_EQ(f.inW(), (QStringList { "B", "C", "A" }));
    // The last card dropped behind itself changes nothing.
    EXPECT_TRUE(f.drops.performRailDrop(*clipData(f.clip("A")), f.shownInW()));
    // The second drop returned true yet added no entry: A already stood last, so accepted does not
    // always mean something was moved.
    EXPECT_EQ(f.host.calls, (QStringList { "reorder A after C" }));

    // A tab moves the clip into that folder without following it.
    EXPECT_TRUE(f.drops.moveDroppedClipToFolder(*clipData(f.clip("A")), f.x));
    // A joins X behind D, while the next check shows that W stays selected.
    EXPECT_EQ(f.host.titlesIn(f.x.id), (QStringList { "D", "A" }));
    EXPECT_EQ(f.host.selection.selectedCategory(), f.w);
    // The history tab takes drops too, and the free rail space there moves to the top of history.
    EXPECT_TRUE(f.drops.moveDroppedClipToFolder(*clipData(f.clip("B")), ClipCategory::history()));
    f.host.selection.setSelectedCategory(ClipCategory::history());
    // The list passed here is empty, yet with history selected D goes to the top of history
    // instead of being placed after a card.
    EXPECT_TRUE(f.drops.performRailDrop(*clipData(f.clip("D")), {}));
    EXPECT_EQ(f.host.titlesIn(ClipCategory::historyID()).first(), QStringLiteral("D"));

    // The empty state moves into the shown folder.
    const ClipCategory empty { QStringLiteral("e"), QStringLiteral("Empty"), ClipFolderColor::green, std::nullopt };
    // The new folder is added to the categories before it is selected. W still holds C at this
    // point, since A went to X and B to history.
    f.host.prefs->setCategories({ ClipCategory::history(), f.w, f.x, empty });
    f.host.selection.setSelectedCategory(empty);
    EXPECT_TRUE(f.drops.performEmptyStateDrop(*clipData(f.clip("C"))));
    EXPECT_EQ(f.host.titlesIn(empty.id), (QStringList { "C" }));
    // With nothing shown the rail's free space does the same.
    f.host.selection.setSelectedCategory(f.x);
    EXPECT_TRUE(f.drops.performRailDrop(*clipData(f.clip("C")), {}));
    EXPECT_EQ(f.host.calls.last(), QStringLiteral("move C x"));
}

// One row of the refusal table. The flags state whether a card, rail or tab drop is expected to be
// refused, so they are the inverse of what the drop methods return.
struct RefusalCase {
    const char* name;
    std::function<void(DropFixture&)> arrange;
    bool cardRefused;
    bool railRefused;
    bool tabRefused;
};

class ClipDropRefusal : public ::testing::TestWithParam<RefusalCase> { };

// Runs the three kinds of drop in turn on one fixture, so a later drop sees whatever an earlier
// accepted one left behind. With a blank search, C after A gives A, C, B, and the rail drop then
// puts C last again.
TEST_P(ClipDropRefusal, RefusedDropsChangeNothing)
{
    DropFixture f;
    GetParam().arrange(f);
    const QStringList before = f.inW();
    f.drops.beginClipDrag(f.clip("C")->id());
    const auto data = clipData(f.clip("C"));
    // Taken after the arrange step, so the history row passes history as the shown folder to the
    // card drop.
    const ClipCategory shown = f.host.selection.selectedCategory();
    EXPECT_EQ(!f.drops.performClipReorderDrop(*data, shown, f.clip("A"), FolderDropPlacement::after), GetParam().cardRefused);
    EXPECT_EQ(!f.drops.performRailDrop(*data, f.shownInW()), GetParam().railRefused);
    // The order is compared only when both drops are refused, because an accepted one may rightly
    // change W.
    if (GetParam().cardRefused && GetParam().railRefused)
        EXPECT_EQ(f.inW(), before);
    EXPECT_EQ(!f.drops.moveDroppedClipToFolder(*data, f.x), GetParam().tabRefused);
}

INSTANTIATE_TEST_SUITE_P(Guards, ClipDropRefusal,
    ::testing::Values(
        RefusalCase { "history_cards", [](DropFixture& f) { f.host.selection.setSelectedCategory(ClipCategory::history()); }, true, false, false },
        RefusalCase { "search_text", [](DropFixture& f) { f.host.selection.setSearchText(QStringLiteral(" a ")); }, true, true, false },
        RefusalCase { "search_token",
            [](DropFixture& f) {
                f.host.selection.setSearchTokens({ ClipSearchToken { ClipSearchToken::Scope::kind, QStringLiteral("text"), QStringLiteral("Text"), QStringLiteral("doc") } });
            },
            true, true, false },
        RefusalCase { "blank_search_is_no_search", [](DropFixture& f) { f.host.selection.setSearchText(QStringLiteral(" \n")); }, false, false, false },
        RefusalCase { "folder_being_reordered",
            [](DropFixture& f) {
                // The tab frame is stored before the drag is handled. It spans x 100 to 180 and y
                // 0 to 32, so both points lie inside it, 10 apart horizontally. While the folder
                // is being reordered, even tab drops are refused.
                f.folders.storeFolderTabFrames({ { f.w.id, QRectF(100, 0, 80, 32) } });
                f.folders.handleFolderReorderDrag(f.w, QPointF(140, 16), QPointF(150, 16));
            },
            true, true, true }),
    caseName);

TEST(ClipDrop, DropOnItselfAndUnknownClipsMoveNothing)
{
    DropFixture f;
    f.drops.beginClipDrag(f.clip("B")->id());
    // A card dropped on itself returns false, unlike the last card dropped on free rail space,
    // which returns true without moving.
    EXPECT_FALSE(f.drops.performClipReorderDrop(*clipData(f.clip("B")), f.w, f.clip("B"), FolderDropPlacement::after));
    auto stranger = std::make_unique<QMimeData>();
    // A well-formed id that belongs to no clip: the format passes, so the refusal has to come from
    // the lookup.
    stranger->setData(ClipDragModifier::clipIDType(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
    EXPECT_FALSE(f.drops.performClipReorderDrop(*stranger, f.w, f.clip("A"), FolderDropPlacement::after));
    EXPECT_FALSE(f.drops.moveDroppedClipToFolder(*stranger, f.x));
    // The middle entry is A's real id in braces. QUuid parses that form, so this case requires a
    // stricter reading than QUuid's own; the empty value must give no id either.
    for (const QByteArray& junk : { QByteArray("not a uuid"), QByteArray("{") + f.clip("A")->id().toString(QUuid::WithoutBraces).toUtf8() + "}", QByteArray() }) {
        QMimeData bad;
        bad.setData(ClipDragModifier::clipIDType(), junk);
        EXPECT_FALSE(ClipDropController::droppedClipID(bad)) << junk.constData();
    }
    EXPECT_TRUE(f.host.calls.isEmpty());
}

TEST(ClipDrop, DragsWithoutTheClipIDTypeAreRefusedWithoutHighlight)
{
    DropFixture f;
    const auto data = outsideText();
    EXPECT_EQ(f.drops.cardDropProposal(*data, f.w), ClipDropProposal::refuse);
    EXPECT_EQ(f.drops.folderDropProposal(*data), ClipDropProposal::refuse);
    EXPECT_FALSE(f.drops.performClipReorderDrop(*data, f.w, f.clip("A"), FolderDropPlacement::after));
    EXPECT_FALSE(f.drops.performRailDrop(*data, f.shownInW()));
    EXPECT_FALSE(f.drops.moveDroppedClipToFolder(*data, f.x));
    EXPECT_FALSE(f.drops.performEmptyStateDrop(*data));
    // No drag has been begun, so neither a tab nor a card may become highlighted. These checks
    // have to come before beginClipDrag below, which would allow it.
    f.drops.setFolderDropTargeted(f.x, true);
    EXPECT_FALSE(f.drops.targetedCategory());
    f.drops.updateClipReorderTarget(*f.clip("A"), FolderDropPlacement::before);
    EXPECT_FALSE(f.drops.clipReorderTargetID());
    EXPECT_TRUE(f.host.calls.isEmpty());
    EXPECT_EQ(f.host.clipStore->clips().size(), 4) << "nothing was created";

    // Our type from elsewhere (another instance) is offered a copy; ours a move.
    EXPECT_EQ(f.drops.folderDropProposal(*clipData(f.clip("A"))), ClipDropProposal::copy);
    f.drops.beginClipDrag(f.clip("A")->id());
    EXPECT_EQ(f.drops.cardDropProposal(*clipData(f.clip("A")), f.w), ClipDropProposal::move);
    // History is refused as a card target even for a drag begun here.
    EXPECT_EQ(f.drops.cardDropProposal(*clipData(f.clip("A")), ClipCategory::history()), ClipDropProposal::refuse);
}

TEST(ClipDrop, TheMarkerEndsWithTheDragAndADropMovesOnlyItsOwnClip)
{
    DropFixture f;
    f.drops.beginClipDrag(f.clip("C")->id());
    f.drops.setFolderDropTargeted(f.x, true);
    EXPECT_EQ(f.drops.targetedCategory(), f.x);
    f.drops.endClipDrag(); // QDrag::exec returned: dropped outside, say
    EXPECT_FALSE(f.drops.isInternalClipDrag());
    // Ending the drag clears the tab highlight as well as the marker, with no separate leave call
    // for the tab.
    EXPECT_FALSE(f.drops.targetedCategory());

    // A later drag from elsewhere that carries B's id moves B, never C.
    EXPECT_TRUE(f.drops.moveDroppedClipToFolder(*clipData(f.clip("B")), f.x));
    EXPECT_EQ(f.host.calls, (QStringList { "move B x" }));
    // And a drop of plain text after the drag is refused outright.
    EXPECT_FALSE(f.drops.moveDroppedClipToFolder(*outsideText(), f.x));
    EXPECT_EQ(f.host.calls.size(), 1);
}

// Three changes are expected from five calls: A before, A after, and cleared when C is over
// itself. Repeating the same target and clearing an already empty one emit nothing.
TEST(ClipDrop, HighlightsAreWrittenOnlyWhenTheyChange)
{
    DropFixture f;
    f.drops.beginClipDrag(f.clip("C")->id());
    QSignalSpy changed(&f.drops, &ClipDropController::clipReorderTargetChanged);
    f.drops.updateClipReorderTarget(*f.clip("A"), FolderDropPlacement::before);
    f.drops.updateClipReorderTarget(*f.clip("A"), FolderDropPlacement::before);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.drops.dropIndicator(f.clip("A")->id()), FolderDropPlacement::before);
    EXPECT_FALSE(f.drops.dropIndicator(f.clip("B")->id()));
    f.drops.updateClipReorderTarget(*f.clip("A"), FolderDropPlacement::after);
    EXPECT_EQ(f.drops.dropIndicator(f.clip("A")->id()), FolderDropPlacement::after);
    f.drops.updateClipReorderTarget(*f.clip("C"), FolderDropPlacement::after); // over itself
    EXPECT_FALSE(f.drops.clipReorderTargetID());
    f.drops.clearClipReorderTarget();
    EXPECT_EQ(changed.count(), 3);

    // Tabs: leaving clears only the tab that is highlighted.
    f.drops.setFolderDropTargeted(f.x, true);
    // W is not the highlighted tab, so a leave for it must not erase X's highlight, for instance
    // when it arrives after the drag has entered X.
    f.drops.setFolderDropTargeted(f.w, false);
    EXPECT_EQ(f.drops.targetedCategory(), f.x);
    f.drops.setFolderDropTargeted(f.x, false);
    EXPECT_FALSE(f.drops.targetedCategory());
}

} // namespace
