/*
 * Builds the running program out of its parts and takes them down again. start makes an empty
 * object and has build claim the home directory, take over the desktop services, open the vault
 * and make the controllers and the application state; build ends in startRunning, where capture,
 * delayed jobs, the menu and the first-run window begin. The parts hold one another by reference
 * or raw pointer, so each must exist before the parts that use it and outlast them. Work put off
 * on the clock tests a QPointer first, since its target may be gone by then.
 */
#include "app/VorlenApp.h"

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "ai/IntelligenceRunner.h"
#include "app/AppSettingsHost.h"
#include "app/AppState.h"
#include "app/InstanceChannel.h"
#include "app/MenuBarView.h"
#include "app/PasteHelper.h"
#include "app/ShelfTimedJobs.h"
#include "app/UndoHistory.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipDragModifier.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "model/UserPreferences.h"
#include "onboarding/OnboardingAccessibility.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "panels/AutoPasteController.h"
#include "panels/PasteHelperAccessible.h"
#include "panels/PasteHelperPanelController.h"
#include "panels/ShelfPanelController.h"
#include "platform/AppPaths.h"
#include "platform/PanelKeys.h"
#include "platform/Log.h"
#include "previews/HttpClient.h"
#include "previews/LinkSnapshotRenderer.h"
#include "previews/LinkSnapshotRenderer.h"
#include "previews/MapTileSource.h"
#include "previews/MapTileSource.h"
#include "settings/SettingsAccessibility.h"
#include "settings/SettingsController.h"
#include "settings/SettingsDialogs.h"
#include "settings/SettingsWindow.h"
#include "settings/SyncSwitch.h"
#include "shelf/ShelfAccessibility.h"
#include "shelf/ShelfController.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "store/PublishedClips.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SystemAppearance.h"
#include "ui/look/SystemFont.h"
#include "ui/look/WindowShape.h"
#include "ui/look/WindowShape.h"
#include "ui/motion/FrameTimer.h"
#include "ui/motion/FrameTimer.h"
#include "ui/windows/DialogTitle.h"
#include "ui/windows/SettingsWindowActivation.h"
#include "ui/windows/SettingsWindowActivation.h"
#include "VorlenBuildInfo.h"
#include "VorlenBuildInfo.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace vorlen {

namespace {

// Seconds after start-up before the payload files are looked over.
constexpr double payloadCheckDelay = 3.0;
// The delays all count from startRunning, not from one another: capture warms up at 0.4 seconds,
// the panels are prepared at 1.0 and the payload files are checked at 3.0.
constexpr double captureWarmUpDelay = 0.4;
// After the capture's warm-up and the shelf's preload have begun, well
// before a user's first shortcut is likely.
constexpr double panelPreparationDelay = 1.0;

// Where the update settings live in the defaults store.
const QString updateFeedURLKey = QStringLiteral("updateFeedURL");
const QString updateAutomaticallyChecksKey = QStringLiteral("updateAutomaticallyChecks");
const QString updateLastCheckDateKey = QStringLiteral("updateLastCheckDate");

// A check the user asked for reports every outcome; a background check only a
// newer release. The dialog does not block the menu or capture.
void presentUpdateOutcome(const UpdateCheckOutcome& outcome)
{
    // Has no parent and no owner here: it deletes itself when closed. It is opened with show()
    // rather than exec(), so this function returns while the dialog is still up.
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Vorlen"));
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QObject::tr("You’re up to date!"));
        box->setInformativeText(QObject::tr("Vorlen %1 is the newest version available.").arg(outcome.currentVersion));
        break;
    case UpdateCheckOutcome::Kind::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        box->setText(QObject::tr("A new version of Vorlen is available!"));
        box->setInformativeText(QObject::tr("Vorlen %1 is now available — you have %2.").arg(outcome.latestVersion, outcome.currentVersion));
        QPushButton* open = box->addButton(QObject::tr("Open Release Page"), QMessageBox::AcceptRole);
        box->addButton(QObject::tr("Later"), QMessageBox::RejectRole);
        // Copied because the button is clicked long after this function has returned, when the
        // outcome it was given may no longer exist.
        const QUrl page = outcome.releasePage;
        QObject::connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
        break;
    }
    case UpdateCheckOutcome::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QObject::tr("Update Error!"));
        box->setInformativeText(outcome.errorMessage);
        break;
    }
    fitDialogToTitle(*box);
    box->show();
    box->raise();
    box->activateWindow();
}

