#pragma once

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/store/TestWorld.h"
#include "support/TempHome.h"

#include <QStringList>

#include <memory>

namespace vorlen::test {

// The application state as the shelf's folder pieces see it, over a real
// store (an in-memory database, a real vault) and real preferences; the
// coordinator's own operations are recorded and carried out plainly.
class FakeFolderHost final : public ShelfHosting {
public:
    FakeFolderHost();
    ~FakeFolderHost() override;

    TestWorld world;
    TempHome& home = world.home;
    DefaultsStore& defaults = world.defaults;
    ManualClock& clock = world.clock;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    std::unique_ptr<UserPreferences>& prefs = world.preferences;
    std::unique_ptr<ClipStore>& clipStore = world.store;

    ShelfSelection selection;
    // "move <clip title> <folder id>", "reorder <title> <before|after> <target title>",
    // "create <name>", "delete <folder id>", "refresh <folder id>".
    QStringList calls;

    ClipItemPtr addText(const QString& text, const QString& folderID = ClipCategory::historyID());
    ClipItemPtr clip(const QString& title) const;
    // Titles of the folder's clips in store order.
    QStringList titlesIn(const QString& folderID) const;
    QStringList folderIDs() const;

    // What the folder strip and the drops are made with.
    ShelfFolderServices services()
    {
        return { *this, selection, *clipStore, clipStore->folderRecords(), *prefs, clock };
    }

    void moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder) override;
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target,
        FolderDropPlacement placement) override;
    ClipCategory createFolder(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex) override;
    void deleteFolder(const ClipCategory& folder) override;
    void refreshSelectedCategory(const QString& id) override;
    // The rest of the shelf's host, which the folder pieces never call.
    void pasteClip(ClipItemPtr) override { }
    void deleteClip(ClipItemPtr) override { }
    void renameClip(ClipItemPtr, const QString&) override { }
    void undo() override { }
    void redo() override { }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    void showCopiedFeedback() override { }
    void hideShelf() override { }
    void openSettingsWindow() override { }
    void setLastShelfScrollActivityAt(std::optional<Date>) override { }
};

} // namespace vorlen::test
