// What a preview decides without a window: where each key goes, what a
// reader hears of it, and whether opening it takes the reader's focus.
#include "cards/ClipPreviewController.h"

#include "CardSamples.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

using test::sampleInputs;
using Route = ClipPreviewController::KeyRoute;

// Passed on without a kind, just like the plain sentences below, so its content alone makes the
// preview treat it as code.
const QString code = QStringLiteral("def greet(name):\n    return \"Hello, \" + name\n\nprint(greet(\"Ada\"))");

// windowKey() is asked while the keyboard is still with the cards' window. Both rows that yield
// enterText have a shown text, no control holding the keyboard, and a Down that is plain or from
// the keypad; the other rows leave the key to the window.
TEST(ClipPreviewController, AKeyOnTheCardsWindowEntersOnlyAShownTextByAPlainDown)
{
    const ClipPreviewController text(sampleInputs({ .previewTitle = "Pick up the prints before six." }));
    const ClipPreviewController codeBody(sampleInputs({ .previewTitle = code }));
    const ClipPreviewController picture(sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .width = 448,
        .height = 300 }, test::samplePhoto()));
    struct Case {
        const char* name;
        // Held by reference: the three controllers above are locals declared before the table, so
        // they outlive it.
        const ClipPreviewController& preview;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool controlHasKeyboard;
        bool shown;
        Route route;
    };
    const Case cases[] = {
        { "down into a text", text, Qt::Key_Down, Qt::NoModifier, false, true, Route::enterText },
        { "the keypad's down", text, Qt::Key_Down, Qt::KeypadModifier, false, true, Route::enterText },
        { "shift+down selects cards", text, Qt::Key_Down, Qt::ShiftModifier, false, true, Route::window },
        { "alt+down moves a card", text, Qt::Key_Down, Qt::AltModifier, false, true, Route::window },
        { "up stays on the cards", text, Qt::Key_Up, Qt::NoModifier, false, true, Route::window },
        { "a button reached by tab keeps its keys", text, Qt::Key_Down, Qt::NoModifier, true, false, Route::window },
        { "a hidden preview takes nothing", text, Qt::Key_Down, Qt::NoModifier, false, false, Route::window },
        { "code is never entered", codeBody, Qt::Key_Down, Qt::NoModifier, false, true, Route::window },
        { "a picture is never entered", picture, Qt::Key_Down, Qt::NoModifier, false, true, Route::window },
    };
    for (const Case& c : cases) {
        // The rows share the same assertion, so a failure needs the row's name to tell which one
        // it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.preview.windowKey(c.key, c.modifiers, c.controlHasKeyboard, c.shown), c.route);
    }
}

// textKey() is static and is given only the event, so routing inside the text cannot depend on
// which clip is previewed.
TEST(ClipPreviewController, InTheTextTheCaretKeepsItsMovesAndCopyAndEveryOtherKeyGoesOnToTheCard)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        Route route;
    };
    // Modifiers can overrule the key: Left alone stays with the caret, Meta+Left is passed on. For
    // letters it is the modifier that keeps them, as Ctrl+C and Ctrl+A stay while a bare X goes on
    // to the search. Ctrl's own press arrives before the letter of its chord, so it has a row to
    // itself.
    const Case cases[] = {
        { "left", Qt::Key_Left, Qt::NoModifier, Route::caret },
        { "ctrl+right by words", Qt::Key_Right, Qt::ControlModifier, Route::caret },
        { "shift+end selects", Qt::Key_End, Qt::ShiftModifier, Route::caret },
        { "page down", Qt::Key_PageDown, Qt::NoModifier, Route::caret },
        { "the keypad's up", Qt::Key_Up, Qt::KeypadModifier, Route::caret },
        { "ctrl alone starts a chord", Qt::Key_Control, Qt::ControlModifier, Route::caret },
        { "ctrl+c copies", Qt::Key_C, Qt::ControlModifier, Route::caret },
        { "ctrl+a selects all", Qt::Key_A, Qt::ControlModifier, Route::caret },
        { "alt+down moves the card", Qt::Key_Down, Qt::AltModifier, Route::passOn },
        { "meta+left is the window's", Qt::Key_Left, Qt::MetaModifier, Route::passOn },
        { "space closes the preview", Qt::Key_Space, Qt::NoModifier, Route::passOn },
        { "return pastes", Qt::Key_Return, Qt::NoModifier, Route::passOn },
        { "escape", Qt::Key_Escape, Qt::NoModifier, Route::passOn },
        { "tab", Qt::Key_Tab, Qt::NoModifier, Route::passOn },
        { "typing searches", Qt::Key_X, Qt::NoModifier, Route::passOn },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event is built without any text, so the route has to come from the key code and the
        // modifiers.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(ClipPreviewController::textKey(event), c.route);
    }
}

TEST(ClipPreviewController, WhatAReaderHearsAndWhetherOpeningTakesItsFocus)
{
    struct Case {
        const char* name;
        CardInputs inputs;
        bool caret;
        // Not simply the opposite of caret: code has no caret text and still leaves the reader's
        // focus where it is.
        bool takesFocus;
    };
    const Case cases[] = {
        { "text", sampleInputs({ .previewTitle = "Pick up the prints before six." }), true, false },
        { "code", sampleInputs({ .previewTitle = code }), false, false },
        { "picture", sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .width = 448, .height = 300 },
                         test::samplePhoto()), false, true },
        { "link", sampleInputs({ .kind = ClipKind::link, .previewTitle = "https://example.com/notes" }), false, true },
        { "colour", sampleInputs({ .kind = ClipKind::color, .previewTitle = "#F5E6A8" }), false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipPreviewController preview(c.inputs);
        EXPECT_EQ(preview.hasCaretText(), c.caret);
        // The static form answers from the inputs without building a controller, and must agree
        // with the member for the same clip.
        EXPECT_EQ(ClipPreviewController::hasCaretText(c.inputs), c.caret);
        EXPECT_EQ(preview.takesReaderFocusOnShow(), c.takesFocus);
        EXPECT_FALSE(preview.spokenText().isEmpty());
        // Without rows as an argument, the controller's answer is the same as the free function's.
        EXPECT_EQ(preview.spokenText(), previewSpokenText(c.inputs));
    }
    // Code is read as its rows show it, once they are laid out.
    const ClipPreviewController codeBody(sampleInputs({ .previewTitle = code }));
    // Only the first line is handed in, so an answer taken from the whole clip would fail.
    EXPECT_EQ(codeBody.spokenText(QStringLiteral("def greet(name):\n")), QStringLiteral("def greet(name):\n"));
    // A text's rows are never asked for: its own text is read.
    const ClipPreviewController text(sampleInputs({ .previewTitle = "Pick up the prints." }));
    // The made-up rows would come back here if a text used the argument.
    EXPECT_EQ(text.spokenText(QStringLiteral("rows")), QStringLiteral("Pick up the prints."));
    // Without a clip there is nothing to enter or read.
    const ClipPreviewController empty(CardInputs {});
    // CardInputs {} holds no clip, so building the controller and asking it must both work without
    // one.
    EXPECT_FALSE(empty.hasCaretText());
    EXPECT_TRUE(empty.spokenText().isEmpty());
}

} // namespace
} // namespace vorlen