// Puts the failures found by claimHome and build themselves under one error domain; the code, such
// as alreadyRunning or vaultUnavailable, tells them apart.
std::unexpected<Error> startError(const QString& code, const QString& message)
{
    return makeError(QStringLiteral("VorlenStartError"), code, message);
}

} // namespace

VorlenApp::VorlenApp() = default;

void VorlenApp::installAccessibility()
{
    installShelfAccessibility();
    installPasteHelperAccessibility();
    installOnboardingAccessibility();
    installSettingsAccessibility();
    FocusRing::install();
}

VorlenApp::~VorlenApp()
{
    // These two hooks are shared by the whole process and hold raw pointers to m_activeWindows and
    // m_appearance. They are emptied first, so that nothing drawn during the teardown or after it
    // calls into a destroyed object.
    WindowShape::setCompositorProbe({});
    FrameTimer::shared().setReducesMotion({});
    // Windows and the menu go before the state they show.
    m_menuBar.reset();
    delete m_settingsWindow.data();
    if (m_onboardingWindowController)
        delete m_onboardingWindowController->window();
    // The controllers are null when build stopped early, for example because another program holds
    // the lock, and start then destroys the half-built object through this destructor.
    if (m_shelfPanelController)
        m_shelfPanelController->releaseRootView();
    if (m_pasteHelperPanelController)
        m_pasteHelperPanelController->releaseRootView();
}

// Work that can fail is kept out of the constructor and done in build, so a caller gets either a
// fully started program or the error. The services come as a function, not as a finished bundle,
// so that build can claim the home before any of them is made.
Expected<std::unique_ptr<VorlenApp>> VorlenApp::start(std::function<Expected<DesktopServices>()> makeDesktopServices,
    VorlenStartOptions options)
{
    std::unique_ptr<VorlenApp> app(new VorlenApp);
    VORLEN_TRY(app->build(makeDesktopServices, options));
    return app;
}

