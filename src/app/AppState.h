#pragma once

#include "ai/IntelligenceActing.h"
#include "app/ClipUndoAction.h"
#include "model/ClipCategory.h"
#include "onboarding/OnboardingWindowControlling.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/ShelfPanelControlling.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Date.h"
#include "ui/SystemAppearance.h"
#include "shelf/ShelfFolderActing.h"
#include "shelf/ShelfHosting.h"
#include "store/ClipStore.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vorlen {

class ActiveWindowTracker;
class FrontmostApplication;
class AutoPasteControlling;
class ClipItem;
class ClipStore;
class ClipboardMonitor;
class ClipboardParser;
class CopiedBadge;
class ClipboardWriting;
class GlobalShortcuts;
class HttpClient;
class MemoryPressureSource;
class LanguageModel;
class MapTileSource;
class Pasteboard;
class PayloadVault;
class ClipDropController;
class FolderStripController;
class ShelfController;
class SnapshotRenderer;
class TextRecognizer;
class ThumbnailService;
class UpdateService;
class UserPreferences;

// What start-up hands the application state: the services made before it, the
// four window controllers and the platform pieces it works through.
struct AppStateServices {
    UserPreferences& preferences;
    std::shared_ptr<PayloadVault> vault;
    ShelfPanelControlling& shelfPanelController;
    PasteHelperPanelControlling& pasteHelperPanelController;
    AutoPasteControlling& autoPasteController;
    OnboardingWindowControlling& onboardingWindowController;
    UpdateService& updateService;
    // The general pasteboard that capture watches and paste writes.
    Pasteboard& pasteboard;
    // The workspace's frontmost application (the paste target, the clip source).
    ActiveWindowTracker& activeWindows;
    // Names the application each copy came from.
    FrontmostApplication& frontmostApplication;
    GlobalShortcuts& shortcuts;
    Clock& clock = Clock::system();
    // How the store makes its drive sync coordinator; none means no sync.
    CloudSyncCoordinatorFactory cloudSyncFactory = {};
    // The program's own desktop id: the source its own windows' copies carry.
    QString desktopID = ClipStore::defaultOwnBundleIdentifier();
    // The desktop's colour scheme and motion setting, for the "system" theme.
    SystemAppearance& appearance = SystemAppearance::none();
    // Tells the thumbnail caches to shrink; none means they never hear of pressure.
    MemoryPressureSource* memoryPressure = nullptr;
    // What link previews search the web with; none means they ask only the
    // disk cache. Given together, and outliving the state.
    HttpClient* httpClient = nullptr;
    SnapshotRenderer* snapshotRenderer = nullptr;
    // Where map previews get their tiles; none means maps draw their placeholder.
    MapTileSource* mapTiles = nullptr;
    // What the AI actions ask and read images with (the desktop's); without
    // them the actions do nothing.
    std::shared_ptr<LanguageModel> languageModel;
    std::shared_ptr<const TextRecognizer> textRecognizer;
};

