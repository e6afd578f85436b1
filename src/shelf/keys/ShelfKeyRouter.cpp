/*
 * Turns a key press and a snapshot of the shelf into one decision, in stages where the first
 * answer wins. The folder menu, header buttons, folder tabs and card keys are asked first, then
 * undo and redo, then a gate that says whether the shelf wants the key at all, and last a table
 * from key to action. A default-built decision means the key passes on to the focused control.
 * Nothing is stored between presses, so the same event and state give the same answer, apart from
 * the Space callback, which may itself change the selection.
 */
#include "shelf/keys/ShelfKeyRouter.h"

#include <QList>

namespace vorlen {

namespace {

// Keeps Shift in the comparison, so that undo and redo can be told apart, and drops modifiers such
// as the keypad flag, which would otherwise spoil an exact match.
constexpr Qt::KeyboardModifiers undoMask = Qt::ShiftModifier | ShelfKeyRouter::commandKeys;

} // namespace

bool ShelfKeyRouter::containsControlOrFunctionKeyCharacters(const QString& text)
{
    // Whole code points are compared, and one refused character refuses the whole text. Escape's
    // character, 27, is refused, while "é", 233, passes.
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar <= 31 || scalar == 127 || (scalar >= 0xF700 && scalar <= 0xF8FF))
            return true;
    }
    return false;
}

QString ShelfKeyRouter::typedSearchCharacters(const QString& characters, bool isSearchFocused)
{
    // With the search field focused the answer is empty on purpose: the key then passes on and the
    // field types it itself.
    if (isSearchFocused || characters.isEmpty() || containsControlOrFunctionKeyCharacters(characters))
        return {};
    return characters;
}

bool ShelfKeyRouter::shouldHandleUndoRedoKey(const ShelfKeyEvent& event, const ShelfKeyState& state)
{
    // A search field with text keeps its own undo; an empty one (where a
    // menu's delete leaves the keyboard) has nothing to undo but the clips.
    if (event.key != ShelfKey::z || event.isRepeat || state.isEditing
        || (state.isSearchFocused && !state.isSearchTextEmpty))
        return false;
    // The match is exact, so Ctrl+Alt+Z is neither undo nor redo. With nothing to undo, Ctrl+Z is
    // refused here and again by shouldHandleKeyEvent for its Ctrl, and so passes on.
    const Qt::KeyboardModifiers held = event.modifiers & undoMask;
    if (held == Qt::ControlModifier)
        return state.canUndo;
    if (held == (Qt::ControlModifier | Qt::ShiftModifier))
        return state.canRedo;
    return false;
}

// A yes here is not yet an action: route may still pass the key on, as for Down with no
// suggestions and the search field unfocused.
bool ShelfKeyRouter::shouldHandleKeyEvent(const ShelfKeyEvent& event, const ShelfKeyState& state)
{
    if (state.isEditing || (event.modifiers & commandKeys))
        return false;
    switch (event.key) {
    case ShelfKey::returnKey:
    case ShelfKey::keypadEnter:
    case ShelfKey::tab:
        return !event.isRepeat;
    case ShelfKey::space:
        // The callback comes last because it may select a clip, which a repeated Space must not
        // do. A refused Space does not reach the typed-text test below, so it cannot start a
        // search.
        return !event.isRepeat && state.shouldHandleSpaceKey && state.shouldHandleSpaceKey();
    case ShelfKey::backspace:
        // Backspace takes a token only when there is no text left to delete; otherwise the field
        // keeps it.
        return state.isSearchFocused && state.isSearchTextEmpty && state.hasSearchTokens;
    case ShelfKey::escape:
    case ShelfKey::left:
    case ShelfKey::right:
    case ShelfKey::down:
    case ShelfKey::up:
        return true;
    case ShelfKey::z:
    case ShelfKey::other:
    case ShelfKey::menu:
    case ShelfKey::f2:
    case ShelfKey::f6:
        break;
    }
    // A plain Z counts as a letter here, and repeats are let through, so a held letter goes on
    // typing.
    return !typedSearchCharacters(event.text, state.isSearchFocused).isEmpty();
}