Expected<void> VorlenApp::build(const std::function<Expected<DesktopServices>()>& makeDesktopServices,
    const VorlenStartOptions& options)
{
    // Before any window exists: an interface a screen reader's bridge asks
    // for while a window is built is kept, and would be the stock one.
    installAccessibility();

    // Comes before the desktop services and the vault, so a second program for the same home stops
    // here without having made or opened them.
    VORLEN_TRY(claimHome());

    // The services are moved into members before anything is built on them: the preferences, for
    // one, are given a reference to the store in m_defaults, not to the one in this local bundle.
    DesktopServices desktop = VORLEN_TRY(makeDesktopServices());
    m_defaults = std::move(desktop.defaults);
    m_pasteboard = std::move(desktop.pasteboard);
    m_primarySelection = std::move(desktop.primarySelection);
    m_activeWindows = std::move(desktop.activeWindows);
    m_pointerMonitor = std::move(desktop.pointerMonitor);
    m_panelKeys = std::move(desktop.panelKeys);
    m_frontmostApplication = std::move(desktop.frontmostApplication);
    m_keyInjector = std::move(desktop.keyInjector);
    m_desktopEntries = std::move(desktop.desktopEntries);
    m_shellExtension = desktop.shellExtension;
    m_shortcuts = std::move(desktop.shortcuts);
    m_preferences = std::make_unique<UserPreferences>(*m_defaults, std::move(desktop.loginItem));

    // The sync folder's keys are read from the keychain at every pass, so an
    // imported key takes effect without a restart.
    std::shared_ptr<Keychain> keychain = desktop.keychain;
    // The keychain has three takers: this member for the settings window, the vault, and the sync
    // factory further down. Both copies must be made before the next statement moves
    // desktop.keychain away.
    m_keychain = keychain;
    auto vault = PayloadVault::create(std::move(desktop.keychain));
    if (!vault)
        return startError(QStringLiteral("vaultUnavailable"),
            QStringLiteral("Vorlen cannot open its encrypted clip storage: %1\n\nVorlen keeps the key of your clips in the "
                           "desktop's Secret Service (GNOME Keyring or KWallet). Make sure one is running and unlocked, "
                           "then start Vorlen again.")
                .arg(PayloadVaultError::describe(vault.error())));
    m_vault = *vault;

    // The appearance refers to these settings, and the hook for reduced motion below refers to the
    // appearance, so they are made in that order.
    m_desktopSettings = std::move(desktop.desktopSettings);
    m_memoryPressure = std::move(desktop.memoryPressure);
    m_trayAppearance = std::move(desktop.trayAppearance);
    m_appearance = std::make_unique<SystemAppearance>(*m_desktopSettings);

    // Popovers and lists cut themselves to shape when no compositor runs.
    WindowShape::setCompositorProbe([windows = m_activeWindows.get()] { return windows->hasCompositor(); });
    // Every view's motions land at once when the desktop asks for less motion.
    FrameTimer::shared().setReducesMotion([appearance = m_appearance.get()] { return appearance->reduceMotion(); });
    m_floatingPanels = std::move(desktop.floatingPanels);
    m_shelfPanelController = std::make_unique<ShelfPanelController>(*m_activeWindows, *m_pointerMonitor, *m_appearance,
        *m_floatingPanels);
    m_pasteHelperPanelController
        = std::make_unique<PasteHelperPanelController>(*m_activeWindows, *m_pointerMonitor, *m_floatingPanels);
    m_autoPasteController = std::make_unique<AutoPasteController>(*m_activeWindows, *m_keyInjector);
    m_autoPasteController->setSelections(m_pasteboard.get(), m_primarySelection.get());
    m_onboardingWindowController = std::make_unique<OnboardingWindowController>(*m_shortcuts, *m_keyInjector, *m_appearance);
    m_onboardingWindowController->setDesktopLimitations(desktop.limitations);
    m_onboardingWindowController->setShellExtension(m_shellExtension.get());

    // Must come before the application state, which takes the update service by reference.
    makeUpdateService();

    // Without the network both pointers stay null and are handed on as null to the state, and the
    // client also to the map tiles. The option does not reach the update service, which is made
    // either way.
    if (options.usesNetwork) {
        m_httpClient = std::make_unique<HttpClient>();
        m_snapshotRenderer = std::make_unique<LinkSnapshotRenderer>();
    }
    // Without the network maps draw from the tile cache alone.
    m_mapTiles = std::make_unique<MapTileSource>(m_httpClient.get(), *m_defaults, m_vault);

    m_languageModel = std::move(desktop.languageModel);
    // The state gets references and raw pointers to members of this object, so those members have
    // to outlive it. The language model is copied because settingsServices hands it out again,
    // while the local keychain pointer and the text recognizer are moved, this being their last
    // use.
    m_appState = std::make_unique<AppState>(AppStateServices {
        .preferences = *m_preferences,
        .vault = m_vault,
        .shelfPanelController = *m_shelfPanelController,
        .pasteHelperPanelController = *m_pasteHelperPanelController,
        .autoPasteController = *m_autoPasteController,
        .onboardingWindowController = *m_onboardingWindowController,
        .updateService = *m_updateService,
        .pasteboard = *m_pasteboard,
        .activeWindows = *m_activeWindows,
        .frontmostApplication = *m_frontmostApplication,
        .shortcuts = *m_shortcuts,
        .clock = m_clock,
        .cloudSyncFactory = ICloudDriveSyncCoordinator::factory(Clock::system(),
            keychainDriveKeys(std::move(keychain), PayloadKeys::defaultService()), m_vault),
        .desktopID = desktop.desktopID,
        .appearance = *m_appearance,
        .memoryPressure = m_memoryPressure.get(),
        .httpClient = m_httpClient.get(),
        .snapshotRenderer = m_snapshotRenderer.get(),
        .mapTiles = m_mapTiles.get(),
        .languageModel = m_languageModel,
        .textRecognizer = std::move(desktop.textRecognizer),
    });

    startRunning(options);
    return {};
}

