#pragma once

#include "shelf/RailKeyboardNavigation.h"
#include "shelf/ShelfKeyRouter.h"
#include "store/ClipItemList.h"

#include <QObject>


namespace vorlen {

class ShelfController;
class ShelfSearchController;

// Carries out what the key router decides, and the three hidden actions, on
// the shelf's state. Display-free: the views move the keyboard focus when
// the search focus changes here. One per showing, made with its key monitor.
class ShelfKeyboardController final : public QObject {
    Q_OBJECT
public:
    explicit ShelfKeyboardController(ShelfController& shelf, QObject* parent = nullptr);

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

signals:
    // The search field should take or give up the keyboard (with the
    // 0.12 s ease-out when `animated`).
    void searchFocusRequested(bool focused, bool animated);

private:
    RailViewport railViewport() const;

    ShelfController& m_shelf;
};

} // namespace vorlen
