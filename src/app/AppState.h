#pragma once

#include "onboarding/OnboardingWindowControlling.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/ShelfPanelControlling.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipIngest.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "ui/look/SystemAppearance.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vorlen {

class ActiveWindowTracker;
class AutoPasteControlling;
class ClipDeletion;
class ClipEdits;
class ClipFolderRecords;
class ClipPayloadAccess;
class ClipSearch;
class ClipStore;
class ClipboardMonitor;
class ClipboardParser;
class ClipboardWriting;
class CopiedBadge;
class FrontmostApplication;
class GlobalShortcuts;
class HttpClient;
class IntelligenceRunner;
class LanguageModel;
class MapTileSource;
class MemoryPressureSource;
class Pasteboard;
class PasteHelper;
class PayloadVault;
class PublishedClips;
class ShelfController;
class ShelfTimedJobs;
class SnapshotRenderer;
class TextRecognizer;
class ThumbnailService;
class UndoHistory;
class UpdateService;
class UserPreferences;

// What start-up hands the application state, once: the services made before
// it, the four window controllers and the platform pieces it works through.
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
    // How the store makes its drive sync coordinator (the store takes it);
    // none means no sync.
    CloudSyncCoordinatorFactory cloudSyncFactory = {};
    // The program's own desktop id: the source its own windows' copies carry.
    QString desktopID = defaultOwnBundleIdentifier();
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

// The application state: one, made at start-up, on the main thread. It makes
// and keeps the long-lived services (the store, capture, thumbnails) and the
// application's own state and decisions, and hands each window a narrow host
// of its own. Who owns what: the folder, clip and search the shelf shows are
// selection() (ShelfSelection), and the clips shown follow them
// (fetchVisibleClips(), the shelf's list in ShelfController); undo and redo
// are undoHistory() (UndoHistory), fed by the edits the shelf asks of
// shelfHost(); AI actions run in intelligence() (IntelligenceRunner); the
// status lines are the capture line of monitor() (ClipboardMonitor) and the
// error line of published() (the store's), which the menu bar (MenuBarView) shows;
// the shelf window is its panel over a showing that makeShelfView()
// assembles (ShelfShowing) from shelf(), with shelfJobs() (ShelfTimedJobs)
// for its preload, refresh and purge; the paste helper is pasteHelper()
// (PasteHelper); the first-run window reaches this state as OnboardingHosting;
// the settings window is the application's (VorlenApp), opened through
// setOpenSettingsWindow().
//
// It implements three interfaces, each for a window below it that cannot
// name it: OnboardingHosting (the first-run window), ShelfViewMaking (the
// shelf panel makes its root view here) and ShelfHosting (where the shelf's
// actions end; reached only through shelfHost()).
class AppState final : public QObject, public OnboardingHosting, public ShelfViewMaking, public ShelfHosting {
    Q_OBJECT
public:
    static constexpr double pasteDelay = 0.04;

    explicit AppState(AppStateServices services, QObject* parent = nullptr);
    ~AppState() override;

    // What it was given, and what it owns.
    UserPreferences& preferences() override { return m_services.preferences; }
    // The store, which this state makes and hands out in parts: each service
    // below is made with the parts it uses.
    ClipStore& store() { return *m_store; }
    PublishedClips& published() { return m_published; }
    ClipboardMonitor& monitor() { return *m_monitor; }
    ThumbnailService& thumbnailService() { return *m_thumbnailService; }
    ShelfSelection& selection() { return m_selection; }
    UndoHistory& undoHistory() { return *m_undoHistory; }
    IntelligenceRunner& intelligence() { return *m_intelligence; }
    ShelfTimedJobs& shelfJobs() { return *m_shelfJobs; }
    PasteHelper& pasteHelper() { return *m_pasteHelper; }
    // The "Copied" badge, made on first use.
    CopiedBadge& copiedBadge();
    // The shelf's state for the whole run, made with the first shelf view.
    ShelfController& shelf();
    ShelfHosting& shelfHost() { return *this; }

    // Reactions to the preferences.
    void handlePreferencesChange(const QString& key);
    void applyAppearance();

    // The clips the shelf's folder and search select, as it lists them.
    ClipItemList fetchVisibleClips();