// One program per home: two would capture every copy twice and write the
// same database and payload folder behind each other's back.
Expected<void> VorlenApp::claimHome()
{
    const QString configDirectory = AppPaths::configDirectory();
    // The lock file lies in this directory, so on a first run the directory has to be made before
    // the lock can be taken.
    QDir().mkpath(configDirectory);
    m_instanceLock = std::make_unique<QLockFile>(QDir(configDirectory).filePath(QStringLiteral("instance.lock")));
    // The lock is held for the whole run, so its age must not count against it. With Qt's default
    // of 30 seconds, a second start could take the file for a leftover and seize it from a program
    // still running.
    m_instanceLock->setStaleLockTime(0);
    // A timeout of 0 gives the answer at once instead of waiting for the other program to quit.
    if (!m_instanceLock->tryLock(0))
        return startError(QStringLiteral("alreadyRunning"), QStringLiteral("Vorlen is already running for this user (%1).").arg(configDirectory));

    // Before anything opens the database or the vault: they may have to move in first.
    if (auto prepared = AppPaths::prepareApplicationSupport(); !prepared)
        return startError(QStringLiteral("dataFolderUnavailable"), prepared.error().message);
    // Files of drags that the last run did not see end; this run alone uses the folder.
    ClipDragModifier::removeLeftoverDragFiles();
    return {};
}

void VorlenApp::makeUpdateService()
{
    UpdateConfiguration updates;
    // A missing or blank entry gives an empty address, and with that the service offers no check
    // at all. Automatic checks, by contrast, count as on when nothing is stored.
    updates.feedURL = QUrl(m_defaults->string(updateFeedURLKey).value_or(QString()).trimmed());
    updates.currentVersion = QString::fromLatin1(vorlenVersion);
    updates.automaticallyChecksForUpdates = m_defaults->boolean(updateAutomaticallyChecksKey).value_or(true);
    updates.lastUpdateCheckDate = m_defaults->date(updateLastCheckDateKey);
    DefaultsStore* defaults = m_defaults.get();
    // The function keeps a raw pointer to the store, so the store must outlive the update service
    // that calls it after each successful check.
    updates.storeLastUpdateCheckDate = [defaults](Date date) { defaults->setDate(updateLastCheckDateKey, date); };
    // With automatic checks on, the constructor already starts the first one. The presenter
    // follows directly, and finishCheck looks for it only once the reply is in.
    m_updateService = std::make_unique<UpdateService>(std::move(updates));
    m_updateService->setPresenter(presentUpdateOutcome);
}

