/*
 * Checks the shelf's key decisions without building a shelf. Each row of the first table pairs a
 * key event with a small picture of the shelf; stateOf() turns that picture into the router's
 * input, route() decides, and both the action and its text are compared. A separate test counts
 * how often the router asks whether Space has a target. The second table covers Escape: route()
 * answers just "escape", and escapeStep() picks what that Escape closes. Rows share constant shelf
 * pictures and change nothing, so they can run in any order.
 */
#include "shelf/keys/ShelfKeyRouter.h"

#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using A = ShelfKeyAction;
using K = ShelfKey;

// Also the default modifier of key(), so a row that names no modifier means a bare key press.
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers meta = Qt::MetaModifier;
// Qt sets this bit for keys on the numeric pad. Rows pair it with Ctrl+Z and with keypad Enter and
// still expect undo and activate, so a router that compared modifiers exactly, keypad bit
// included, would fail them.
constexpr Qt::KeyboardModifiers keypad = Qt::KeypadModifier;

// The shelf at rest: unfocused search, clips on the rail, undo and redo possible.
struct Shelf {
    // The edit lock. Rows name fields with designated initializers, which C++ accepts only in
    // declaration order, so reordering these members breaks rows such as the one that sets
    // searchFocused, searchText and tokens.
    bool editing = false;
    bool searchFocused = false;
    // Only whether this is empty reaches the router. It is not trimmed: two spaces count as text,
    // so Backspace then belongs to the field even when there are tokens.
    QString searchText;
    bool tokens = false;
    bool suggestions = false;
    // True by default, so that a row such as Ctrl+Alt+Z proves the modifiers were refused and not
    // merely that there was nothing to undo.
    bool canUndo = true;
    bool canRedo = true;
    // The answer the router gets when it asks whether Space has something to preview.
    bool spacePreviews = true;
    bool headerFocused = false;
    bool tabsFocused = false;
    bool folderMenuOpen = false;
    // Becomes canReorderClips. With it false, Alt+Right passes on; with it true, the same key
    // moves the clip forward.
    bool userFolder = false;
};

// One row: the event, the shelf it arrives on, and the decision expected.
struct KeyCase {
    const char* name;
    ShelfKeyEvent event;
    Shelf shelf;
    ShelfKeyAction action;
    // Compared in every row, not only in typing rows. A row that leaves it out requires a decision
    // without text: Return arrives with "\r", yet its activate must carry none.
    const char* text = "";
};

// Translates the picture into the router's state, so the table stays independent of how that state
// is spelled.
ShelfKeyState stateOf(const Shelf& shelf)
{
    ShelfKeyState state;
    state.isEditing = shelf.editing;
    state.isSearchFocused = shelf.searchFocused;
    state.isSearchTextEmpty = shelf.searchText.isEmpty();
    state.hasSearchTokens = shelf.tokens;
    state.areSuggestionsVisible = shelf.suggestions;
    state.canUndo = shelf.canUndo;
    state.canRedo = shelf.canRedo;
    // Copied to a local so the callback holds its own bool. Capturing the Shelf by reference would
    // tie the returned state to the lifetime of the argument.
    const bool previews = shelf.spacePreviews;
    state.shouldHandleSpaceKey = [previews] { return previews; };
    state.isHeaderControlFocused = shelf.headerFocused;
    state.areFolderTabsFocused = shelf.tabsFocused;
    state.isFolderMenuOpen = shelf.folderMenuOpen;
    state.canReorderClips = shelf.userFolder;
    return state;
}

// The text is read as UTF-8, so "ж" and the three escaped bytes of the private-use row each arrive
// as one character rather than as separate bytes.
ShelfKeyEvent key(K key, Qt::KeyboardModifiers modifiers = none, const char* text = "", bool repeat = false)
{
    // The event takes repeat before text, the reverse of this function's own parameters.
    return { key, modifiers, repeat, QString::fromUtf8(text) };
}