// An empty result and passOn differ: empty lets route try its later stages, while passOn ends the
// routing and leaves the key to the focused control.
std::optional<ShelfKeyDecision> ShelfKeyRouter::routePlaces(const ShelfKeyEvent& event, const ShelfKeyState& state)
{
    if (state.isEditing)
        return std::nullopt;
    const Qt::KeyboardModifiers held = event.modifiers & (Qt::ShiftModifier | commandKeys);
    const auto decide = [](ShelfKeyAction action) { return std::optional(ShelfKeyDecision { action, {} }); };
    const bool isMenuKey = (event.key == ShelfKey::menu && !(held & commandKeys));
    // An open folder menu takes the arrows and the keys that choose.
    if (state.isFolderMenuOpen && !(held & commandKeys)) {
        switch (event.key) {
        case ShelfKey::up:
        case ShelfKey::left:
            return decide(ShelfKeyAction::previousFolderMenuItem);
        case ShelfKey::down:
        case ShelfKey::right:
            return decide(ShelfKeyAction::nextFolderMenuItem);
        case ShelfKey::returnKey:
        case ShelfKey::keypadEnter:
        case ShelfKey::space:
            return event.isRepeat ? decide(ShelfKeyAction::passOn) : decide(ShelfKeyAction::chooseFolderMenuItem);
        default:
            // Leaving here, not falling through, keeps F2, F6 and the menu key from acting on
            // cards or tabs while the menu is open. Escape still reaches route's own table.
            return std::nullopt;
        }
    }
    // A focused header button presses itself; the rest of the keys act as anywhere.
    if (state.isHeaderControlFocused) {
        switch (event.key) {
        case ShelfKey::returnKey:
        case ShelfKey::keypadEnter:
        case ShelfKey::space:
        case ShelfKey::menu:
            // These must be passOn: an empty result would let route paste a clip on Return or
            // toggle the preview on Space instead of pressing the button.
            return decide(ShelfKeyAction::passOn);
        default:
            return std::nullopt;
        }
    }
    if (state.areFolderTabsFocused) {
        // Shift does not count against either flag. Ctrl+Left sets neither, so it falls to route,
        // which passes it on.
        const bool alone = !(held & commandKeys);
        const bool alt = (held & commandKeys) == Qt::AltModifier;
        switch (event.key) {
        case ShelfKey::left:
            return alt ? decide(ShelfKeyAction::moveFolderBackward)
                       : (alone ? decide(ShelfKeyAction::selectPreviousFolderTab) : std::nullopt);
        case ShelfKey::right:
            return alt ? decide(ShelfKeyAction::moveFolderForward)
                       : (alone ? decide(ShelfKeyAction::selectNextFolderTab) : std::nullopt);
        case ShelfKey::menu:
            return alone ? decide(ShelfKeyAction::openFolderTabMenu) : std::nullopt;
        case ShelfKey::down:
        case ShelfKey::returnKey:
        case ShelfKey::keypadEnter:
        case ShelfKey::space:
        case ShelfKey::f6:
            // The repeat test matters for a held F6: its first press brings the keyboard to the
            // tabs, and its repeats would otherwise send it straight back.
            return alone && !event.isRepeat ? decide(ShelfKeyAction::leaveFolderTabs) : std::nullopt;
        case ShelfKey::up:
            // Without this answer route would read Up as a move to the search field.
            return decide(ShelfKeyAction::passOn);
        default:
            return std::nullopt;
        }
    }
    if (isMenuKey)
        return decide(event.isRepeat ? ShelfKeyAction::passOn : ShelfKeyAction::openCardMenu);
    if (event.key == ShelfKey::f2 && !(held & commandKeys))
        return decide(event.isRepeat ? ShelfKeyAction::passOn : ShelfKeyAction::renameSelectedClip);
    // Alt with an arrow stays with the search field while that is focused. Repeats are accepted,
    // so holding the keys carries the clip on place by place.
    if ((held & commandKeys) == Qt::AltModifier && state.canReorderClips && !state.isSearchFocused) {
        if (event.key == ShelfKey::left)
            return decide(ShelfKeyAction::moveClipBackward);
        if (event.key == ShelfKey::right)
            return decide(ShelfKeyAction::moveClipForward);
    }
    // F6 goes to the next part of the window, as on this desktop: the tabs.
    if (event.key == ShelfKey::f6 && !(held & commandKeys))
        return decide(event.isRepeat ? ShelfKeyAction::passOn : ShelfKeyAction::focusFolderTabs);
    return std::nullopt;
}

