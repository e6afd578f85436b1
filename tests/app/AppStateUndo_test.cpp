/*
 * Makes edits through the shelf host and checks that undo and redo put back both the stored clips
 * and the selection. The main pattern is to copy a clip's facts out of the store by id before an
 * edit, then compare that copy with what the store holds after the edit, after undo and after
 * redo. The harness clock is advanced before most of these reads so that work queued on it has
 * run. Further tests pin down the depth of the history, the edits that leave no step, and the
 * deletion of a folder together with its clips as one step.
 */
#include "AppStateHarness.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Searches the store's current list by id, so a lookup after a deletion or an undo reflects what
// the store holds now and not a pointer the test kept. Gives nullptr when the id is gone.
ClipItemPtr findClip(ClipStore& store, const QUuid& id)
{
    for (const ClipItemPtr& clip : store.clips())
        if (clip->id() == id)
            return clip;
    return nullptr;
}

// What an edit changed, read back from the store.
struct ClipFacts {
    // Stays false for a missing clip, which is how a deletion shows up in a comparison.
    bool exists = false;
    QString folder;
    double sortKey = 0;
    std::optional<QString> title;
    // Compares all four members, the sort key exactly, so an undo that puts the clip back at a
    // slightly different position counts as a failure.
    friend bool operator==(const ClipFacts&, const ClipFacts&) = default;
};

// Copies the values out, so a snapshot taken before an edit keeps the old ones when the clip
// itself is changed. A missing clip gives the default facts and no error.
ClipFacts facts(ClipStore& store, const QUuid& id)
{
    const ClipItemPtr clip = findClip(store, id);
    if (!clip)
        return {};
    return { true, clip->categoryRaw(), clip->sortKey(), clip->customTitle() };
}

// Runs the same sequence for three kinds of edit, each on a fresh harness so that stack sizes
// start from zero: edit, undo, redo, and for the deletion one more undo.
TEST(AppStateUndo, MoveRenameAndDeleteAreEachUndoneAndRedoneWithTheirSelection)
{
    enum class Edit { move, rename, deletion };
    for (const Edit edit : { Edit::move, Edit::rename, Edit::deletion }) {
        AppStateHarness h;
        const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
        // Creating a folder also selects it, so the history is selected again to give every edit
        // the same starting point.
        h.state->selection().setSelectedCategory(ClipCategory::history());
        // Added before the subject, so it is the card left to take over the selection when the
        // subject is deleted.
        const ClipItemPtr other = h.addTextClip(QStringLiteral("other"));
        const ClipItemPtr clip = h.addTextClip(QStringLiteral("subject"));
        const QUuid id = clip->id();
        h.state->selection().setSelectedClipID(id);
        const ClipFacts original = facts(h.store(), id);
        const ClipSelectionState selectionBefore = h.state->selection().current();

        switch (edit) {
        case Edit::move:
            h.state->shelfHost().moveClip(clip, work, true);
            break;
        case Edit::rename:
            // The surrounding spaces are there to be trimmed: the stored title must be "Renamed".
            h.state->shelfHost().renameClip(clip, QStringLiteral("  Renamed  "));
            break;
        case Edit::deletion:
            h.state->shelfHost().deleteClip(clip);
            break;
        }
        h.clock.advance(1);
        const ClipFacts edited = facts(h.store(), id);
        const ClipSelectionState selectionAfter = h.state->selection().current();
        // Without a real change here, the comparison with the original after undo would pass while
        // proving nothing.
        ASSERT_NE(edited, original) << int(edit);
        // One step in total, so creating the folder earlier was not recorded as an edit.
        ASSERT_EQ(h.state->undoHistory().undoStack().size(), 1);
        if (edit == Edit::move) {
            EXPECT_EQ(edited.folder, work.id);
            // The move passed true as its last argument, and the selection follows the clip into
            // the folder.
            EXPECT_EQ(h.state->selection().selectedCategory().id, work.id);
            EXPECT_EQ(h.state->selection().selectedClipID(), id);
            EXPECT_EQ(h.status(), QStringLiteral("Moved %1 to Work").arg(clip->displayTitle()));
        } else if (edit == Edit::rename) {
            EXPECT_EQ(edited.title, QStringLiteral("Renamed"));
        } else {
            EXPECT_FALSE(edited.exists);
            EXPECT_EQ(h.state->selection().selectedClipID(), other->id()); // the first clip still shown
            EXPECT_EQ(h.status(), QStringLiteral("Deleted %1").arg(clip->displayTitle()));
        }

        QSignalSpy undoStacksChanged(&h.state->undoHistory(), &UndoHistory::stacksChanged);
        h.state->shelfHost().undo();
        h.clock.advance(1);
        EXPECT_EQ(facts(h.store(), id), original) << int(edit);
        EXPECT_EQ(h.state->selection().selectedCategory(), selectionBefore.category);
        EXPECT_EQ(h.state->selection().selectedClipID(), selectionBefore.clipID);
        EXPECT_TRUE(h.state->undoHistory().undoStack().isEmpty());
        EXPECT_EQ(h.state->undoHistory().redoStack().size(), 1);
        // At least one notice is required; how many an undo sends is left open.
        EXPECT_GE(undoStacksChanged.count(), 1);

        h.state->shelfHost().redo();
        h.clock.advance(1);
        // Existence, folder and title are compared one by one; the sort key is left out, so redo
        // is not held to the same key.
        EXPECT_EQ(facts(h.store(), id).exists, edited.exists) << int(edit);
        EXPECT_EQ(facts(h.store(), id).folder, edited.folder);
        EXPECT_EQ(facts(h.store(), id).title, edited.title);
        EXPECT_EQ(h.state->selection().selectedCategory(), selectionAfter.category);
        EXPECT_EQ(h.state->selection().selectedClipID(), selectionAfter.clipID);
        EXPECT_EQ(h.state->undoHistory().undoStack().size(), 1);
        EXPECT_TRUE(h.state->undoHistory().redoStack().isEmpty());

        // At this point the redo has deleted the clip again, so the next undo has something to
        // bring back.
        if (edit == Edit::deletion) {
            // Undoing brought the payload back too: the clip can be pasted again.
            h.state->shelfHost().undo();
            const ClipItemPtr restored = findClip(h.store(), id);
            ASSERT_NE(restored, nullptr);
            EXPECT_TRUE(h.state->restoreClipToClipboard(restored).has_value());
            EXPECT_EQ(h.clipboardText(), QStringLiteral("subject"));
        }
    }
}

