/*
 * Drives the action menu and the result popover with synthetic mouse and keyboard input and checks
 * what they report through the callbacks handed to them. Click positions come from the widgets'
 * own rectangles, scaled to pixels, so the tests follow the layout rather than fixed points. The
 * result tests share a harness whose window holds the popover and a second text field, which gives
 * the focus somewhere else to go; that window has to be shown and active before focus means
 * anything. Copies land in an in-memory pasteboard. The last test renders the popovers in both
 * colour schemes.
 */
#include "cards/IntelligenceActionMenuPopover.h"
#include "cards/IntelligenceResultPopover.h"
#include "ui/controls/PopoverHost.h"

#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "support/EventLoopWait.h"
#include "support/MemoryPasteboard.h"
#include "PopoverRender.h"
#include "support/ui/OffscreenRender.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using Action = IntelligenceAction;

// The popovers give their rectangles in design units while QTest clicks in widget pixels, so the
// centre is multiplied by the widget's scale first and rounded last.
QPoint centreOf(const QWidget& widget, const QRectF& designRect)
{
    return (designRect.center() * DesignScale::of(widget)).toPoint();
}

TEST(IntelligenceActionMenuPopover, ShowsTheActionsInOrderOrOnlyWorking)
{
    QList<Action> performed;
    IntelligenceActionMenuPopover menu({ Action::summarize, Action::rewrite, Action::generateTags }, false,
        [&](Action action) { performed.append(action); });
    // Padding of 8 above and below, rows of 34 and gaps of 4 between them: 8 + 102 + 8 + 8 = 126
    // for three actions.
    EXPECT_EQ(menu.sizeHint(), QSize(220, 8 + 3 * 34 + 2 * 4 + 8));
    menu.resize(menu.sizeHint());
    // Clicked in reverse order, so the list below shows that a click reports the action of its own
    // row and not just the next one.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, centreOf(menu, menu.rowRect(1)));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, centreOf(menu, menu.rowRect(0)));
    EXPECT_EQ(performed, (QList<Action> { Action::rewrite, Action::summarize }));

    // Working: one row of "Working...", and nothing can be chosen.
    menu.setWorking(true);
    EXPECT_EQ(menu.sizeHint(), QSize(220, 8 + 34 + 8));
    // The same spot performed summarize a moment ago; the count staying at 2 shows the row is now
    // inert.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, centreOf(menu, menu.rowRect(0)));
    EXPECT_EQ(performed.size(), 2);

    // Where the card can stop the action, "Cancel" stands under "Working...".
    int cancellations = 0;
    // The menu above had no cancel callback and showed one row while working. With one passed here
    // there are two rows: 8 + 68 + 4 + 8 = 88.
    IntelligenceActionMenuPopover working({ Action::summarize }, true, [&](Action action) { performed.append(action); },
        [&] { ++cancellations; });
    EXPECT_EQ(working.sizeHint(), QSize(220, 8 + 2 * 34 + 4 + 8));
    working.resize(working.sizeHint());
    // Row 0 is still "Working..." and must not cancel; only the row under it does.
    QTest::mouseClick(&working, Qt::LeftButton, {}, centreOf(working, working.rowRect(0)));
    EXPECT_EQ(cancellations, 0);
    QTest::mouseClick(&working, Qt::LeftButton, {}, centreOf(working, working.rowRect(1)));
    EXPECT_EQ(cancellations, 1);
    EXPECT_EQ(performed.size(), 2);

    // No actions: only the padding.
    IntelligenceActionMenuPopover empty({}, false, {});
    // With no rows there are no gaps either. Counting rows minus one without a floor would give 8
    // - 4 + 8 = 12 instead of 16.
    EXPECT_EQ(empty.sizeHint(), QSize(220, 16));
}

// What a result popover needs around it. Members are destroyed in reverse order, so the window and
// the popover it owns go before the flag, the counters and the pasteboard that the popover's
// callbacks reach. The callbacks capture `this`, so a harness must stay where it was made.
struct ResultHarness {
    test::MemoryPasteboard pasteboard;
    bool editing = false;
    std::vector<bool> editingReports;
    int dismissals = 0;
    QWidget window;
    QPlainTextEdit* other = new QPlainTextEdit(&window);
    IntelligenceResult result { QUuid::createUuid(), Action::summarize, QUuid::createUuid(), "AI Summary",
        "- First point\n- Second point" };