// The state's first work, the windows and menu over it, and the ways in from
// outside (the first-run window, a second start's shortcut).
void VorlenApp::startRunning(const VorlenStartOptions& options)
{
    // Comes first, so that a preference changed by any of the steps below already reaches the
    // state.
    subscribe();
    AppState& state = *m_appState;
    state.applyAppearance();
    if (!state.shortcutsRegistered())
        state.registerShortcuts();
    // Until the first-run steps are done this method starts neither capture nor the shelf's
    // preload; the first-run window further down is shown instead.
    if (m_preferences->hasCompletedOnboarding()) {
        state.monitor().start();
        state.shelfJobs().scheduleShelfPreload();
    }
    // Once the clips are up, their files are looked over on a worker thread.
    QPointer<AppState> checking(&state);
    // These raw pointers lead into the state's store. The delayed jobs below test the QPointer to
    // the state before using them, so after the state is gone they are left alone.
    ClipIngest* ingest = &state.store().ingest();
    ClipPayloadAccess* payloads = &state.store().payloadAccess();
    Clock& clock = m_clock;
    // After the first answer and the monitor's first look, well before a
    // user's first copy is likely.
    clock.schedule(captureWarmUpDelay, [checking, ingest] {
        if (checking)
            ingest->prepareForCaptures();
    }).detach();
    if (m_preferences->hasCompletedOnboarding()) {
        QPointer<VorlenApp> self(this);
        clock.schedule(panelPreparationDelay, [self] {
            if (self)
                self->preparePanels();
        }).detach();
    }
    // The names are collected when the job runs, not when it is scheduled, so clips deleted in the
    // first three seconds are counted among the steps that can be undone.
    clock.schedule(payloadCheckDelay, [checking, payloads] {
        if (checking)
            payloads->checkPayloadFiles(checking->undoHistory().payloadFileNames());
    }).detach();

    // Made before the settings host, which takes it by reference. Both must be in place before
    // openSettings can be called from the menu or the state.
    m_settingsActivation = std::make_unique<SettingsWindowActivation>(m_clock);
    m_settingsHost = std::make_unique<AppSettingsHost>(state, *m_shelfPanelController, *m_onboardingWindowController,
        *m_settingsActivation);
    m_settingsDialogs = std::make_unique<WidgetSettingsDialogs>();
    // The first-run window's sync switch asks what the settings window asks,
    // over the first-run window.
    m_onboardingDialogs = std::make_unique<WidgetSettingsDialogs>();
    state.setSyncSwitch([this, &state](bool enabled) {
        // The window is asked for at each use of the switch, so the questions appear over the
        // window there is at that moment. The SyncSwitch itself lives for this one statement only
        // and keeps no state between calls.
        m_onboardingDialogs->setParent(m_onboardingWindowController->window());
        ClipStore& store = state.store();
        SyncSwitch(*m_preferences, store.syncControls(), [&store](bool on) { store.setICloudSyncEnabled(on); },
            *m_onboardingDialogs)
            .setEnabled(enabled);
    });
    m_menuBar = MenuBarView::forAppState(state, MenuBarSources { *m_updateService, *m_shortcuts, *m_appearance, clock },
        [this] { openSettings(); }, m_trayAppearance.get());
    if (m_shellExtension)
        m_menuBar->setShellMenu(m_shellExtension.get());
    state.setOpenSettingsWindow([this](std::optional<QRect> shelfScreen) { openSettings(shelfScreen); });

    if (!m_preferences->hasCompletedOnboarding()) {
        QPointer<AppState> weak(&state);
        OnboardingWindowControlling* onboarding = m_onboardingWindowController.get();
        // The plain controller pointer is used only after the state has proved to be alive. The
        // shelf is hidden before the first-run window is shown.
        clock.schedule(0.3, [weak, onboarding] {
            if (!weak)
                return;
            weak->hideShelf();
            onboarding->show(*weak);
        }).detach();
    }

    // A compositor's key binding runs `vorlen --show-shelf`, which lands here.
    GlobalShortcuts* shortcuts = m_shortcuts.get();
    // Opened last, because a shortcut arriving here may at once ask for the shelf or another
    // window, and the state, menu and settings have to be ready for it.
    m_instanceChannel = InstanceChannel::listen([shortcuts](const QString& name) { return shortcuts->trigger(name); }, this);
    // The shortcut given at start takes the same path as one sent by a second start, so both
    // behave alike.
    if (!options.startupShortcut.isEmpty())
        shortcuts->trigger(options.startupShortcut);
}

// Does the slow first work of both panels ahead of use, in two stages: the keys and the font
// loading begin here, and the panels are built once the fonts are in. Called once from
// startRunning's timer, and only when the first-run steps were already done at start.
void VorlenApp::preparePanels()
{
    if (m_panelKeys)
        m_panelKeys->prepare();
    // The font database is read on a worker thread; the rest needs this one.
    auto* loading = new QFutureWatcher<void>(this);
    // Connected before the future is set, so a quick finish cannot be missed. With this object as
    // the context the function runs on its thread, where widgets may be touched, and not at all
    // once it is destroyed.
    connect(loading, &QFutureWatcherBase::finished, this, [this, loading] {
        loading->deleteLater();
        AppState& state = *m_appState;
        m_shelfPanelController->prepare(AppState::shelfHeight(m_preferences->shelfSize()));
        // By now the user may have opened a panel. The paste helper is filled in advance only
        // while neither is showing; it gets the first clips up to its limit, or all of them when
        // there are fewer.
        if (!state.isShelfVisible() && !m_pasteHelperPanelController->isVisible())
            m_pasteHelperPanelController->prepare(state.published().clips().mid(0, PasteHelper::clipLimit), state.pasteHelper());
    });
    loading->setFuture(QtConcurrent::run([] { SystemFont::loadDatabase(); }));
}

