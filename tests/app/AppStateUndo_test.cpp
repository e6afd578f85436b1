#include "AppStateHarness.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

ClipItemPtr findClip(ClipStore& store, const QUuid& id)
{
    for (const ClipItemPtr& clip : store.clips())
        if (clip->id() == id)
            return clip;
    return nullptr;
}

// What an edit changed, read back from the store.
struct ClipFacts {
    bool exists = false;
    QString folder;
    double sortKey = 0;
    std::optional<QString> title;
    friend bool operator==(const ClipFacts&, const ClipFacts&) = default;
};

ClipFacts facts(ClipStore& store, const QUuid& id)
{
    const ClipItemPtr clip = findClip(store, id);
    if (!clip)
        return {};
    return { true, clip->categoryRaw(), clip->sortKey(), clip->customTitle() };
}

TEST(AppStateUndo, MoveRenameAndDeleteAreEachUndoneAndRedoneWithTheirSelection)
{
    enum class Edit { move, rename, deletion };
    for (const Edit edit : { Edit::move, Edit::rename, Edit::deletion }) {
        AppStateHarness h;
        const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
        h.state->selection().setSelectedCategory(ClipCategory::history());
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
            h.state->shelfHost().renameClip(clip, QStringLiteral("  Renamed  "));
            break;
        case Edit::deletion:
            h.state->shelfHost().deleteClip(clip);
            break;
        }
        h.clock.advance(1);
        const ClipFacts edited = facts(h.store(), id);
        const ClipSelectionState selectionAfter = h.state->selection().current();
        ASSERT_NE(edited, original) << int(edit);
        ASSERT_EQ(h.state->undoHistory().undoStack().size(), 1);
        if (edit == Edit::move) {
            EXPECT_EQ(edited.folder, work.id);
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
        EXPECT_GE(undoStacksChanged.count(), 1);

        h.state->shelfHost().redo();
        h.clock.advance(1);
        EXPECT_EQ(facts(h.store(), id).exists, edited.exists) << int(edit);
        EXPECT_EQ(facts(h.store(), id).folder, edited.folder);
        EXPECT_EQ(facts(h.store(), id).title, edited.title);
        EXPECT_EQ(h.state->selection().selectedCategory(), selectionAfter.category);
        EXPECT_EQ(h.state->selection().selectedClipID(), selectionAfter.clipID);
        EXPECT_EQ(h.state->undoHistory().undoStack().size(), 1);
        EXPECT_TRUE(h.state->undoHistory().redoStack().isEmpty());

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

TEST(AppStateUndo, KeepsTheLast50StepsAndANewEditClearsRedo)
{
    AppStateHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("counted"));
    for (int i = 1; i <= 51; ++i)
        h.state->shelfHost().renameClip(clip, QStringLiteral("title %1").arg(i));
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), 50);
    for (int i = 0; i < 50; ++i)
        h.state->shelfHost().undo();
    // The first rename fell off the bottom: its result is as far back as undo goes.
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("title 1"));
    EXPECT_EQ(h.state->undoHistory().redoStack().size(), 50);
    QSignalSpy undoStacksChanged(&h.state->undoHistory(), &UndoHistory::stacksChanged);
    h.state->shelfHost().undo(); // nothing left
    EXPECT_EQ(undoStacksChanged.count(), 0);
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("title 1"));

    h.state->shelfHost().redo();
    h.state->shelfHost().redo();
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("title 3"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("fresh"));
    EXPECT_TRUE(h.state->undoHistory().redoStack().isEmpty());
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), 3);
    h.state->shelfHost().redo(); // nothing to redo: no change
    EXPECT_EQ(facts(h.store(), clip->id()).title, QStringLiteral("fresh"));
}

TEST(AppStateUndo, EditsThatChangeNothingAreNotRecorded)
{
    AppStateHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("same"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("Kept"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("Kept"));
    h.state->shelfHost().renameClip(clip, QStringLiteral("  Kept "));
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), 1);
}

TEST(AppStateUndo, DeletingAFolderSwitchesToTheHistoryAndIsNotUndoable)
{
    AppStateHarness h;
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::green, std::nullopt);
    EXPECT_EQ(h.state->selection().selectedCategory().id, work.id);
    EXPECT_FALSE(h.state->selection().selectedClipID().has_value());
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("filed"));
    h.state->shelfHost().moveClip(clip, work, false);
    h.state->shelfHost().deleteFolder(ClipCategory::history()); // refused
    EXPECT_EQ(h.state->selection().selectedCategory().id, work.id);
    const auto undoSteps = h.state->undoHistory().undoStack().size();
    h.state->shelfHost().deleteFolder(work);
    EXPECT_EQ(h.state->selection().selectedCategory().id, ClipCategory::history().id);
    EXPECT_EQ(h.status(), QStringLiteral("Deleted Work and 1 clips"));
    EXPECT_EQ(h.state->undoHistory().undoStack().size(), undoSteps);
    EXPECT_FALSE(facts(h.store(), clip->id()).exists);
}

} // namespace