// An auto-repeat without modifiers. A repeat with modifiers has to spell out all four arguments of
// key(), as the repeated Ctrl+Z row does.
ShelfKeyEvent held(K k, const char* text = "") { return key(k, none, text, true); }

const Shelf rest {};
// Focused but empty. Ctrl+Z still undoes the clip change here, while a letter goes to the field.
const Shelf focused { .searchFocused = true };
// spacePreviews is off because the router learns from that answer, not from the text, that Space
// belongs to the field.
const Shelf typing { .searchFocused = true, .searchText = "ab", .spacePreviews = false };
// Every row on this shelf expects passOn, Escape included.
const Shelf editing { .editing = true };
// Differs from typing by the open list: Down moves the highlight here, but leaves the field there.
const Shelf listOpen { .searchFocused = true, .searchText = "im", .suggestions = true };
const Shelf emptyFieldWithToken { .searchFocused = true, .tokens = true };
const Shelf onAHeaderButton { .headerFocused = true };
const Shelf onTheTabs { .tabsFocused = true };
// The tabs are not marked as focused, so these rows show that the open menu alone redirects the
// arrows, Return and Space.
const Shelf menuOpen { .folderMenuOpen = true };
const Shelf inAUserFolder { .userFolder = true };

// Neighbouring rows often differ in one factor, which shows what decides: Ctrl+Z at rest gives
// undo, and the same key with canUndo false gives passOn. The table copies the shelves above when
// it is initialised, and a file's globals are initialised from top to bottom, so it must stay
// below them.
const KeyCase keyCases[] = {
    // Undo and redo: Ctrl+Z and Ctrl+Shift+Z, never repeated, never under a field.
    { "CtrlZUndoes", key(K::z, ctrl, "\x1a"), rest, A::undo },
    { "CtrlShiftZRedoes", key(K::z, ctrl | shift, "\x1a"), rest, A::redo },
    { "CtrlZWithKeypadBitUndoes", key(K::z, ctrl | keypad), rest, A::undo },
    { "CtrlZWithEmptyUndoStackPassesOn", key(K::z, ctrl), { .canUndo = false }, A::passOn },
    { "CtrlShiftZWithEmptyRedoStackPassesOn", key(K::z, ctrl | shift), { .canRedo = false }, A::passOn },
    { "CtrlAltZPassesOn", key(K::z, ctrl | alt), rest, A::passOn },
    { "CtrlMetaZPassesOn", key(K::z, ctrl | meta), rest, A::passOn },
    { "CtrlZRepeatedPassesOn", key(K::z, ctrl, "", true), rest, A::passOn },
    { "CtrlZInSearchFieldWithTextGoesToTheField", key(K::z, ctrl), { .searchFocused = true, .searchText = "im" },
        A::passOn },
    // A menu's delete leaves the keyboard in the empty field, which has nothing of its own to undo.
    { "CtrlZInEmptySearchFieldUndoesTheClipChange", key(K::z, ctrl), focused, A::undo },
    { "CtrlShiftZInEmptySearchFieldRedoes", key(K::z, ctrl | shift), focused, A::redo },
    { "CtrlZUnderEditLockGoesToTheField", key(K::z, ctrl), editing, A::passOn },
    { "PlainZStartsASearch", key(K::z, none, "z"), rest, A::typeSearchText, "z" },
    { "ShiftedLetterTypesItsCapital", key(K::other, shift, "Q"), rest, A::typeSearchText, "Q" },
    { "HeldLetterKeepsTyping", held(K::other, "q"), rest, A::typeSearchText, "q" },
    { "NonLatinLetterStartsASearch", key(K::other, none, "ж"), rest, A::typeSearchText, "ж" },
    { "AltLetterIsNeverTaken", key(K::other, alt, "å"), rest, A::passOn },
    { "CtrlLetterIsNeverTaken", key(K::other, ctrl, "a"), rest, A::passOn },
    { "MetaLetterIsNeverTaken", key(K::other, meta, "a"), rest, A::passOn },
    { "LetterInFocusedFieldGoesToTheField", key(K::other, none, "a"), focused, A::passOn },
    { "KeyWithoutTextPassesOn", key(K::other), rest, A::passOn },
    { "ForwardDeletePassesOnToTheHiddenAction", key(K::other, none, "\x7f"), rest, A::passOn },
    { "PrivateUseFunctionKeyTextPassesOn", key(K::other, none, "\xef\x9c\x80"), rest, A::passOn },

    // Return and keypad Enter: once, not repeated.
    { "ReturnActivates", key(K::returnKey, none, "\r"), rest, A::activate },
    { "ShiftReturnActivates", key(K::returnKey, shift, "\r"), rest, A::activate },
    { "KeypadEnterActivates", key(K::keypadEnter, keypad, "\r"), rest, A::activate },
    { "ReturnInSearchFieldActivates", key(K::returnKey, none, "\r"), typing, A::activate },
    { "HeldReturnActsOnce", held(K::returnKey, "\r"), rest, A::passOn },
    { "ReturnUnderEditLockGoesToTheField", key(K::returnKey, none, "\r"), editing, A::passOn },
    { "CtrlReturnPassesOn", key(K::returnKey, ctrl, "\r"), rest, A::passOn },

    // Tab and Shift-Tab switch folders once per press.
    { "TabSwitchesForward", key(K::tab, none, "\t"), rest, A::switchFolderForward },
    { "ShiftTabSwitchesBackward", key(K::tab, shift), rest, A::switchFolderBackward },
    { "HeldTabSwitchesOnce", held(K::tab, "\t"), rest, A::passOn },
    { "TabUnderEditLockPassesOn", key(K::tab), editing, A::passOn },

    // Space previews when there is a target and no typed search is under way.
    { "SpaceTogglesPreview", key(K::space, none, " "), rest, A::togglePreview },
    { "ShiftSpaceTogglesPreview", key(K::space, shift, " "), rest, A::togglePreview },
    { "HeldSpaceActsOnce", held(K::space, " "), rest, A::passOn },
    { "SpaceWhileTypingGoesToTheField", key(K::space, none, " "), typing, A::passOn },
    { "SpaceWithNothingToPreviewPassesOn", key(K::space, none, " "), { .spacePreviews = false }, A::passOn },

    // Backspace drops the last token only from the focused, empty field.
    { "BackspaceInEmptyFieldRemovesLastToken", key(K::backspace, none, "\b"), emptyFieldWithToken,
        A::removeLastSearchToken },
    { "ShiftBackspaceRemovesLastToken", key(K::backspace, shift, "\b"), emptyFieldWithToken,
        A::removeLastSearchToken },
    { "BackspaceAfterSpacesGoesToTheField", key(K::backspace, none, "\b"),
        { .searchFocused = true, .searchText = "  ", .tokens = true }, A::passOn },
    { "BackspaceWithoutTokensPassesOn", key(K::backspace, none, "\b"), focused, A::passOn },
    { "BackspaceUnfocusedPassesOn", key(K::backspace, none, "\b"), { .tokens = true }, A::passOn },
    { "CtrlBackspaceGoesToTheDeleteAction", key(K::backspace, ctrl), emptyFieldWithToken, A::passOn },

    // Escape and the arrows: always, repeats included.
    { "EscapeIsTaken", key(K::escape, none, "\x1b"), rest, A::escape },
    { "HeldEscapeIsTaken", held(K::escape), rest, A::escape },
    { "EscapeUnderEditLockGoesToTheCloseAction", key(K::escape), editing, A::passOn },
    { "LeftMoves", key(K::left), rest, A::moveLeft },
    { "HeldRightKeepsMoving", held(K::right), rest, A::moveRight },
    { "RightFromSearchFieldMoves", key(K::right), typing, A::moveRight },
    { "ArrowsUnderEditLockPassOn", key(K::right), editing, A::passOn },
    { "ShiftRightMoves", key(K::right, shift), rest, A::moveRight },
    { "AltRightPassesOn", key(K::right, alt), rest, A::passOn },

    // Up and Down: the suggestion highlight first, then the search focus.
    { "UpMovesSuggestionHighlight", key(K::up), listOpen, A::highlightPreviousSuggestion },
    { "DownMovesSuggestionHighlight", key(K::down), listOpen, A::highlightNextSuggestion },
    { "UpFocusesSearch", key(K::up), rest, A::focusSearch },
    { "UpInFocusedFieldPassesOn", key(K::up), typing, A::passOn },
    { "DownFromFocusedFieldLeavesIt", key(K::down), typing, A::leaveSearchAndMoveRight },
    { "DownUnfocusedPassesOn", key(K::down), rest, A::passOn },

    // The card's menu, its rename and its place, from the keyboard.
    { "MenuKeyOpensTheCardsMenu", key(K::menu), rest, A::openCardMenu },
    { "MenuKeyFromTheSearchFieldOpensTheCardsMenu", key(K::menu), typing, A::openCardMenu },
    { "HeldMenuKeyOpensOnce", held(K::menu), rest, A::passOn },
    { "MenuKeyUnderEditLockGoesToTheField", key(K::menu), editing, A::passOn },
    { "F2Renames", key(K::f2), rest, A::renameSelectedClip },
    { "AltLeftMovesTheClipEarlierInAUserFolder", key(K::left, alt), inAUserFolder, A::moveClipBackward },
    { "AltRightMovesTheClipLaterInAUserFolder", key(K::right, alt), inAUserFolder, A::moveClipForward },
    { "AltRightInTheHistoryPassesOn", key(K::right, alt), rest, A::passOn },
    { "CtrlAltRightPassesOn", key(K::right, ctrl | alt), inAUserFolder, A::passOn },

    // A focused header button presses itself; other keys act as anywhere.
    { "ReturnOnAHeaderButtonPressesIt", key(K::returnKey, none, "\r"), onAHeaderButton, A::passOn },
    { "SpaceOnAHeaderButtonPressesIt", key(K::space, none, " "), onAHeaderButton, A::passOn },
    { "KeypadEnterOnAHeaderButtonPressesIt", key(K::keypadEnter, keypad, "\r"), onAHeaderButton, A::passOn },
    { "TabFromAHeaderButtonGoesOn", key(K::tab, none, "\t"), onAHeaderButton, A::switchFolderForward },
    { "RightFromAHeaderButtonMovesOnTheRail", key(K::right), onAHeaderButton, A::moveRight },

    // F6 goes to the folder tabs and back; there the arrows pick a tab.
    { "F6GoesToTheTabs", key(K::f6), rest, A::focusFolderTabs },
    { "F6FromTheTabsGoesBack", key(K::f6), onTheTabs, A::leaveFolderTabs },
    { "RightOnTheTabsSelectsTheNext", key(K::right), onTheTabs, A::selectNextFolderTab },
    { "LeftOnTheTabsSelectsThePrevious", key(K::left), onTheTabs, A::selectPreviousFolderTab },
    { "AltRightOnTheTabsMovesTheFolder", key(K::right, alt), onTheTabs, A::moveFolderForward },
    { "MenuKeyOnTheTabsOpensTheFoldersMenu", key(K::menu), onTheTabs, A::openFolderTabMenu },
    { "ReturnOnTheTabsGoesBackToTheClips", key(K::returnKey, none, "\r"), onTheTabs, A::leaveFolderTabs },
    { "DownOnTheTabsGoesBackToTheClips", key(K::down), onTheTabs, A::leaveFolderTabs },
    { "TypingOnTheTabsSearches", key(K::other, none, "a"), onTheTabs, A::typeSearchText, "a" },

    // An open folder menu takes the arrows and the keys that choose.
    { "DownWalksTheFolderMenu", key(K::down), menuOpen, A::nextFolderMenuItem },
    { "LeftWalksTheFolderMenuBack", key(K::left), menuOpen, A::previousFolderMenuItem },
    { "ReturnChoosesInTheFolderMenu", key(K::returnKey, none, "\r"), menuOpen, A::chooseFolderMenuItem },
    { "SpaceChoosesInTheFolderMenu", key(K::space, none, " "), menuOpen, A::chooseFolderMenuItem },
    { "EscapeStillClosesTheFolderMenu", key(K::escape), menuOpen, A::escape },
};

