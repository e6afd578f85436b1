#pragma once

#include <QString>
#include <Qt>

#include <functional>

namespace vorlen {

// The keys the shelf tells apart. They are found by position, not by the
// character they type, so the same keys act on every layout.
enum class ShelfKey {
    other,
    z,
    returnKey,
    keypadEnter,
    tab,
    space,
    backspace,
    escape,
    left,
    right,
    down,
    up,
};

// One key press as the shelf sees it. Modifiers use this platform's names:
// Ctrl where other desktops have Command, Alt for Option, Meta for Control.
struct ShelfKeyEvent {
    ShelfKey key = ShelfKey::other;
    Qt::KeyboardModifiers modifiers;
    bool isRepeat = false;
    // What the key types; empty for keys that type nothing.
    QString text;
};

// What the router needs to know about the shelf at the moment of the press.
struct ShelfKeyState {
    // A folder editor, a title edit, an AI answer edit or the folder-name
    // field holds the keyboard; every key then goes to that field.
    bool isEditing = false;
    bool isSearchFocused = false;
    // Zero characters (a text of spaces is not empty).
    bool isSearchTextEmpty = true;
    bool hasSearchTokens = false;
    bool areSuggestionsVisible = false;
    bool canUndo = false;
    bool canRedo = false;
    // Asked only for a Space press: whether Space previews a clip. Finding
    // the clip may select the first one, so it is not worked out up front.
    std::function<bool()> shouldHandleSpaceKey;
};

enum class ShelfKeyAction {
    passOn, // the key goes on to the focused control
    undo,
    redo,
    activate, // Return: apply the highlighted suggestion, else paste the selected or first clip
    switchFolderForward,
    switchFolderBackward,
    togglePreview,
    removeLastSearchToken,
    escape,
    moveLeft, // unfocus the search field at once, then move
    moveRight,
    focusSearch, // with the 0.12 s ease-out
    highlightPreviousSuggestion,
    highlightNextSuggestion,
    leaveSearchAndMoveRight, // Down from the focused field
    typeSearchText, // append `text` to the search, focus the field
};

struct ShelfKeyDecision {
    ShelfKeyAction action = ShelfKeyAction::passOn;
    QString text;

    bool consumes() const { return action != ShelfKeyAction::passOn; }
    friend bool operator==(const ShelfKeyDecision&, const ShelfKeyDecision&) = default;
};

// The steps of the Escape key, first match only.
enum class ShelfEscapeStep {
    closePopover,
    closePreview,
    closeFolderEditor,
    endTitleEdit,
    clearSearch, // the text and the tokens; the suggestion list goes with the text
    hideShelf,
};

struct ShelfEscapeState {
    bool isPopoverOpen = false;
    bool isPreviewOpen = false;
    bool isFolderEditorOpen = false;
    bool isEditingTitle = false;
    // Typed text (spaces count) or a token.
    bool hasSearch = false;
};

// Decides, for every key press while the shelf shows, whether the shelf takes
// the key and what it does with it. Pure: it reads the event and the state and
// changes nothing; the shelf carries out the answer.
class ShelfKeyRouter final {
public:
    static ShelfKeyDecision route(const ShelfKeyEvent& event, const ShelfKeyState& state);

    static bool shouldHandleUndoRedoKey(const ShelfKeyEvent& event, const ShelfKeyState& state);
    static bool shouldHandleKeyEvent(const ShelfKeyEvent& event, const ShelfKeyState& state);
    // The text a key appends to the search, or an empty string for none.
    static QString typedSearchCharacters(const QString& characters, bool isSearchFocused);
    static bool containsControlOrFunctionKeyCharacters(const QString& text);

    // An open popover closes before anything else, so Escape never hides the
    // shelf from under a menu or a details popover the user is looking at;
    // a search is cleared before the shelf goes, as the user may be halfway
    // through it.
    static ShelfEscapeStep escapeStep(const ShelfEscapeState& state);

    // "Restore Selected" acts only while no field holds the keyboard.
    static bool isRestoreSelectedEnabled(bool isEditing) { return !isEditing; }

    static constexpr Qt::KeyboardModifiers commandKeys = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
};

} // namespace vorlen
