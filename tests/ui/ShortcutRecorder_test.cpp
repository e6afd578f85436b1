/*
 * Checks a shortcut recorder against a fake set of global shortcuts: its size at two scales, which
 * keys it accepts, and what it shows. Starting to record suspends the program's grabs; an accepted
 * key is stored, ends the recording and is grabbed, while a refused one leaves it recording.
 * Escape gives up, Backspace clears, and a combination held elsewhere is stored but reported as a
 * problem.
 */
#include "platform/MemoryDefaultsStore.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/ShortcutRecorder.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::FakeGlobalShortcuts;

namespace {

struct RecorderFixture : ::testing::Test {
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts { defaults };
    // Declared last, so it is destroyed before the shortcuts it works on.
    std::unique_ptr<ShortcutRecorder> recorder;

    void SetUp() override
    {
        shortcuts.defineStandardShortcuts();
        recorder = std::make_unique<ShortcutRecorder>(shortcuts, shortcut_names::toggleShelf);
        recorder->show();
    }
};

// The recorder sits in rows drawn at the window's design scale: at 2x it is
// twice as large, and so is its text.
TEST_F(RecorderFixture, ItsBoxAndTextFollowTheWindowsScale)
{
    recorder->hide();
    QRectF text[2];
    const double scales[] = { 1.0, 2.0 };
    for (int i = 0; i < 2; ++i) {
        const QImage image = test::renderWidget(*recorder, ColorScheme::light, scales[i], QSizeF(160, 28));
        test::saveForReview(image, QStringLiteral("shortcut-recorder-light@%1x").arg(scales[i]));
        // The text's ink, inside the box's border, in design units.
        const QRect inside = QRectF(QPointF(3, 3) * scales[i], QSizeF(154, 22) * scales[i]).toRect();
        // The bounds come back in design units, so the same text at 1x and 2x should give about
        // the same rectangle though its pixels have doubled.
        text[i] = test::inkBounds(image.copy(inside), recorder->palette().color(QPalette::Base), scales[i]);
        // Two empty rectangles would agree and pass the comparisons below.
        ASSERT_FALSE(text[i].isEmpty());
    }
    EXPECT_NEAR(text[1].width(), text[0].width(), 2.0);
    EXPECT_NEAR(text[1].height(), text[0].height(), 1.5);
    EXPECT_NEAR(text[1].center().x(), text[0].center().x(), 1.5);
    // Where a layout sizes it, it asks for twice the pixels (give or take the rounding up).
    DesignScale::set(*recorder, 1.0);
    const QSize single = recorder->sizeHint();
    DesignScale::set(*recorder, 2.0);
    // Rounding up explains the tolerance: a side of 10.3 gives 11 at 1x, doubled 22, but 20.6
    // gives 21 at 2x.
    EXPECT_NEAR(recorder->sizeHint().width(), 2 * single.width(), 1);
    EXPECT_NEAR(recorder->sizeHint().height(), 2 * single.height(), 1);
}

TEST_F(RecorderFixture, RecordsACombinationWithACommandModifierOrAFunctionKey)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QKeyCombination> recorded; // nothing: still recording
    };
    // Meta with Shift and V counts because Meta alone is enough; a function key needs no modifier
    // at all.
    const Case cases[] = {
        { Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
            QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, Qt::Key_K) },
        { Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier, QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_V) },
        { Qt::Key_F7, Qt::NoModifier, QKeyCombination(Qt::Key_F7) },
        { Qt::Key_K, Qt::NoModifier, std::nullopt }, // plain typing
        { Qt::Key_K, Qt::ShiftModifier, std::nullopt }, // Shift alone is typing too
        { Qt::Key_Control, Qt::ControlModifier, std::nullopt }, // a modifier on its own
    };
    for (const auto& c : cases) {
        // Cleared for each case, or a combination left by an earlier one would be found: after F7,
        // plain K would seem to have recorded something.
        ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::toggleShelf, std::nullopt).has_value());
        recorder->startRecording();
        QTest::keyClick(recorder.get(), c.key, c.modifiers);
        if (c.recorded) {
            EXPECT_FALSE(recorder->isRecording());
            EXPECT_EQ(shortcuts.shortcut(shortcut_names::toggleShelf), c.recorded);
            // Storing is not enough; the shortcut must also be grabbed once the recording has
            // ended.
            EXPECT_TRUE(shortcuts.grabbed.contains(shortcut_names::toggleShelf));
        } else {
            EXPECT_TRUE(recorder->isRecording()) << QTest::toString(c.key);
            EXPECT_FALSE(shortcuts.shortcut(shortcut_names::toggleShelf).has_value());
        }
        // A refused key leaves the recording on; it must end here so the next case starts a fresh
        // one.
        recorder->stopRecording();
    }
}

TEST_F(RecorderFixture, WhileRecordingTheProgramsOwnGrabsAreLifted)
{
    // Without a grab in place beforehand, the empty set below would prove nothing.
    ASSERT_TRUE(shortcuts.grabbed.contains(shortcut_names::pasteLastCopy));
    recorder->startRecording();
    EXPECT_TRUE(shortcuts.isSuspended());
    EXPECT_TRUE(shortcuts.grabbed.isEmpty());
    // Pressed and not released: the held modifier is shown with an ellipsis for the key still to
    // come.
    QTest::keyPress(recorder.get(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Ctrl+…"));
    QTest::keyClick(recorder.get(), Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(shortcuts.isSuspended());
    EXPECT_TRUE(shortcuts.grabbed.contains(shortcut_names::pasteLastCopy));
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Record Shortcut"));
}

TEST_F(RecorderFixture, BackspaceClearsAndATakenCombinationIsShownAsAProblem)
{
    ShortcutRecorder pasteLast(shortcuts, shortcut_names::pasteLastCopy);
    EXPECT_EQ(pasteLast.displayedText(), QStringLiteral("Ctrl+Alt+Super+L"));
    pasteLast.startRecording();
    // No modifier is held, yet this key is not ignored as plain typing.
    QTest::keyClick(&pasteLast, Qt::Key_Backspace);
    EXPECT_FALSE(shortcuts.shortcut(shortcut_names::pasteLastCopy).has_value());
    EXPECT_EQ(pasteLast.displayedText(), QStringLiteral("Record Shortcut"));

    const QKeyCombination taken(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
    shortcuts.heldElsewhere = { taken };
    pasteLast.startRecording();
    QTest::keyClick(&pasteLast, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shortcuts.shortcut(shortcut_names::pasteLastCopy), taken);
    EXPECT_EQ(pasteLast.problem(), QStringLiteral("Ctrl+Alt+T is already used by another application"));
    EXPECT_EQ(pasteLast.toolTip(), pasteLast.problem());
}

} // namespace