// Has its own suite name because GoogleTest refuses a suite that mixes plain TEST cases with a
// fixture, and ShelfKeyRouter is used by a plain TEST below.
class ShelfKeyTable : public testing::TestWithParam<KeyCase> { };

TEST_P(ShelfKeyTable, DecidesAsTheTableSays)
{
    const KeyCase& c = GetParam();
    const ShelfKeyDecision decision = ShelfKeyRouter::route(c.event, stateOf(c.shelf));
    // EXPECT rather than ASSERT, so a wrong action does not hide a wrong text.
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.text, QString::fromUtf8(c.text));
}

// Turns each row into a test of its own. GoogleTest needs the generated names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ShelfKeyTable, testing::ValuesIn(keyCases), test::caseName);

// The callback must be asked lazily: not for other keys, and exactly once for Space.
TEST(ShelfKeyRouter, SpaceAsksForItsTargetOnlyForSpace)
{
    int asked = 0;
    ShelfKeyState state = stateOf(rest);
    // Replaces the callback from stateOf() with one that counts. It holds a reference to the local
    // counter, which outlives the state because it is declared first.
    state.shouldHandleSpaceKey = [&asked] {
        ++asked;
        return true;
    };
    ShelfKeyRouter::route(key(K::other, none, "a"), state);
    ShelfKeyRouter::route(key(K::returnKey, none, "\r"), state);
    // Checked before Space is pressed; a single check at the end could not tell which key had
    // asked.
    EXPECT_EQ(asked, 0);
    ShelfKeyRouter::route(key(K::space, none, " "), state);
    EXPECT_EQ(asked, 1);
}