    // The window is the parent and deletes the popover, so callers keep a plain pointer. Anything
    // changed in `result` has to be changed before this call.
    IntelligenceResultPopover* make()
    {
        auto* popover = new IntelligenceResultPopover(result,
            CardBinding<bool> { [this] { return editing; },
                [this](bool value) {
                    editing = value;
                    editingReports.push_back(value);
                } },
            [this] { ++dismissals; }, &pasteboard, &window);
        popover->resize(popover->sizeHint());
        // Placed below the popover so that it covers none of the buttons the tests click.
        other->move(0, popover->height() + 10);
        return popover;
    }
    // Exactly one item is expected. No value means nothing, or too much, was copied, which keeps
    // that apart from a copy of empty text.
    std::optional<QByteArray> clipboardText()
    {
        const auto items = pasteboard.items();
        if (items.size() != 1)
            return std::nullopt;
        return items.front()->data(QStringLiteral("text/plain;charset=utf-8"));
    }
};

TEST(IntelligenceResultPopover, EditingFollowsTheEditorsFocusFromShowingToHiding)
{
    ResultHarness h;
    IntelligenceResultPopover* popover = h.make();
    h.window.show();
    h.window.activateWindow();
    // Qt gives keyboard focus only within the active window, so every focus check after this
    // depends on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    EXPECT_TRUE(h.editing);
    ASSERT_TRUE(test::waitUntil([&] { return popover->editor()->hasFocus(); }));
    // The popover is still visible here: losing the focus to a sibling is enough to end editing.
    h.other->setFocus();
    EXPECT_FALSE(h.editing);
    popover->editor()->setFocus();
    EXPECT_TRUE(h.editing);
    // The editor holds the focus again, so this shows that hiding ends editing by itself.
    popover->hide();
    EXPECT_FALSE(h.editing);
}

TEST(IntelligenceResultPopover, ResetBringsBackTheAnswerAndCopyWritesTheEditedTextPlain)
{
    ResultHarness h;
    IntelligenceResultPopover* popover = h.make();
    h.window.show();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    ASSERT_TRUE(test::waitUntil([&] { return popover->editor()->hasFocus(); }));
    QTest::keyClicks(popover->editor(), QStringLiteral(" and more"));
    EXPECT_NE(popover->editedText(), h.result.text);
    // The focus is moved away first; otherwise the check that reset returns it to the editor would
    // pass without reset doing anything.
    h.other->setFocus();
    QTest::mouseClick(popover, Qt::LeftButton, {}, centreOf(*popover, IntelligenceResultPopover::resetButtonRect()));
    EXPECT_EQ(popover->editedText(), h.result.text);
    EXPECT_TRUE(popover->editor()->hasFocus());
    EXPECT_EQ(h.result.text, QStringLiteral("- First point\n- Second point"));

    popover->editor()->setPlainText(QStringLiteral("  edited answer \n"));
    QTest::mouseClick(popover, Qt::LeftButton, {}, centreOf(*popover, IntelligenceResultPopover::copyButtonRect()));
    // The spaces in front and the newline at the end would be lost to any trimming, so the bytes
    // are compared exactly.
    EXPECT_EQ(h.clipboardText(), QByteArray("  edited answer \n"));
    // No marker: capture takes it like any other copy.
    EXPECT_EQ(h.pasteboard.items().front()->types(), QStringList { "text/plain;charset=utf-8" });
    // The harness only counts dismissals and does not hide the popover, so the same one can be
    // used for the steps that follow.
    EXPECT_EQ(h.dismissals, 1);

    popover->editor()->clear();
    popover->copyEditedText();
    // Empty text is copied too and replaces the earlier answer, rather than leaving it on the
    // pasteboard.
    EXPECT_EQ(h.clipboardText(), QByteArray(""));
    EXPECT_EQ(h.dismissals, 2);

    QTest::mouseClick(popover, Qt::LeftButton, {}, centreOf(*popover, IntelligenceResultPopover::closeButtonRect()));
    EXPECT_EQ(h.dismissals, 3);
}