// The coordinator every window and view receives. It owns the long-lived
// services, publishes what the shelf shows and carries out the operations that
// span several services. One instance, made at start-up, on the main thread.
class AppState final : public QObject,
                       public OnboardingHosting,
                       public ShelfViewMaking,
                       public PasteHelperViewMaking,
                       public IntelligenceActing,
                       public ShelfHosting,
                       public ShelfFolderActing {
    Q_OBJECT
public:
    explicit AppState(AppStateServices services, QObject* parent = nullptr);
    ~AppState() override;

    // Owned and given services.
    UserPreferences& preferences() override { return m_preferences; }
    PayloadVault& vault() { return *m_vault; }
    ClipStore& store() override { return *m_store; }
    ThumbnailService& thumbnailService() override { return *m_thumbnailService; }
    ClipboardWriting& writer() { return *m_writer; }
    ClipboardParser& parser() { return *m_parser; }
    ClipboardMonitor& monitor() override { return *m_monitor; }
    ShelfPanelControlling& shelfPanelController() { return m_shelfPanelController; }
    PasteHelperPanelControlling& pasteHelperPanelController() { return m_pasteHelperPanelController; }
    AutoPasteControlling& autoPasteController() { return m_autoPasteController; }
    OnboardingWindowControlling& onboardingWindowController() { return m_onboardingWindowController; }
    UpdateService& updateService() { return m_updateService; }
    Pasteboard& pasteboard() override { return m_pasteboard; }
    ActiveWindowTracker& activeWindows() { return m_activeWindows; }
    GlobalShortcuts& globalShortcuts() { return m_shortcuts; }
    Clock& clock() override { return m_clock; }
    // The "Copied" badge of this state, made on first use.
    CopiedBadge& copiedBadge();
    SystemAppearance& appearance() override { return m_appearance; }
    // For the cards' map previews; none when maps are off.
    MapTileSource* mapTileSource() const { return m_mapTiles; }
    IntelligenceActing& intelligence() override { return *this; }
    ShelfHostSignals& shelfHostSignals() override { return m_shelfHostSignals; }
    ClipCardServices cardServices() override { return { &m_pasteboard, m_mapTiles }; }
    // The shelf's state for the whole run, made with the first shelf view.
    ShelfController& shelfController();
    // The folder strip's and the clip drops' decisions, over the same slots.
    FolderStripController& folderStripController();
    ClipDropController& clipDropController();

    // Published state.
    const ClipCategory& selectedCategory() const override { return m_selectedCategory; }
    void setSelectedCategory(const ClipCategory& category) override;
    const QString& searchText() const override { return m_searchText; }
    void setSearchText(const QString& text) override;
    const QList<ClipSearchToken>& searchTokens() const override { return m_searchTokens; }
    void setSearchTokens(const QList<ClipSearchToken>& tokens) override;
    std::optional<QUuid> selectedClipID() const override { return m_selectedClipID; }
    void setSelectedClipID(std::optional<QUuid> id) override;
    QUuid shelfPresentationID() const override { return m_shelfPresentationID; }

    // Timestamps the timed tasks and throttles read.
    std::optional<Date> lastActivationReloadAt() const { return m_lastActivationReloadAt; }
    std::optional<Date> lastShelfPresentationRefreshAt() const { return m_lastShelfPresentationRefreshAt; }
    std::optional<Date> lastShelfScrollActivityAt() const { return m_lastShelfScrollActivityAt; }
    // The shelf view stamps this when a horizontal scroll of the rail begins.
    void setLastShelfScrollActivityAt(std::optional<Date> date) override { m_lastShelfScrollActivityAt = date; }

    // Pending timed jobs (for the views and tests that watch them).
    bool hasPendingShelfPreload() const { return m_shelfPreloadTask.isPending(); }
    bool hasPendingPostPresentationRefresh() const { return m_shelfPostPresentationTask.isPending(); }
    bool hasPendingShelfCachePurge() const { return m_shelfCachePurgeTask.isPending(); }

    // Reactions to the preferences and to the program becoming active.
    void handlePreferencesChange();
    void applyAppearance();
    void updateShelfHeight();
    void refreshSelectedCategory(const QString& id) override;
    bool isShelfScrollActive() const;
    void handleAppActivation();
    void reloadAfterActivation();
    ClipItemList fetchVisibleClips() override;
    bool isSearchActive() const;
    bool isShelfVisible() const;

    // Showing and hiding the shelf.
    void toggleShelf();
    void presentShelf();
    void showShelf();
    void hideShelf() override;
    void completeOnboarding() override;
    void setICloudSyncEnabled(bool enabled) override { m_store->setICloudSyncEnabled(enabled); }
    // Shows the auto-paste explanation, one window however often it is asked for.
    void openAccessibilitySettings() override;
    QWidget* autoPasteExplanation() const { return m_autoPasteExplanation; }
    // How the shelf's settings button opens the settings window (the
    // application makes the window); none leaves the button without effect.
    void setOpenSettingsWindow(std::function<void()> open) { m_openSettingsWindow = std::move(open); }
    // The shelf's root view, hosted by the shelf panel on every show.
    QWidget* makeShelfView(QWidget* parent) override;

    // The timed jobs around the shelf.
    void scheduleShelfPreload();
    void schedulePostPresentationRefresh();
    void refreshAfterShelfPresentation();
    void scheduleShelfCachePurge();
    bool isHistoryClip(const ClipItem& clip) const;

    // Shelf height in points for each size.
    static double shelfHeight(ShelfSize size);

    // Shortcuts, paste, undo and redo
    // (declared and implemented in AppStateShortcuts.cpp, AppStatePaste.cpp, AppStateUndo.cpp)
    // The four system-wide shortcuts: installed once per process.
    void registerShortcuts();
    bool shortcutsRegistered() const { return m_shortcutsRegistered; }
    void toggleCapturePause();

    // Restore and paste. Errors of the paste operations land in the store's error line.
    // Operations on one clip take their own handle: the store replaces the list
    // that a caller's reference may point into while they run.
    Expected<void> restoreClipToClipboard(ClipItemPtr clip);
    void pasteClip(ClipItemPtr clip) override;
    void pasteLastCopy();
    void pasteClipIntoFrontmost(ClipItemPtr clip);
    void finishPaste(ClipItemPtr clip);
    void showCopiedFeedback() override;
    // The paste helper; with no anchor it opens at the pointer.
    void showPasteHelper(std::optional<QPointF> anchor);
    void togglePasteHelper(std::optional<QPointF> anchor);
    void hidePasteHelper();
    QWidget* makePasteHelperView(const PasteHelperPopoverLayout& layout, const QList<std::shared_ptr<ClipItem>>& clips,
        QWidget* parent);
    void pasteFromHelper(ClipItemPtr clip);
    void openShelfFromHelper();
    static constexpr double pasteDelay = 0.04;
    static constexpr int pasteHelperClipLimit = 10;

    // Clip edits with undo and redo (at most 50 undo steps).
    void moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder) override;
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target,
        FolderDropPlacement placement) override;
    void renameClip(ClipItemPtr clip, const QString& title) override;
    void deleteClip(ClipItemPtr clip) override;
    ClipCategory createFolder(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex) override;
    void deleteFolder(const ClipCategory& folder) override;
    void recordUndo(const ClipUndoAction& action);
    void undo() override;
    void redo() override;
    bool canUndo() const override { return !m_undoStack.isEmpty(); }
    bool canRedo() const override { return !m_redoStack.isEmpty(); }
    void applyUndoAction(const ClipUndoAction& action, ClipUndoDirection direction);
    const QList<ClipUndoAction>& undoStack() const { return m_undoStack; }
    const QList<ClipUndoAction>& redoStack() const { return m_redoStack; }
    // The payload files the undo and redo steps can bring back.
    QSet<QString> undoPayloadFileNames() const;
    bool isReplayingUndoAction() const { return m_isReplayingUndoAction; }
    ClipSelectionState currentSelection() const;
    static constexpr int undoStepLimit = 50;

