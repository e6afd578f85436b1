#pragma once

#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/Error.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsWindow.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace vorlen {

class ActiveWindowTracker;
class AppSettingsHost;
class AppState;
class AutoPasteController;
class ClipDeletion;
class ClipEdits;
class ClipIngest;
class ClipPayloadAccess;
class ClipSyncControls;
class DefaultsStore;
class DesktopSettings;
class FrontmostApplication;
class GlobalPointerMonitor;
class GlobalShortcuts;
class HttpClient;
class KeyInjector;
class LinkSnapshotRenderer;
class MapTileSource;
class MemoryPressureSource;
class MenuBarView;
class OnboardingWindowController;
class Pasteboard;
class PasteHelperPanelController;
class PayloadVault;
class PublishedClips;
class SettingsWindowActivation;
class WidgetSettingsDialogs;
class ShelfPanelController;
class SystemAppearance;
class UpdateService;
class UserPreferences;

// The program's version, compared against the release feed.
inline constexpr const char* vorlenVersion = "0.1.0";

// What the process decides before start-up, from how it was run.
struct VorlenStartOptions {
    // Whether link previews, page snapshots and map tiles may reach the
    // network; without it they ask only their caches.
    bool usesNetwork = true;
    // A shortcut to run once the program is up (it was started by the
    // command a compositor binds to the shortcut's key); empty for none.
    QString startupShortcut;
};

// The long-lived parts start-up made, for what drives the program from
// outside (its end-to-end tests' control socket). They live as long as the app.
struct VorlenParts {
    AppState& state;
    // The store's parts the answers read and change the clips through.
    PublishedClips& published;
    ClipIngest& ingest;
    ClipPayloadAccess& payloads;
    ClipEdits& edits;
    ClipDeletion& deletion;
    const ClipSyncControls& sync;
    ShelfPanelController& shelfPanel;
    MenuBarView& menuBar;
    PayloadVault& vault;
    DefaultsStore& defaults;
    OnboardingWindowController& onboarding;
    Clock& clock;
    // The settings window while it is open, else null.
    std::function<SettingsWindow*()> settingsWindow;
};

// Start-up: makes every long-lived object in a fixed order, wires the
// subscriptions, applies the appearance and either starts capture or opens the
// first-run window. Everything it makes lives until the process ends.
class VorlenApp final : public QObject {
    Q_OBJECT
public:
    // Fails when the program cannot run at all (another instance owns this
    // home, the data folder cannot be set up, the desktop's services cannot be
    // had, the payload vault cannot be opened). The desktop's services are
    // made after the instance lock is held.
    static Expected<std::unique_ptr<VorlenApp>> start(std::function<Expected<DesktopServices>()> makeDesktopServices,
        VorlenStartOptions options = {});
    ~VorlenApp() override;

    // Makes everything the last change before quitting needs durable: a
    // pending debounced save of the store and the preferences file.
    void flushBeforeQuit();
    VorlenParts parts();

    // The interfaces a screen reader gets for every window of the program,
    // and the focus ring every window draws.
    static void installAccessibility();

private:
    VorlenApp();
    Expected<void> build(const std::function<Expected<DesktopServices>()>& makeDesktopServices,
        const VorlenStartOptions& options);
    Expected<void> claimHome();
    void makeUpdateService();
    void startRunning(const VorlenStartOptions& options);
    void subscribe();
    // What a panel's first showing would otherwise wait for, made after the launch.
    void preparePanels();
    // Opens the settings window (or brings it forward), on the screen whose
    // geometry is `nearScreen` when the request came from a window there.
    void openSettings(std::optional<QRect> nearScreen = std::nullopt);
    SettingsServices settingsServices();

    std::unique_ptr<QLockFile> m_instanceLock;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<UserPreferences> m_preferences;
    std::shared_ptr<PayloadVault> m_vault;
    std::unique_ptr<Pasteboard> m_pasteboard;
    std::unique_ptr<Pasteboard> m_primarySelection;
    std::unique_ptr<ActiveWindowTracker> m_activeWindows;
    std::unique_ptr<GlobalPointerMonitor> m_pointerMonitor;
    std::unique_ptr<PanelKeys> m_panelKeys;
    std::unique_ptr<FloatingPanels> m_floatingPanels;
    std::unique_ptr<KeyInjector> m_keyInjector;
    std::unique_ptr<FrontmostApplication> m_frontmostApplication;
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
    std::unique_ptr<UpdateService> m_updateService;
    std::unique_ptr<DesktopSettings> m_desktopSettings;
    std::unique_ptr<SystemAppearance> m_appearance;
    std::unique_ptr<ShelfPanelController> m_shelfPanelController;
    std::unique_ptr<PasteHelperPanelController> m_pasteHelperPanelController;
    std::unique_ptr<AutoPasteController> m_autoPasteController;
    std::unique_ptr<OnboardingWindowController> m_onboardingWindowController;
    std::unique_ptr<MemoryPressureSource> m_memoryPressure;
    std::unique_ptr<TrayAppearance> m_trayAppearance;
    // Before the state, so that they outlive the link-preview searches it starts.
    std::unique_ptr<HttpClient> m_httpClient;
    std::unique_ptr<LinkSnapshotRenderer> m_snapshotRenderer;
    std::unique_ptr<MapTileSource> m_mapTiles;
    std::unique_ptr<AppState> m_appState;
    // Handed to the state and again to the settings window, which runs on the
    // same clock and answers its AI test with the same model.
    Clock& m_clock = Clock::system();
    std::shared_ptr<LanguageModel> m_languageModel;
    std::shared_ptr<ShellExtension> m_shellExtension;
    std::unique_ptr<MenuBarView> m_menuBar;
    std::shared_ptr<Keychain> m_keychain;
    std::shared_ptr<DesktopEntryCatalog> m_desktopEntries;
    std::unique_ptr<SettingsWindowActivation> m_settingsActivation;
    // What the settings window asks of the application.
    std::unique_ptr<AppSettingsHost> m_settingsHost;
    std::unique_ptr<WidgetSettingsDialogs> m_settingsDialogs;
    std::unique_ptr<WidgetSettingsDialogs> m_onboardingDialogs;
    // Made for each opening; it deletes itself when it closes.
    QPointer<SettingsWindow> m_settingsWindow;
    // Where a second start hands over a shortcut's command.
    QObject* m_instanceChannel = nullptr;
};

} // namespace vorlen
