#include "AppStateHarness.h"

#include <QListWidget>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

// Choosing a card republishes the store's list, which the shelf view shows:
// the choice must not act on an element of that list by reference.
TEST(ShelfChoice, ChoosingAClipBelowTheFirstPastesItAndKeepsItFirstAfterARestart)
{
    AppStateHarness h;
    h.addTextClip(QStringLiteral("older words"));
    h.addTextClip(QStringLiteral("newer words"));
    h.shelf.visible = true;
    std::unique_ptr<QWidget> view(h.state->makeShelfView(nullptr));
    auto* list = view->findChild<QListWidget*>(QStringLiteral("clipList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);

    list->setCurrentRow(1);
    emit list->itemActivated(list->item(1));

    EXPECT_EQ(h.clipboardText(), QStringLiteral("older words"));
    const ClipItemPtr chosen = h.state->fetchVisibleClips().first();
    EXPECT_EQ(h.store().plainText(*chosen), QStringLiteral("older words"));
    EXPECT_EQ(h.state->monitor().ignoredFingerprint(), chosen->fingerprintValue());
    EXPECT_EQ(h.state->selectedClipID(), chosen->id());
    EXPECT_EQ(list->item(0)->text(), chosen->displayTitle());

    // Quitting right away, as the program does.
    h.store().savePendingChanges();
    view.reset();
    h.state.reset();
    ClipStore again(*h.vault, *h.preferences, false, h.clock);
    ASSERT_FALSE(again.clips().isEmpty());
    EXPECT_EQ(again.clips().first()->id(), chosen->id());
}

} // namespace
} // namespace vorlen::test