struct EscapeCase {
    const char* name;
    ShelfEscapeState state;
    ShelfEscapeStep step;
};

// The flags are positional, and the rows show their rank: popover, preview, folder editor, title
// edit, search. Rows two to five switch off one more leading flag each time, so the expected step
// moves down by one. With title edit and search both on, { false, false, false, true, true } gives
// endTitleEdit; with search alone, clearSearch. An empty state leaves only hiding the shelf.
const EscapeCase escapeCases[] = {
    { "NothingOpenHidesTheShelf", {}, ShelfEscapeStep::hideShelf },
    { "PopoverClosesFirst", { true, true, true, true }, ShelfEscapeStep::closePopover },
    { "PreviewBeforeEditor", { false, true, true, true }, ShelfEscapeStep::closePreview },
    { "EditorBeforeTitle", { false, false, true, true }, ShelfEscapeStep::closeFolderEditor },
    { "TitleEditEnds", { false, false, false, true }, ShelfEscapeStep::endTitleEdit },
    { "TitleEditBeforeSearch", { false, false, false, true, true }, ShelfEscapeStep::endTitleEdit },
    { "PreviewBeforeSearch", { false, true, false, false, true }, ShelfEscapeStep::closePreview },
    { "SearchClearedBeforeHiding", { false, false, false, false, true }, ShelfEscapeStep::clearSearch },
};

class ShelfEscapeCascade : public testing::TestWithParam<EscapeCase> { };

TEST_P(ShelfEscapeCascade, TakesTheFirstOpenStep)
{
    // One call names one step, however much is open: with the first four flags set, the answer is
    // closePopover alone.
    EXPECT_EQ(ShelfKeyRouter::escapeStep(GetParam().state), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Steps, ShelfEscapeCascade, testing::ValuesIn(escapeCases), test::caseName);

} // namespace
} // namespace vorlen
