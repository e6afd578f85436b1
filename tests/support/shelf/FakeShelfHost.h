#pragma once

#include "ai/IntelligenceActing.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "previews/ThumbnailService.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSearch.h"
#include "store/ClipStore.h"
#include "store/ClipSyncControls.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeFrontmostApplication.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/store/TestWorld.h"
#include "support/store/TextCapture.h"
#include "support/TempHome.h"
#include "ui/look/SystemAppearance.h"

#include <gtest/gtest.h>

namespace vorlen::test {

// The AI actions as the shelf sees them: no actions, and the published
// values set by the test.
class FakeIntelligence final : public IntelligenceActing {
public:
    std::optional<IntelligenceResult> result;
    std::optional<QUuid> inProgress;

    QList<IntelligenceAction> availableIntelligenceActions(const ClipItemPtr&, bool) override { return {}; }
    void performIntelligenceAction(IntelligenceAction, const ClipItemPtr&) override { }
    int cancellations = 0;
    void cancelIntelligenceAction() override { ++cancellations; }
    const std::optional<IntelligenceResult>& intelligenceResult() const override { return result; }
    std::optional<QUuid> intelligenceInProgressClipID() const override { return inProgress; }
    void dismissIntelligenceResult() override
    {
        result.reset();
        emit intelligenceResultChanged();
    }
};

// The application state as the shelf sees it, over real parts where they run
// here (a database file in a temporary home, the vault, the thumbnail
// service, capture over a memory clipboard) and a manual clock. The shelf's
// operations are carried out plainly and recorded.
class FakeShelfHost final : public ShelfHosting {
public:
    // Declared first: the members below are made over it.
    TestWorld world;
    TempHome& home = world.home;
    DefaultsStore& defaults = world.defaults;
    ManualClock& manualClock = world.clock;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    std::unique_ptr<UserPreferences>& prefs = world.preferences;
    std::unique_ptr<ClipStore>& clipStore = world.store;
    std::unique_ptr<ThumbnailService> thumbnails;
    MemoryPasteboard memoryPasteboard;
    FakeFrontmostApplication frontmost;
    std::unique_ptr<ClipboardParser> parser;
    std::unique_ptr<ClipboardMonitor> clipboardMonitor;
    FakeDesktopSettings desktop;
    std::unique_ptr<SystemAppearance> systemAppearance;
    ShelfSelection selection;
    FakeIntelligence intelligence;
    std::optional<Date> lastScrollActivity;

    ClipItemList pasted;
    ClipItemList deleted;
    QList<std::pair<ClipItemPtr, QString>> renamed;
    struct Reorder {
        ClipItemPtr clip;
        QString folderID;
        ClipItemPtr target;
        FolderDropPlacement placement;
    };
    QList<Reorder> reordered;
    int copiedFeedbacks = 0;
    int hides = 0;
    int undos = 0;
    int redos = 0;
    int settingsOpened = 0;
    bool undoable = false;
    bool redoable = false;

    // The services run on the manual clock, or on `serviceClock` (a benchmark's real one).
    explicit FakeShelfHost(Clock* serviceClock = nullptr)
        : world({ .storeClock = serviceClock })
        , m_serviceClock(world.storeClock())
    {
        openStore();
        systemAppearance = std::make_unique<SystemAppearance>(desktop);
    }

    ~FakeShelfHost() override { closeStore(); }

    // The keyring was reset (a new login keyring): the vault makes keys of
    // its own over the same files, and every clip saved before is sealed with
    // a key it lacks. Make the shelf after this.
    void resetKeyring()
    {
        closeStore();
        world.keychain = std::make_shared<MemoryKeychain>();
        vault = PayloadVault::create(world.keychain).value();
        openStore();
    }

    // A copied text, one second newer than the last.
    ClipItemPtr addText(const QString& words) { return captureText(*vault, *clipStore, manualClock, words); }
    // The same without running the shelf's pending work: only the wall clock moves on.
    ClipItemPtr insertText(const QString& words)
    {
        manualClock.setNow(Date { manualClock.now().secondsSinceReferenceDate + 1 });
        ManualClock aside;
        return captureText(*vault, *clipStore, aside, words);
    }

    // Announces a new showing as the application state does.
    void presentShelf() { selection.beginPresentation(); }

    // What the shelf is made with: these parts, over the manual clock (or the benchmark's).
    ShelfServices services()
    {
        ClipStore& store = *clipStore;
        return ShelfServices { { *this, selection, store, store.folderRecords(), *prefs, m_serviceClock }, *thumbnails,
            *clipboardMonitor, memoryPasteboard, *systemAppearance, intelligence, store.search(), store.payloadAccess(),
            store.edits(), store.syncControls(), nullptr };
    }

    void setLastShelfScrollActivityAt(std::optional<Date> date) override { lastScrollActivity = date; }
    void pasteClip(ClipItemPtr clip) override { pasted.append(clip); }
    void deleteClip(ClipItemPtr clip) override
    {
        deleted.append(clip);
        clipStore->deletion().deleteClip(clip);
    }
    void renameClip(ClipItemPtr clip, const QString& title) override { renamed.append({ clip, title }); }
    void moveClip(ClipItemPtr, const ClipCategory&, bool) override { }
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement) override
    {
        reordered.append({ clip, folder.id, target, placement });
    }
    ClipCategory createFolder(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex) override
    {
        return prefs->addCategory(name, color, customColorHex);
    }
    void deleteFolder(const ClipCategory&) override { }
    void refreshSelectedCategory(const QString& id) override { selection.refreshSelectedCategory(*prefs, id); }
    void showCopiedFeedback() override { ++copiedFeedbacks; }
    void hideShelf() override { ++hides; }
    void openSettingsWindow() override { ++settingsOpened; }
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }

private:
    void openStore()
    {
        world.openStore();
        thumbnails = std::make_unique<ThumbnailService>(ThumbnailStoreParts { *clipStore, clipStore->payloadAccess(),
            clipStore->edits(), clipStore->syncControls(), *vault, world.storeClock() });
        parser = std::make_unique<ClipboardParser>(vault);
        clipboardMonitor = std::make_unique<ClipboardMonitor>(memoryPasteboard, *parser, clipStore->ingest(), *prefs, frontmost, m_serviceClock);
    }
    void closeStore()
    {
        clipboardMonitor.reset();
        thumbnails.reset();
        clipStore.reset();
    }

    Clock& m_serviceClock;
};

} // namespace vorlen::test
