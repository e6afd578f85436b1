/*
 * Checks what a screen reader meets in the paste helper by walking its accessible tree while keys
 * and accessible actions drive it. The rows are children of a list, and the two buttons are
 * siblings of that list. One log collects the focus events and one string list the callbacks, so
 * both contents and order are checked.
 */
#include "model/ClipItem.h"
#include "panels/PasteHelperPopoverView.h"
#include "support/ui/AccessibleEventLog.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

ClipItemPtr helperClip(ClipKind kind, const QString& title, const QString& subtitle)
{
    auto made = ClipItem::make();
    made->setKind(kind);
    made->setPreviewTitle(title);
    made->setPreviewSubtitle(subtitle);
    return made;
}

TEST(PasteHelperAccessibility, RowsReadSelectAnnounceAndPaste)
{
    AccessibleEventLog events;
    const ClipItemList clips { helperClip(ClipKind::text, QStringLiteral("Meeting notes"), QStringLiteral("Text · 240 characters")),
        helperClip(ClipKind::link, QStringLiteral("Release notes"), QStringLiteral("example.org/releases")),
        helperClip(ClipKind::screenshot, QStringLiteral("Screenshot"), {}) };
    // All three callbacks append to the same list, which makes their order relative to each other
    // visible.
    QStringList calls;
    PasteHelperPopoverActions actions {
        .paste = [&](ClipItemPtr clip) { calls.append(QStringLiteral("paste:") + clip->previewTitle()); },
        .viewMore = [&] { calls.append(QStringLiteral("viewMore")); },
        .dismiss = [&] { calls.append(QStringLiteral("dismiss")); },
    };
    PasteHelperPopoverView view(clips, nullptr, {}, actions);
    // The log has to follow the view before show(), or the focus event for the first row would be
    // missed.
    events.follow(view);
    view.show();
    QCoreApplication::processEvents();

    // The list holds the clips alone, so a reader counts clips; "View More"
    // and the close button stand beside it.
    QAccessibleInterface* helper = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.rowsWidget());
    ASSERT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Recent clips"));
    EXPECT_EQ(childNames(list), (QStringList { "Meeting notes", "Release notes", "Screenshot" }));
    EXPECT_EQ(childNames(helper), (QStringList { "Recent clips", "View More", "Close" }));
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), QStringLiteral("Text · 240 characters"));
    // The link's description puts its kind before the subtitle. The text clip's subtitle, which
    // already begins with its kind, is read unchanged, and the screenshot has no subtitle, so its
    // kind stands alone.
    EXPECT_EQ(list->child(1)->text(QAccessible::Description), QStringLiteral("Link, example.org/releases"));
    EXPECT_EQ(list->child(2)->text(QAccessible::Description), QStringLiteral("Screenshot"));
    EXPECT_EQ(helper->child(1)->role(), QAccessible::Button);
    EXPECT_EQ(helper->child(2)->role(), QAccessible::Button);
    EXPECT_TRUE(list->child(0)->state().selected);
    EXPECT_EQ(list->focusChild(), list->child(0));
    // The helper reports the focused row itself, a grandchild, and not the list in between.
    EXPECT_EQ(helper->focusChild(), list->child(0));
    EXPECT_EQ(events.names(QAccessible::Focus), QStringList { "Meeting notes" }) << "the first row is announced on show";

    events.clear();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_EQ(events.names(QAccessible::Focus), QStringList { "Release notes" });
    // These two presses add to the event already logged since clear(). The second one steps past
    // the last clip on to "View More".
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(events.names(QAccessible::Focus), (QStringList { "Release notes", "Screenshot", "View More" }));
    EXPECT_EQ(helper->focusChild(), helper->child(1));
    // Once focus is on a button the list must report no focused child, or a reader would be told
    // of two places at once.
    EXPECT_EQ(list->focusChild(), nullptr);

    // The press acts on the row it is sent to, although keyboard focus is on "View More" by now.
    doAccessibleAction(list->child(1), QAccessibleActionInterface::pressAction());
    doAccessibleAction(helper->child(1), QAccessibleActionInterface::pressAction());
    // The order differs by action: a paste dismisses the helper first and then pastes, while "View
    // More" calls its own callback before dismiss.
    EXPECT_EQ(calls, (QStringList { "dismiss", "paste:Release notes", "viewMore", "dismiss" }));
}

} // namespace
} // namespace vorlen::test
