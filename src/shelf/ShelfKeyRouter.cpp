/*
 * Turns a key press and a snapshot of the shelf's state into one decision, without keeping any
 * state of its own. route asks the undo test first, then the general filter, and only then maps
 * the key to an action; a default decision at any stage passes the key on. Typed characters are
 * the last resort, after every key with a fixed meaning. The Escape order is worked out
 * separately, from its own state.
 */
#include "shelf/ShelfKeyRouter.h"

#include <QList>

namespace vorlen {

namespace {

// Alt and Meta are in the mask so that holding them as well spoils the match: Ctrl+Alt+Z is
// neither undo nor redo. Modifiers outside the mask, such as the keypad flag, are ignored.
constexpr Qt::KeyboardModifiers undoMask = Qt::ShiftModifier | ShelfKeyRouter::commandKeys;

} // namespace

bool ShelfKeyRouter::containsControlOrFunctionKeyCharacters(const QString& text)
{
    // Going by whole code points keeps a surrogate pair together as one value. A carriage return
    // (13) is refused, while "é" (233) passes; one refused character rejects the whole text.
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar <= 31 || scalar == 127 || (scalar >= 0xF700 && scalar <= 0xF8FF))
            return true;
    }
    return false;
}

QString ShelfKeyRouter::typedSearchCharacters(const QString& characters, bool isSearchFocused)
{
    // A focused field receives the character itself, so answering with it here as well would enter
    // it twice.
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
    const Qt::KeyboardModifiers held = event.modifiers & undoMask;
    // With nothing to undo the answer is false, and the general filter then refuses the key
    // because Ctrl is held, so it is passed on.
    if (held == Qt::ControlModifier)
        return state.canUndo;
    if (held == (Qt::ControlModifier | Qt::ShiftModifier))
        return state.canRedo;
    return false;
}

bool ShelfKeyRouter::shouldHandleKeyEvent(const ShelfKeyEvent& event, const ShelfKeyState& state)
{
    // Shift is not among the command keys, so Shift+Tab and capital letters still get through.
    if (state.isEditing || (event.modifiers & commandKeys))
        return false;
    switch (event.key) {
    case ShelfKey::returnKey:
    case ShelfKey::keypadEnter:
    case ShelfKey::tab:
        return !event.isRepeat;
    case ShelfKey::space:
        // The callback comes last because asking it can change the selection; a repeat never
        // reaches it, and an unset callback counts as no.
        return !event.isRepeat && state.shouldHandleSpaceKey && state.shouldHandleSpaceKey();
    case ShelfKey::backspace:
        // With text in the field, Backspace belongs to the field; only when the text is used up
        // does it start removing tokens.
        return state.isSearchFocused && state.isSearchTextEmpty && state.hasSearchTokens;
    case ShelfKey::escape:
    case ShelfKey::left:
    case ShelfKey::right:
    case ShelfKey::down:
    case ShelfKey::up:
        return true;
    case ShelfKey::z:
    case ShelfKey::other:
        break;
    }
    return !typedSearchCharacters(event.text, state.isSearchFocused).isEmpty();
}

ShelfKeyDecision ShelfKeyRouter::route(const ShelfKeyEvent& event, const ShelfKeyState& state)
{
    // Undo has to be tested before the general filter, which refuses every key held with Ctrl.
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
        if (state.areSuggestionsVisible)
            return { ShelfKeyAction::highlightPreviousSuggestion, {} };
        if (!state.isSearchFocused)
            return { ShelfKeyAction::focusSearch, {} };
        // Passing the filter does not yet mean the key is taken: Up in a focused field without
        // suggestions is still passed on, and so is Down outside the field.
        return {};
    case ShelfKey::down:
        if (state.areSuggestionsVisible)
            return { ShelfKeyAction::highlightNextSuggestion, {} };
        if (state.isSearchFocused)
            return { ShelfKeyAction::leaveSearchAndMoveRight, {} };
        return {};
    case ShelfKey::z:
    case ShelfKey::other:
        break;
    }
    // A plain Z arrives here like any other letter, as only its undo and redo combinations are
    // special.
    const QString text = typedSearchCharacters(event.text, state.isSearchFocused);
    if (text.isEmpty())
        return {};
    return { ShelfKeyAction::typeSearchText, text };
}

// One press takes one step. With a preview open over a search, the first Escape closes the
// preview, the second clears the search and the third hides the shelf.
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