// Makes one rename more than the history holds, walks all the way back, then partly forward, and
// branches off with a new edit.
TEST(AppStateUndo, KeepsTheLast50StepsAndANewEditClearsRedo)
{
    AppStateHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("counted"));
    // Counts from 1 so that the title number equals the number of the rename: 51 renames leave
    // steps 2 to 51.
    for (int i = 1; i <= 51; ++i)
        h.state->shelfHost().renameClip(clip, QStringLiteral("title %1").arg(i));
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), 50);
    for (int i = 0; i < 50; ++i)
        h.state->shelfHost().undo();
    // The first rename fell off the bottom: its result is as far back as undo goes.
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("title 1"));
    EXPECT_EQ(h.state->undoHistory().redoStack().size(), 50);
    // Attached only after the fifty undos, so it counts nothing but the extra one on an empty
    // stack.
    QSignalSpy undoStacksChanged(&h.state->undoHistory(), &UndoHistory::stacksChanged);
    h.state->shelfHost().undo(); // nothing left
    EXPECT_EQ(undoStacksChanged.count(), 0);
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("title 1"));

    h.state->shelfHost().redo();
    h.state->shelfHost().redo();
    // Two redos from "title 1" lead through "title 2" to "title 3".
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("title 3"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("fresh"));
    EXPECT_TRUE(h.state->undoHistory().redoStack().isEmpty());
    // Two redone steps plus the new rename make three.
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), 3);
    h.state->shelfHost().redo(); // nothing to redo: no change
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("fresh"));
}

// A rename is compared after trimming: "  Kept " equals the title already set, so of three calls
// only the first leaves a step.
TEST(AppStateUndo, EditsThatChangeNothingAreNotRecorded)
{
    AppStateHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("same"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("Kept"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("Kept"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("  Kept "));
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), 1);
}