private:
    void selectFirstVisibleClip();
    void restoreSelection(const ClipSelectionState& selection);
    void setStoreError(const QString& message);
    QList<ClipUndoAction> m_undoStack;
    QList<ClipUndoAction> m_redoStack;
    bool m_isReplayingUndoAction = false;
    std::unique_ptr<PasteHelperViewMaking> m_pasteHelperViews;

public:
    // End of shortcuts, paste, undo and redo

    // AI actions (AppStateIntelligence.cpp). One run at a time: each carries a
    // generation number, and only the current run publishes its outcome.
    QList<IntelligenceAction> availableIntelligenceActions(const ClipItemPtr& clip, bool isCodePreview) override;
    void performIntelligenceAction(IntelligenceAction action, const ClipItemPtr& clip) override;
    const std::optional<IntelligenceResult>& intelligenceResult() const override { return m_intelligenceResult; }
    std::optional<QUuid> intelligenceInProgressClipID() const override { return m_intelligenceInProgressClipID; }
    void dismissIntelligenceResult() override;
    void publishIntelligenceResult(const IntelligenceResult& result, quint64 generation);
    void handleIntelligenceError(const Error& error, IntelligenceAction action, const QUuid& clipID, quint64 generation);
    bool isIntelligenceTaskRunning() const { return m_intelligenceTask.isPending(); }

