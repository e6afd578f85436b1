#pragma once

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "shelf/ShelfFolderActing.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <QStringList>

#include <memory>

namespace vorlen::test {

// The application state as the shelf's folder pieces see it, over a real
// store (an in-memory database, a real vault) and real preferences; the
// coordinator's own operations are recorded and carried out plainly.
class FakeFolderHost final : public ShelfFolderActing {
public:
    FakeFolderHost();
    ~FakeFolderHost() override;

    TempHome home;
    MemoryDefaultsStore defaults;
    ManualClock clock { Date { 800000000.0 } };
    std::shared_ptr<PayloadVault> vault;
    std::unique_ptr<UserPreferences> prefs;
    std::unique_ptr<ClipStore> clipStore;

    ClipCategory selected = ClipCategory::history();
    std::optional<QUuid> selectedClip;
    QString search;
    QList<ClipSearchToken> tokens;
    // "move <clip title> <folder id>", "reorder <title> <before|after> <target title>",
    // "create <name>", "delete <folder id>", "refresh <folder id>".
    QStringList calls;

    ClipItemPtr addText(const QString& text, const QString& folderID = ClipCategory::historyID());
    ClipItemPtr clip(const QString& title) const;
    // Titles of the folder's clips in store order.
    QStringList titlesIn(const QString& folderID) const;
    QStringList folderIDs() const;

    UserPreferences& preferences() override { return *prefs; }
    ClipStore& store() override { return *clipStore; }
    const ClipCategory& selectedCategory() const override { return selected; }
    void setSelectedCategory(const ClipCategory& category) override { selected = category; }
    std::optional<QUuid> selectedClipID() const override { return selectedClip; }
    void setSelectedClipID(std::optional<QUuid> id) override { selectedClip = id; }
    const QString& searchText() const override { return search; }
    const QList<ClipSearchToken>& searchTokens() const override { return tokens; }
    void moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder) override;
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target,
        FolderDropPlacement placement) override;
    ClipCategory createFolder(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex) override;
    void deleteFolder(const ClipCategory& folder) override;
    void refreshSelectedCategory(const QString& id) override;
};

} // namespace vorlen::test