ShelfKeyDecision ShelfKeyRouter::route(const ShelfKeyEvent& event, const ShelfKeyState& state)
{
    if (const std::optional<ShelfKeyDecision> place = routePlaces(event, state))
        return *place;
    // Ctrl and the matching undo or redo permission are already checked, so Shift alone tells the
    // two apart.
    if (shouldHandleUndoRedoKey(event, state))
        return { (event.modifiers & Qt::ShiftModifier) ? ShelfKeyAction::redo : ShelfKeyAction::undo, {} };
    if (!shouldHandleKeyEvent(event, state))
        return {};
    switch (event.key) {
    case ShelfKey::returnKey:
    case ShelfKey::keypadEnter:
        return { ShelfKeyAction::activate, {} };
    case ShelfKey::tab:
        return { (event.modifiers & Qt::ShiftModifier) ? ShelfKeyAction::switchFolderBackward
                                                       : ShelfKeyAction::switchFolderForward,
            {} };
    case ShelfKey::space:
        return { ShelfKeyAction::togglePreview, {} };
    case ShelfKey::backspace:
        return { ShelfKeyAction::removeLastSearchToken, {} };
    case ShelfKey::escape:
        return { ShelfKeyAction::escape, {} };
    case ShelfKey::left:
        return { ShelfKeyAction::moveLeft, {} };
    case ShelfKey::right:
        return { ShelfKeyAction::moveRight, {} };
    case ShelfKey::up:
        // Visible suggestions come before focus, so the arrows walk the list while the search
        // field still has the keyboard.
        if (state.areSuggestionsVisible)
            return { ShelfKeyAction::highlightPreviousSuggestion, {} };
        if (!state.isSearchFocused)
            return { ShelfKeyAction::focusSearch, {} };
        return {};
    case ShelfKey::down:
        if (state.areSuggestionsVisible)
            return { ShelfKeyAction::highlightNextSuggestion, {} };
        if (state.isSearchFocused)
            return { ShelfKeyAction::leaveSearchAndMoveRight, {} };
        return {};
    case ShelfKey::z:
    case ShelfKey::other:
    case ShelfKey::menu:
    case ShelfKey::f2:
    case ShelfKey::f6:
        break;
    }
    const QString text = typedSearchCharacters(event.text, state.isSearchFocused);
    if (text.isEmpty())
        return {};
    return { ShelfKeyAction::typeSearchText, text };
}

// One press takes one step. With a popover open over a search, the first Escape closes the
// popover, the second clears the search and the third hides the shelf.
ShelfEscapeStep ShelfKeyRouter::escapeStep(const ShelfEscapeState& state)
{
    if (state.isPopoverOpen)
        return ShelfEscapeStep::closePopover;
    if (state.isPreviewOpen)
        return ShelfEscapeStep::closePreview;
    if (state.isFolderEditorOpen)
        return ShelfEscapeStep::closeFolderEditor;
    if (state.isEditingTitle)
        return ShelfEscapeStep::endTitleEdit;
    if (state.hasSearch)
        return ShelfEscapeStep::clearSearch;
    return ShelfEscapeStep::hideShelf;
}

} // namespace vorlen