// An AI error is read and closed: no editor to change it, no copy to keep it.
TEST(IntelligenceResultPopover, AnErrorIsShownToReadAndCloseNeverToCopy)
{
    ResultHarness h;
    // Set before make(), which hands the result over. The last value, true, is what turns it into
    // an error.
    h.result = { QUuid::createUuid(), Action::summarize, QUuid::createUuid(), "AI Error",
        "The local AI model failed (status 500).", true };
    IntelligenceResultPopover* popover = h.make();
    h.window.show();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    EXPECT_TRUE(popover->editor()->isReadOnly());
    // The static rectangle is the place in an answer's layout; an error popover ends above its
    // bottom edge, having no row of buttons there.
    EXPECT_LT(popover->sizeHint().height(), IntelligenceResultPopover::copyButtonRect().bottom());
    QTest::keyClicks(popover->editor(), QStringLiteral("typed"));
    EXPECT_EQ(popover->editedText(), h.result.text);
    // Where an answer's copy button would be, nothing happens.
    QTest::mouseClick(popover, Qt::LeftButton, {}, centreOf(*popover, IntelligenceResultPopover::resetButtonRect()));
    EXPECT_EQ(h.dismissals, 0);
    // The editor is read-only, so Return has no line to break and closes the popover instead.
    QTest::keyClick(popover->editor(), Qt::Key_Return);
    EXPECT_EQ(h.dismissals, 1);
    QTest::mouseClick(popover, Qt::LeftButton, {}, centreOf(*popover, popover->errorCloseButtonRect()));
    EXPECT_EQ(h.dismissals, 2);
    // Its copy only closes it.
    const qint64 changes = h.pasteboard.changeCount();
    popover->copyEditedText();
    EXPECT_EQ(h.dismissals, 3);
    // The change count is compared as well as the items, since a write that was cleared again
    // would leave the list just as empty.
    EXPECT_EQ(h.pasteboard.changeCount(), changes);
    EXPECT_TRUE(h.pasteboard.items().empty());
}

// The popovers as they open over a card, in light and dark, for a person to look at.
TEST(IntelligencePopovers, ReviewRenders)
{
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        // The bindings below hold this by reference, so it is declared outside the render calls.
        bool editing = false;
        const auto render = [&](QWidget* content, const QString& name, PopoverArrowEdge edge) {
            return test::renderPopover(content, scheme, edge, name);
        };
        render(new IntelligenceActionMenuPopover({ Action::summarize, Action::makeShorter, Action::rewrite,
                   Action::makeProfessional, Action::generateTags }, false, {}),
            "ai-action-menu", PopoverArrowEdge::trailing);
        // The cancel callback does nothing, but passing one brings the "Cancel" row into the
        // picture.
        render(new IntelligenceActionMenuPopover({ Action::summarize }, true, {}, [] {}), "ai-action-menu-working",
            PopoverArrowEdge::trailing);
        IntelligenceResult result { QUuid::createUuid(), Action::summarize, QUuid::createUuid(), "AI Summary",
            "- The meeting moves to Thursday at ten.\n- Sam brings the prints.\n- The budget review waits for the new figures." };
        const QImage image = render(new IntelligenceResultPopover(result, { [&] { return editing; }, [&](bool v) { editing = v; } },
                                        {}, nullptr),
            "ai-result", PopoverArrowEdge::bottom);
        // A null image is the one thing checked here; how it looks is left to the eye.
        EXPECT_FALSE(image.isNull());
        IntelligenceResult error { QUuid::createUuid(), Action::summarize, QUuid::createUuid(), "AI Error",
            "The local AI model stopped before its answer was complete. Try again.", true };
        render(new IntelligenceResultPopover(error, { [&] { return editing; }, [&](bool v) { editing = v; } }, {}, nullptr),
            "ai-error", PopoverArrowEdge::bottom);
    }
}

} // namespace
} // namespace vorlen