// Ctrl+Z right after deleting a folder takes back that deletion, not an
// older edit: the folder returns where it stood, with its clips, and stays
// after the records are read again; redo deletes it once more.
TEST(AppStateUndo, DeletingAFolderIsOneStepThatBringsBackTheFolderAndItsClips)
{
    AppStateHarness h;
    // Has a custom colour as well as a palette one, so the later list comparison also shows that
    // the custom colour survives.
    const ClipCategory receipts
        = h.state->shelfHost().createFolder(QStringLiteral("Receipts"), ClipFolderColor::teal, QStringLiteral("#12AB34"));
    const ClipCategory later = h.state->shelfHost().createFolder(QStringLiteral("Later"), ClipFolderColor::red, std::nullopt);
    EXPECT_EQ(h.state->selection().selectedCategory().id, later.id);
    EXPECT_FALSE(h.state->selection().selectedClipID().has_value());
    // Holds the order of the folders too, so comparing with it later proves the position and not
    // just the presence.
    const QList<ClipCategory> folders = h.preferences->categories();

    // An older edit: a clip moved to the history's neighbour folder.
    const ClipItemPtr moved = h.addTextClip(QStringLiteral("moved minutes before"));
    h.state->shelfHost().moveClip(moved, later, false);
    const ClipFacts movedFacts = facts(h.store(), moved->id());
    const ClipItemPtr first = h.addTextClip(QStringLiteral("taxi receipt"));
    const ClipItemPtr second = h.addTextClip(QStringLiteral("hotel receipt"));
    h.state->shelfHost().moveClip(first, receipts, false);
    // Passing true takes the selection into the folder about to be deleted, so undo has a
    // selection there to restore.
    h.state->shelfHost().moveClip(second, receipts, true);
    const ClipFacts firstFacts = facts(h.store(), first->id());
    const ClipFacts secondFacts = facts(h.store(), second->id());
    const ClipSelectionState selectionBefore = h.state->selection().current();
    ASSERT_EQ(selectionBefore.category.id, receipts.id);
    // Kept as a baseline, since the three moves above already left steps of their own.
    const auto undoSteps = h.state->undoHistory().undoStack().size();

    // The history folder cannot be deleted, and a refused deletion must not leave a step that undo
    // would then use up.
    h.state->shelfHost().deleteFolder(ClipCategory::history()); // refused
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), undoSteps);
    h.state->shelfHost().deleteFolder(receipts);
    h.clock.advance(1);
    EXPECT_EQ(h.state->selection().selectedCategory().id, ClipCategory::history().id);
    EXPECT_EQ(h.status(), QStringLiteral("Deleted Receipts and 2 clips"));
    EXPECT_FALSE(facts(h.store(), first->id()).exists);
    EXPECT_FALSE(facts(h.store(), second->id()).exists);
    EXPECT_FALSE(h.preferences->category(receipts.id).has_value());
    // The folder and its two clips go in a single step; a step for each would need three undos.
    ASSERT_EQ(h.state->undoHistory().undoStack().size(), undoSteps + 1);

    h.state->shelfHost().undo();
    h.clock.advance(1);
    EXPECT_EQ(h.preferences->categories(), folders) << "the folder back in its place, name and colours kept";
    EXPECT_EQ(facts(h.store(), first->id()), firstFacts);
    EXPECT_EQ(facts(h.store(), second->id()), secondFacts);
    EXPECT_EQ(facts(h.store(), moved->id()), movedFacts) << "the older edit is left alone";
    EXPECT_EQ(h.state->selection().selectedCategory(), selectionBefore.category);
    EXPECT_EQ(h.state->selection().selectedClipID(), selectionBefore.clipID);
    EXPECT_EQ(h.state->fetchVisibleClips().size(), 2);
    // Read back with the repairs of a reload: no tombstone takes it away again.
    h.store().reloadClips(true, true);
    EXPECT_EQ(h.preferences->categories(), folders);
    EXPECT_EQ(facts(h.store(), first->id()), firstFacts);

    // The reload above must not have cost the redo step, which still deletes the folder and its
    // clips.
    h.state->shelfHost().redo();
    EXPECT_FALSE(h.preferences->category(receipts.id).has_value());
    EXPECT_FALSE(facts(h.store(), first->id()).exists);
    EXPECT_EQ(h.state->selection().selectedCategory().id, ClipCategory::history().id);
    EXPECT_TRUE(facts(h.store(), moved->id()).exists);

    // An empty folder's deletion is a step too.
    h.state->shelfHost().undo();
    // Created after an undo, so the deletion that follows is the newest step and the one undo
    // below takes back.
    const ClipCategory empty = h.state->shelfHost().createFolder(QStringLiteral("Empty"), ClipFolderColor::blue, std::nullopt);
    h.state->shelfHost().deleteFolder(empty);
    h.state->shelfHost().undo();
    EXPECT_TRUE(h.preferences->category(empty.id).has_value());
}

} // namespace