private:
    bool isCurrentIntelligenceRun(quint64 generation) const;
    void setIntelligenceInProgressClipID(std::optional<QUuid> id);
    std::shared_ptr<LanguageModel> m_languageModel;
    std::shared_ptr<const TextRecognizer> m_textRecognizer;
    TaskHandle m_intelligenceTask;
    quint64 m_intelligenceGeneration = 0;
    std::optional<IntelligenceResult> m_intelligenceResult;
    std::optional<QUuid> m_intelligenceInProgressClipID;
    // The AI failure this state put on the error line, cleared by the next success.
    std::optional<QString> m_intelligenceErrorLine;

public:
    // End of AI actions

signals:
    void selectedCategoryChanged();
    // The search text or its tokens.
    void searchChanged();
    void selectedClipIDChanged();
    void shelfPresentationIDChanged();
    // An edit was recorded, undone or redone.
    void undoStacksChanged();
    // A preference change has been applied (appearance, shelf height, the
    // selected folder's name and colour); views showing preferences re-read.
    void preferencesApplied();
    void intelligenceResultChanged();
    void intelligenceInProgressClipIDChanged();

private:
    void reloadStep();
    void finishPostPresentationRefresh();

    UserPreferences& m_preferences;
    std::shared_ptr<PayloadVault> m_vault;
    MapTileSource* m_mapTiles = nullptr;
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<ThumbnailService> m_thumbnailService;
    std::unique_ptr<ClipboardWriting> m_writer;
    ShelfPanelControlling& m_shelfPanelController;
    PasteHelperPanelControlling& m_pasteHelperPanelController;
    AutoPasteControlling& m_autoPasteController;
    OnboardingWindowControlling& m_onboardingWindowController;
    std::unique_ptr<ClipboardParser> m_parser;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    UpdateService& m_updateService;
    Pasteboard& m_pasteboard;
    ActiveWindowTracker& m_activeWindows;
    GlobalShortcuts& m_shortcuts;
    Clock& m_clock;
    std::unique_ptr<CopiedBadge> m_copiedBadge;
    SystemAppearance& m_appearance;
    ShelfHostSignals m_shelfHostSignals;
    std::function<void()> m_openSettingsWindow;
    QPointer<QWidget> m_autoPasteExplanation;
    std::unique_ptr<ShelfController> m_shelfController;
    std::unique_ptr<FolderStripController> m_folderStripController;
    std::unique_ptr<ClipDropController> m_clipDropController;

    TaskHandle m_shelfPostPresentationTask;
    TaskHandle m_shelfPreloadTask;
    TaskHandle m_shelfCachePurgeTask;
    std::optional<Date> m_lastActivationReloadAt;
    std::optional<Date> m_lastShelfPresentationRefreshAt;
    std::optional<Date> m_lastShelfScrollActivityAt;
    bool m_shortcutsRegistered = false;

    ClipCategory m_selectedCategory = ClipCategory::history();
    QString m_searchText;
    QList<ClipSearchToken> m_searchTokens;
    std::optional<QUuid> m_selectedClipID;
    QUuid m_shelfPresentationID = QUuid::createUuid();
};

} // namespace vorlen
