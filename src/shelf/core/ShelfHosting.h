#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "platform/Date.h"
#include "store/order/ClipItemList.h"

#include <QString>

#include <optional>

namespace vorlen {

class ClipEdits;
class ClipFolderRecords;
class ClipPayloadAccess;
class ClipSearch;
class ClipSyncControls;
class ClipboardMonitor;
class Clock;
class IntelligenceActing;
class MapTileSource;
class Pasteboard;
class PublishedClips;
class ShelfSelection;
class SystemAppearance;
class ThumbnailService;
class UserPreferences;

// Where the shelf's actions end: the operations that span the program
// (paste, the edits with their undo steps, the folder list, hiding the
// shelf). The shelf lives below the application state, which implements
// this; the shelf's tests record the calls instead.
class ShelfHosting {
public:
    virtual ~ShelfHosting() = default;

    virtual void pasteClip(ClipItemPtr clip) = 0;
    virtual void deleteClip(ClipItemPtr clip) = 0;
    virtual void renameClip(ClipItemPtr clip, const QString& title) = 0;
    // Moves the clip into the folder (top of history, bottom of another
    // folder) with its own undo step; `selectFolder` follows the clip.
    virtual void moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder) = 0;
    // Places the clip just before or after `target` in `folder`, selects it,
    // reports the move on the status line and records one undo step.
    virtual void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target,
        FolderDropPlacement placement) = 0;

    virtual ClipCategory createFolder(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex) = 0;
    virtual void deleteFolder(const ClipCategory& folder) = 0;
    // Gives the selected folder its current name and colour when it has this id.
    virtual void refreshSelectedCategory(const QString& id) = 0;

    virtual void undo() = 0;
    virtual void redo() = 0;
    // Whether undo and redo have a step to take (the keys pass Ctrl+Z on otherwise).
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;

    virtual void showCopiedFeedback() = 0;
    virtual void hideShelf() = 0;
    // Makes or finds the settings window; the shelf hides itself first.
    virtual void openSettingsWindow() = 0;
    // The rail began or continued a sideways scroll: reloads wait for quiet.
    virtual void setLastShelfScrollActivityAt(std::optional<Date> date) = 0;
};

// What the folder strip, the folder editor and clip drops are made with,
// handed over once.
struct ShelfFolderServices {
    ShelfHosting& host;
    ShelfSelection& selection;
    // The store's published list, and the part its folder records are.
    PublishedClips& published;
    ClipFolderRecords& folders;
    UserPreferences& preferences;
    Clock& clock;
};

// What the rest of the shelf (the rail, its cards, the header) is made with
// besides, handed over once.
struct ShelfServices : ShelfFolderServices {
    ThumbnailService& thumbnails;
    ClipboardMonitor& monitor;
    Pasteboard& pasteboard;
    SystemAppearance& appearance;
    IntelligenceActing& intelligence;
    // The store's parts the shelf's list, its cards and its header use.
    ClipSearch& clipSearch;
    ClipPayloadAccess& payloads;
    ClipEdits& edits;
    ClipSyncControls& sync;
    // For the cards' map previews; none when maps are off.
    MapTileSource* mapTiles = nullptr;
};

} // namespace vorlen
