#pragma once

#include <QString>
#include <Qt>

#include <functional>
#include <optional>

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
    // The context-menu key, and Shift+F10 which stands for it.
    menu,
    f2,
    f6,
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
    // Where the keyboard is besides the rail and the search field: a
    // header button (reached by Tab past the last folder), the folder tabs
    // (reached by F6), or a folder's menu.
    bool isHeaderControlFocused = false;
    bool areFolderTabsFocused = false;
    bool isFolderMenuOpen = false;
    // The shown folder is a user folder, whose clips keep the order the user gives them.
    bool canReorderClips = false;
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
    openCardMenu, // the selected (or first) card's menu
    renameSelectedClip,
    moveClipBackward, // the selected clip one place earlier in its folder
    moveClipForward,
    focusFolderTabs, // F6 from the rail or the search field
    selectPreviousFolderTab, // the folder tabs hold the keyboard
    selectNextFolderTab,
    moveFolderBackward,
    moveFolderForward,
    openFolderTabMenu,
    leaveFolderTabs, // back to the rail, on the selected clip (F6 again, Down, Return, Space)
    previousFolderMenuItem, // a folder's menu is open
    nextFolderMenuItem,
    chooseFolderMenuItem,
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
    // The keys of the places the pointer reaches besides the rail: a
    // folder's menu, the folder tabs, the header buttons; and the keys that
    // stand for the pointer's card actions (the menu, rename, reordering).
    // None when the key means what it means anywhere.
    static std::optional<ShelfKeyDecision> routePlaces(const ShelfKeyEvent& event, const ShelfKeyState& state);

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
