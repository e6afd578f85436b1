#pragma once

#include "shelf/keys/RailKeyboardNavigation.h"
#include "shelf/keys/ShelfKeyRouter.h"
#include "shelf/keys/ShelfParts.h"
#include "store/order/ClipItemList.h"

#include <QObject>
#include <QUuid>

#include <functional>


namespace vorlen {


// Carries out what the key router decides, and the three hidden actions, on
// the shelf's state. Display-free: the views move the keyboard focus when
// the search focus changes here. One per showing, made with its key monitor.
class ShelfKeyboardController final : public QObject {
    Q_OBJECT
public:
    // The header's buttons as stops of the keyboard, in their order on
    // screen: how many there are, which one has the keyboard (-1: none),
    // and giving the keyboard to one (-1: back to the rail).
    struct HeaderStops {
        std::function<int()> count;
        std::function<int()> focused;
        std::function<void(int)> focus;
    };

    explicit ShelfKeyboardController(ShelfParts parts, QObject* parent = nullptr);

    const ShelfParts& parts() const { return m_parts; }
    void setHeaderStops(HeaderStops stops) { m_headerStops = std::move(stops); }
    // The folder tabs hold the keyboard (Up from the search field).
    bool areFolderTabsFocused() const { return m_folderTabsFocused; }
    void setFolderTabsFocused(bool focused);
    // The header button that holds the keyboard, or -1.
    int focusedHeaderStop() const { return m_headerStops.focused ? m_headerStops.focused() : -1; }

    ShelfKeyState keyState();
    void perform(const ShelfKeyDecision& decision);

    // A field holds the keyboard: the folder editor, a title edit, an AI
    // answer edit, the folder-name field, or the delete-folder confirmation.
    bool isEditing() const;
    // A menu, the sync details, an AI answer on a card in view or the
    // delete-folder confirmation is open: Escape closes it before anything else.
    bool isPopoverOpen() const;
    bool isIntelligenceResultOnScreen() const;
    bool isFolderEditorOpen() const;

    // Puts the store's clips for the folder and search on the rail now.
    const ClipItemList& showVisibleClips();
    ClipItemPtr selectedOrFirstClip();
    ClipItemPtr keyboardTargetClip();
    bool shouldHandleSpaceKey();
    void togglePreview();
    void switchFolderByTab(bool backwards);
    void handleEscapeKey();
    void handleMoveCommand(RailMoveDirection direction);
    void setSearchFocused(bool focused, bool animated);

    // The hidden actions of the shortcut layer.
    bool isRestoreSelectedEnabled() const { return ShelfKeyRouter::isRestoreSelectedEnabled(isEditing()); }
    void restoreSelected();
    void deleteSelected();
    void closeShelf() { handleEscapeKey(); }

    // The card menu's keys: Menu and Shift+F10 (the selected or first card),
    // F2 (rename) and Alt+Left or Right (an earlier or later place in a user folder).
    void openCardMenu();
    void renameSelectedClip();
    void moveSelectedClip(int direction);

signals:
    // The search field should take or give up the keyboard (with the
    // 0.12 s ease-out when `animated`).
    void searchFocusRequested(bool focused, bool animated);
    // The rail should open the menu of this clip's card, beside the card.
    void cardMenuRequested(const QUuid& clipID);
    void folderTabsFocusChanged(bool focused);
    // An undo (or a redo) was carried out from the keyboard.
    void editUndone(bool redone);
    // Escape emptied the search; the keyboard is back on the selected clip.
    void searchCleared();
    // F2 on a clip whose title cannot be edited where it is shown.
    void titleEditRefused();
    // Tab or Shift+Tab on the rail went to another folder.
    void folderSwitchedByTab(const QString& name);
    // A key that leaves the tabs for the rail found no clip there: the tabs keep the keyboard.
    void folderTabsKept();

private:
    RailViewport railViewport() const;
    int headerStopCount() const { return m_headerStops.count ? m_headerStops.count() : 0; }
    void focusHeaderStop(int stop);
    void selectFolderAt(qsizetype index);
    bool performPlace(const ShelfKeyDecision& decision);

    ShelfParts m_parts;
    HeaderStops m_headerStops;
    bool m_folderTabsFocused = false;
    bool m_searching = false;
    std::optional<QUuid> m_clipBeforeSearch;
};

} // namespace vorlen