    // Showing and hiding the shelf; before onboarding each opens the first-run window instead.
    bool isShelfVisible() const;
    void toggleShelf();
    void presentShelf();
    void showShelf();
    void hideShelf() override;
    void completeOnboarding() override;
    // The shelf's root view for one showing, hosted by the shelf panel.
    QWidget* makeShelfView(QWidget* parent) override;
    // Shelf height in points for each size.
    static double shelfHeight(ShelfSize size);
    // The first-run window's sync switch: through the same questions as
    // Settings when the application gave them (setSyncSwitch()), else
    // straight to the store.
    void setICloudSyncEnabled(bool enabled) override;
    void setSyncSwitch(std::function<void(bool)> flip) { m_syncSwitch = std::move(flip); }
    // Shows the auto-paste explanation, one window however often it is asked for.
    void openAccessibilitySettings() override;
    QWidget* autoPasteExplanation() const { return m_autoPasteExplanation; }
    // How the shelf's settings button opens the settings window (the
    // application makes the window); none leaves the button without effect.
    // `open` is given the screen the shelf stands on, when it does.
    void setOpenSettingsWindow(std::function<void(std::optional<QRect>)> open) { m_openSettingsWindow = std::move(open); }

    // The four system-wide shortcuts: installed once per process (AppStateShortcuts.cpp).
    void registerShortcuts();
    bool shortcutsRegistered() const { return m_shortcutsRegistered; }
    void toggleCapturePause();

    // Restore and paste (AppStatePaste.cpp). Errors land in the store's
    // error line. Each takes its own handle on the clip: the store replaces
    // the list that a caller's reference may point into while they run.
    Expected<void> restoreClipToClipboard(ClipItemPtr clip);
    void pasteLastCopy();
    void pasteClipIntoFrontmost(ClipItemPtr clip);

signals:
    // A preference change has been applied (appearance, shelf height, the
    // selected folder's name and colour); views showing preferences re-read.
    void preferencesApplied();

private:
    // Where the shelf's actions end (AppStatePaste.cpp and AppStateEdits.cpp):
    // the shelf reaches these through shelfHost() only.
    void pasteClip(ClipItemPtr clip) override;
    void deleteClip(ClipItemPtr clip) override;
    void renameClip(ClipItemPtr clip, const QString& title) override;
    void moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder) override;
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target,
        FolderDropPlacement placement) override;
    ClipCategory createFolder(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex) override;
    void deleteFolder(const ClipCategory& folder) override;
    void refreshSelectedCategory(const QString& id) override;
    void undo() override;
    void redo() override;
    bool canUndo() const override;
    bool canRedo() const override;
    void showCopiedFeedback() override;
    void openSettingsWindow() override;
    void setLastShelfScrollActivityAt(std::optional<Date> date) override;

    void updateShelfHeight();
    // Memory ran short: a hidden shelf lets go of what its next showing rebuilds.
    void relieveShelfMemory();
    void sayCapturePause();
    void openOnboardingInstead();
    void finishPaste(ClipItemPtr clip);
    void setStoreError(const QString& message);
    void selectFirstVisibleClip();

    AppStateServices m_services;
    ShelfSelection m_selection;
    std::unique_ptr<ClipStore> m_store;
    // The store's parts this state's own edits, paste and list work through.
    PublishedClips& m_published;
    ClipSearch& m_clipSearch;
    ClipEdits& m_edits;
    ClipDeletion& m_deletion;
    ClipFolderRecords& m_folders;
    ClipPayloadAccess& m_payloads;
    std::unique_ptr<ThumbnailService> m_thumbnailService;
    std::unique_ptr<ClipboardWriting> m_writer;
    std::unique_ptr<ClipboardParser> m_parser;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<UndoHistory> m_undoHistory;
    std::unique_ptr<IntelligenceRunner> m_intelligence;
    std::unique_ptr<ShelfTimedJobs> m_shelfJobs;
    std::unique_ptr<PasteHelper> m_pasteHelper;
    std::unique_ptr<CopiedBadge> m_copiedBadge;
    std::unique_ptr<ShelfController> m_shelf;
    std::function<void(std::optional<QRect>)> m_openSettingsWindow;
    std::function<void(bool)> m_syncSwitch;
    QPointer<QWidget> m_autoPasteExplanation;
    bool m_shortcutsRegistered = false;
    bool m_capturePausedSaid = false;
};

} // namespace vorlen
