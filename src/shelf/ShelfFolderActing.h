#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "store/ClipItemList.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorlen {

class ClipStore;
class UserPreferences;

// What the shelf's folder strip, folder editor and clip drops use of the
// application state. The state implements it, since it lives above the shelf.
class ShelfFolderActing {
public:
    virtual ~ShelfFolderActing() = default;

    virtual UserPreferences& preferences() = 0;
    virtual ClipStore& store() = 0;

    virtual const ClipCategory& selectedCategory() const = 0;
    virtual void setSelectedCategory(const ClipCategory& category) = 0;
    virtual std::optional<QUuid> selectedClipID() const = 0;
    virtual void setSelectedClipID(std::optional<QUuid> id) = 0;
    virtual const QString& searchText() const = 0;
    virtual const QList<ClipSearchToken>& searchTokens() const = 0;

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
};

} // namespace vorlen