void VorlenApp::subscribe()
{
    AppState& state = *m_appState;
    // Each subscription is tied to the state: gone with it, never called after.
    connect(m_preferences.get(), &UserPreferences::changed, &state, [&state](const QString& key) { state.handlePreferencesChange(key); });
    const ClipSyncControls& sync = state.store().syncControls();
    // There may be no coordinator, and then there is nothing to hold back. Its function can be
    // called after the state is gone, so it asks through a QPointer and answers false, meaning no
    // delay.
    if (ICloudDriveSyncCoordinating* coordinator = sync.cloudSync()) {
        QPointer<AppState> weak(&state);
        coordinator->setDefersPeriodicSync([weak] { return weak ? weak->shelfJobs().isShelfScrollActive() : false; });
    }
    // Only the change to active matters here; the other application states are passed over.
    connect(qApp, &QGuiApplication::applicationStateChanged, &state, [&state](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive)
            state.shelfJobs().handleAppActivation();
    });
    // The map tiles looked at tell where the history's places were.
    MapTileSource* tiles = m_mapTiles.get();
    // The tile source is captured as a raw pointer. The connection ends with the state, so the
    // source has to live at least as long as the state does.
    connect(&state.published(), &PublishedClips::historyCleared, &state, [tiles] { tiles->removeAllTiles(); });
}

// Gathers what the settings window works with, mostly as references into this object. Call it only
// after startRunning has made m_settingsDialogs and m_settingsHost, as both are dereferenced here.
SettingsServices VorlenApp::settingsServices()
{
    AppState& state = *m_appState;
    return SettingsServices {
        .preferences = *m_preferences,
        .published = state.published(),
        .deletion = state.store().deletion(),
        .sync = state.store().syncControls(),
        .setStoreSyncEnabled = [&store = state.store()](bool on) { store.setICloudSyncEnabled(on); },
        .monitor = state.monitor(),
        .vault = *m_vault,
        .shortcuts = *m_shortcuts,
        .keyInjector = *m_keyInjector,
        .desktopEntries = *m_desktopEntries,
        .clock = m_clock,
        .appearance = *m_appearance,
        .dialogs = *m_settingsDialogs,
        .host = *m_settingsHost,
        .keychain = m_keychain,
        .keyService = PayloadKeys::defaultService(),
        .languageModel = m_languageModel,
        .shellExtension = m_shellExtension,
        .version = QStringLiteral(VORLEN_VERSION_TEXT),
        .build = QStringLiteral(VORLEN_BUILD_TEXT),
    };
}

void VorlenApp::openSettings(std::optional<QRect> nearScreen)
{
    m_appState->hideShelf();
    m_settingsActivation->bringSettingsWindowToFront();
    // The window is made on first use and shown again on later calls. Its dialogs get their parent
    // here, since before this there was no window to put them over.
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(settingsServices());
        m_settingsDialogs->setParent(m_settingsWindow);
    }
    // Placed before it is shown, so it does not appear elsewhere first and then jump. Without a
    // given screen its position is left alone.
    if (nearScreen)
        m_settingsWindow->placeOnScreen(*nearScreen);
    m_settingsWindow->show();
    m_settingsActivation->bringSettingsWindowToFront();
}

void VorlenApp::flushBeforeQuit()
{
    // A change made within the debounce delay of quitting is still only in memory.
    if (m_appState)
        m_appState->store().savePendingChanges();
    // A failed write is only logged: it does not keep the program from quitting.
    if (m_defaults && !m_defaults->flush())
        qCWarning(lcApp) << "The preferences could not be written before quitting";
}

// Lends out references to the parts, which stay owned by this object and are valid only while it
// lives. It needs a finished build, as nothing is tested for null. The settings window is given as
// a function because it may not have been opened yet; each call returns the present window or
// null.
VorlenParts VorlenApp::parts()
{
    ClipStore& store = m_appState->store();
    return VorlenParts {
        .state = *m_appState,
        .published = store,
        .ingest = store.ingest(),
        .payloads = store.payloadAccess(),
        .edits = store.edits(),
        .deletion = store.deletion(),
        .sync = store.syncControls(),
        .shelfPanel = *m_shelfPanelController,
        .menuBar = *m_menuBar,
        .vault = *m_vault,
        .defaults = *m_defaults,
        .onboarding = *m_onboardingWindowController,
        .clock = m_clock,
        .settingsWindow = [this] { return m_settingsWindow.data(); },
    };
}

} // namespace vorlen
