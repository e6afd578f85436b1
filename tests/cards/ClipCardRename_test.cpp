/*
 * Drives a real card widget with mouse and keyboard to check renaming in place, pasting by click
 * and the preview button. The harness plays the card's owner: actions from the card change
 * counters and lists, and the editing flag is sent back to the card through setInputs, which
 * closes the loop. The window must be active before a rename begins, since committing and
 * cancelling depend on keyboard focus.
 */
#include "cards/ClipCardView.h"

#include "CardSamples.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardLayout.h"
#include "support/EventLoopWait.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/PopoverHost.h"
#include "ui/controls/RenameField.h"

#include <QLineEdit>
#include <QTest>

namespace vorlen {
namespace {

// A card on a window with a second field to take the keyboard, and an owner
// that answers rename requests as the shelf does.
struct RenameHarness {
    // Before the window: the card still reports to them while the window goes.
    QStringList renamed;
    int restores = 0;
    std::optional<QUuid> previewing;
    QWidget window;
    // Owned by the window as its parent, like the field below, so neither is deleted by hand.
    ClipCardView* card = new ClipCardView(&window);
    QLineEdit* elsewhere = new QLineEdit(&window);

    RenameHarness()
    {
        window.setGeometry(0, 0, 600, 320);
        elsewhere->move(300, 10);
        CardInputs inputs = test::sampleInputs({ .previewTitle = "Pick up the prints" });
        inputs.allowsTitleEditing = true;
        card->setInputs(inputs);
        ClipCardActions actions;
        // The card asks for the change and the owner grants it: the flag reaches the controller by
        // way of new inputs. Without this answer isTitleEditing would not follow the request.
        actions.titleEditingChanged = [this](bool editing) {
            CardInputs next = card->controller().inputs();
            next.isTitleEditing = editing;
            card->setInputs(next);
        };
        actions.renameTitle = [this](const QString& title) { renamed.append(title); };
        actions.restore = [this] { ++restores; };
        // A getter and a setter over one variable, so the card reads back the same id it has
        // written.
        actions.previewingClipID = { [this] { return previewing; }, [this](std::optional<QUuid> id) { previewing = id; } };
        card->setActions(actions);
        window.show();
        window.activateWindow();
    }

    // Maps a rectangle in the card's design units to the widget pixel at its centre. The card's
    // offset inside the widget is added before scaling, because both are in design units.
    QPoint at(QRectF cardRect) const
    {
        return ((cardRect.center() + ClipCardView::cardFrame().topLeft()) * DesignScale::of(*card)).toPoint();
    }
    // Clicks the title and waits for the field to hold the keyboard.
    RenameField* beginRename()
    {
        QTest::mouseClick(card, Qt::LeftButton, {}, at(CardPainter::titleFrame(card->controller().inputs())));
        RenameField* field = card->titleField();
        // Waiting for the selection matters: the first key typed then replaces the old title
        // instead of adding to it.
        if (field)
            test::waitUntil([field] { return field->hasFocus() && field->hasSelectedText(); });
        return field;
    }
};

TEST(ClipCardRename, ReturnCommitsEscapeCancelsAndLosingTheKeyboardCommits)
{
    RenameHarness h;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));

    RenameField* field = h.beginRename();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(h.restores, 0);
    // The field starts from the card's title.
    EXPECT_EQ(field->text(), h.card->controller().titleDraft());
    EXPECT_FALSE(field->text().isEmpty());
    // Typed with blanks on both sides; the name reported below is trimmed to "Prints".
    QTest::keyClicks(field, QStringLiteral("  Prints  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(h.renamed, QStringList { "Prints" });
    EXPECT_FALSE(h.card->controller().inputs().isTitleEditing);
    EXPECT_EQ(h.card->titleField(), nullptr);

    field = h.beginRename();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Never mind"));
    QTest::keyClick(field, Qt::Key_Escape);
    // Still the one entry from the Return case, so Escape has reported nothing.
    EXPECT_EQ(h.renamed.size(), 1);
    EXPECT_FALSE(h.card->controller().inputs().isTitleEditing);

    field = h.beginRename();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Kept"));
    // Moving the focus commits at once; the checks follow without waiting for events.
    h.elsewhere->setFocus();
    EXPECT_EQ(h.renamed.last(), QStringLiteral("Kept"));
    EXPECT_FALSE(h.card->controller().inputs().isTitleEditing);

    // While renaming, a click on the card pastes nothing.
    field = h.beginRename();
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(h.card, Qt::LeftButton, {}, h.at(QRectF(100, 150, 10, 10)));
    EXPECT_EQ(h.restores, 0);
}

TEST(ClipCardRename, ClicksOnTheCardRestoreAndOnThePreviewButtonOpenThePreview)
{
    RenameHarness h;
    CardInputs inputs = h.card->controller().inputs();
    inputs.allowsTitleEditing = false;
    // A selected card shows its preview button without the pointer over it, which the assertion on
    // hoverControl below relies on.
    inputs.isSelected = true;
    h.card->setInputs(inputs);
    // Without renaming the title is part of the card: a click pastes.
    QTest::mouseClick(h.card, Qt::LeftButton, {}, h.at(CardPainter::titleFrame(inputs)));
    EXPECT_EQ(h.restores, 1);
    EXPECT_EQ(h.card->titleField(), nullptr);

    ASSERT_EQ(h.card->controller().hoverControl(), CardHoverControl::preview);
    QTest::mouseClick(h.card, Qt::LeftButton, {}, h.at(ClipCardLayout::hoverButtonRect()));
    // Still one: the button takes the click for itself and the card under it does not paste.
    EXPECT_EQ(h.restores, 1);
    EXPECT_EQ(h.previewing, inputs.clip->id());
    ASSERT_NE(h.card->previewPopover(), nullptr);
    EXPECT_TRUE(h.card->previewPopover()->isPresented());
}

} // namespace
} // namespace vorlen
