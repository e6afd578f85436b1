#include "app/VorlenApp.h"

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "ai/IntelligenceRunner.h"
#include "app/AppSettingsHost.h"
#include "app/AppState.h"
#include "app/MenuBarView.h"
#include "app/ShelfTestAnswers.h"
#include "app/ShelfTimedJobs.h"
#include "app/TestControl.h"
#include "app/UndoHistory.h"
#include "app/UpdateService.h"
#include "app/WindowTestAnswers.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipDragModifier.h"
#include "cards/CardInputs.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "onboarding/OnboardingAccessibility.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "panels/AutoPasteController.h"
#include "panels/PasteHelperAccessible.h"
#include "panels/PasteHelperPanelController.h"
#include "panels/ShelfPanelController.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/ModelContext.h"
#include "previews/HttpClient.h"
#include "previews/LinkSnapshotRenderer.h"
#include "previews/MapTileSource.h"
#include "settings/SettingsAccessibility.h"
#include "settings/SettingsController.h"
#include "settings/SettingsDialogs.h"
#include "settings/SettingsWindow.h"
#include "settings/SyncSwitch.h"
#include "shelf/accessibility/ShelfAccessibility.h"
#include "shelf/ShelfController.h"
#include "store/ClipStore.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "ui/FocusRing.h"
#include "ui/FrameTimer.h"
#include "ui/SettingsWindowActivation.h"
#include "ui/SystemAppearance.h"
#include "ui/WindowShape.h"
#include "VorlenBuildInfo.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLockFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <csignal>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vorlen {

namespace {

// Seconds after start-up before the payload files are looked over.
constexpr double payloadCheckDelay = 3.0;

// Where the update settings live in the defaults store.
const QString updateFeedURLKey = QStringLiteral("updateFeedURL");
const QString updateAutomaticallyChecksKey = QStringLiteral("updateAutomaticallyChecks");
const QString updateLastCheckDateKey = QStringLiteral("updateLastCheckDate");

// A check the user asked for reports every outcome; a background check only a
// newer release. The dialog does not block the menu or capture.
void presentUpdateOutcome(const UpdateCheckOutcome& outcome)
{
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
    box->show();
    box->raise();
    box->activateWindow();
}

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
    WindowShape::setCompositorProbe({});
    FrameTimer::shared().setReducesMotion({});
    // Windows and the menu go before the state they show.
    m_menuBar.reset();
    delete m_settingsWindow.data();
    if (m_onboardingWindowController)
        delete m_onboardingWindowController->window();
    if (m_shelfPanelController)
        m_shelfPanelController->releaseRootView();
    if (m_pasteHelperPanelController)
        m_pasteHelperPanelController->releaseRootView();
}

Expected<std::unique_ptr<VorlenApp>> VorlenApp::start(std::function<Expected<DesktopServices>()> makeDesktopServices)
{
    std::unique_ptr<VorlenApp> app(new VorlenApp);
    VORLEN_TRY(app->build(makeDesktopServices));
    return app;
}

Expected<void> VorlenApp::build(const std::function<Expected<DesktopServices>()>& makeDesktopServices)
{
    // Before any window exists: an interface a screen reader's bridge asks
    // for while a window is built is kept, and would be the stock one.
    installAccessibility();

    // One program per home: two would capture every copy twice and write the
    // same database and payload folder behind each other's back.
    const QString configDirectory = AppPaths::configDirectory();
    QDir().mkpath(configDirectory);
    m_instanceLock = std::make_unique<QLockFile>(QDir(configDirectory).filePath(QStringLiteral("instance.lock")));
    m_instanceLock->setStaleLockTime(0);
    if (!m_instanceLock->tryLock(0))
        return startError(QStringLiteral("alreadyRunning"), QStringLiteral("Vorlen is already running for this user (%1).").arg(configDirectory));

    // Before anything opens the database or the vault: they may have to move in first.
    if (auto prepared = AppPaths::prepareApplicationSupport(); !prepared)
        return startError(QStringLiteral("dataFolderUnavailable"), prepared.error().message);
    // Files of drags that the last run did not see end; this run alone uses the folder.
    ClipDragModifier::removeLeftoverDragFiles();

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
    m_shortcuts = std::move(desktop.shortcuts);
    m_preferences = std::make_unique<UserPreferences>(*m_defaults, std::move(desktop.loginItem));

    // The sync folder's keys are read from the keychain at every pass, so an
    // imported key takes effect without a restart.
    std::shared_ptr<Keychain> keychain = desktop.keychain;
    m_keychain = keychain;
    auto vault = PayloadVault::create(std::move(desktop.keychain));
    if (!vault)
        return startError(QStringLiteral("vaultUnavailable"),
            QStringLiteral("Vorlen cannot open its encrypted clip storage: %1\n\nVorlen keeps the key of your clips in the "
                           "desktop's Secret Service (GNOME Keyring or KWallet). Make sure one is running and unlocked, "
                           "then start Vorlen again.")
                .arg(vault.error().message));
    m_vault = *vault;

    m_desktopSettings = std::move(desktop.desktopSettings);
    m_memoryPressure = std::move(desktop.memoryPressure);
    m_trayAppearance = std::move(desktop.trayAppearance);
    m_appearance = std::make_unique<SystemAppearance>(*m_desktopSettings);

    // Popovers and lists cut themselves to shape when no compositor runs.
    WindowShape::setCompositorProbe([windows = m_activeWindows.get()] { return windows->hasCompositor(); });
    // Every view's motions land at once when the desktop asks for less motion.
    FrameTimer::shared().setReducesMotion([appearance = m_appearance.get()] { return appearance->reduceMotion(); });
    m_shelfPanelController = std::make_unique<ShelfPanelController>(*m_activeWindows, *m_pointerMonitor, *m_appearance);
    m_pasteHelperPanelController = std::make_unique<PasteHelperPanelController>(*m_activeWindows, *m_pointerMonitor,
        *m_panelKeys);
    m_autoPasteController = std::make_unique<AutoPasteController>(*m_activeWindows, *m_keyInjector);
    m_autoPasteController->setSelections(m_pasteboard.get(), m_primarySelection.get());
    m_onboardingWindowController = std::make_unique<OnboardingWindowController>(*m_shortcuts, *m_keyInjector, *m_appearance);

    UpdateConfiguration updates;
    updates.feedURL = QUrl(m_defaults->string(updateFeedURLKey).value_or(QString()).trimmed());
    updates.currentVersion = QString::fromLatin1(vorlenVersion);
    updates.automaticallyChecksForUpdates = m_defaults->boolean(updateAutomaticallyChecksKey).value_or(true);
    updates.lastUpdateCheckDate = m_defaults->date(updateLastCheckDateKey);
    DefaultsStore* defaults = m_defaults.get();
    updates.storeLastUpdateCheckDate = [defaults](Date date) { defaults->setDate(updateLastCheckDateKey, date); };
    m_updateService = std::make_unique<UpdateService>(std::move(updates));
    m_updateService->setPresenter(presentUpdateOutcome);

    if (!TestControl::isRequested()) {
        m_httpClient = std::make_unique<HttpClient>();
        m_snapshotRenderer = std::make_unique<LinkSnapshotRenderer>();
    }
    // Without the network (whole-program tests) maps draw from the tile cache alone.
    m_mapTiles = std::make_unique<MapTileSource>(m_httpClient.get(), *m_defaults, m_vault);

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
        .cloudSyncFactory = ICloudDriveSyncCoordinator::factory(Clock::system(),
            keychainDriveKeys(std::move(keychain), PayloadKeys::defaultService()), m_vault),
        .desktopID = desktop.desktopID,
        .appearance = *m_appearance,
        .memoryPressure = m_memoryPressure.get(),
        .httpClient = m_httpClient.get(),
        .snapshotRenderer = m_snapshotRenderer.get(),
        .mapTiles = m_mapTiles.get(),
        .languageModel = std::move(desktop.languageModel),
        .textRecognizer = std::move(desktop.textRecognizer),
    });

    subscribe();
    AppState& state = *m_appState;
    state.applyAppearance();
    if (!state.shortcutsRegistered())
        state.registerShortcuts();
    if (m_preferences->hasCompletedOnboarding()) {
        state.monitor().start();
        state.shelfJobs().scheduleShelfPreload();
    }
    // Once the clips are up, their files are looked over on a worker thread.
    QPointer<AppState> checking(&state);
    Clock& clock = state.services().clock;
    clock.schedule(payloadCheckDelay, [checking] {
        if (checking)
            checking->store().checkPayloadFiles(checking->undoHistory().payloadFileNames());
    }).detach();

    m_settingsActivation = std::make_unique<SettingsWindowActivation>(state.services().clock);
    m_settingsHost = std::make_unique<AppSettingsHost>(state, *m_shelfPanelController, *m_onboardingWindowController,
        *m_settingsActivation);
    m_settingsDialogs = std::make_unique<WidgetSettingsDialogs>();
    // The first-run window's sync switch asks what the settings window asks,
    // over the first-run window.
    m_onboardingDialogs = std::make_unique<WidgetSettingsDialogs>();
    state.setSyncSwitch([this, &state](bool enabled) {
        m_onboardingDialogs->setParent(m_onboardingWindowController->window());
        SyncSwitch(*m_preferences, state.store(), *m_onboardingDialogs).setEnabled(enabled);
    });
    m_menuBar = MenuBarView::forAppState(state, [this] { openSettings(); }, m_trayAppearance.get());
    state.setOpenSettingsWindow([this] { openSettings(); });

    if (!m_preferences->hasCompletedOnboarding()) {
        QPointer<AppState> weak(&state);
        OnboardingWindowControlling* onboarding = m_onboardingWindowController.get();
        clock.schedule(0.3, [weak, onboarding] {
            if (!weak)
                return;
            weak->hideShelf();
            onboarding->show(*weak);
        }).detach();
    }

    m_testControl = TestControl::startIfRequested(
        [this](const QString& command, const QString& argument) { return handleTestCommand(command, argument); }, this);
    return {};
}

void VorlenApp::subscribe()
{
    AppState& state = *m_appState;
    // Each subscription is tied to the state: gone with it, never called after.
    connect(m_preferences.get(), &UserPreferences::changed, &state, [&state](const QString& key) { state.handlePreferencesChange(key); });
    if (ICloudDriveSyncCoordinating* coordinator = state.store().cloudSync()) {
        QPointer<AppState> weak(&state);
        coordinator->setDefersPeriodicSync([weak] { return weak ? weak->shelfJobs().isShelfScrollActive() : false; });
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, &state, [&state](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive)
            state.shelfJobs().handleAppActivation();
    });
    // The map tiles looked at tell where the history's places were.
    MapTileSource* tiles = m_mapTiles.get();
    connect(&state.store(), &ClipStore::historyCleared, &state, [tiles] { tiles->removeAllTiles(); });
}

SettingsServices VorlenApp::settingsServices()
{
    AppState& state = *m_appState;
    return SettingsServices {
        .preferences = *m_preferences,
        .store = state.store(),
        .monitor = state.monitor(),
        .vault = *m_vault,
        .shortcuts = *m_shortcuts,
        .keyInjector = *m_keyInjector,
        .desktopEntries = *m_desktopEntries,
        .clock = state.services().clock,
        .appearance = *m_appearance,
        .dialogs = *m_settingsDialogs,
        .host = *m_settingsHost,
        .keychain = m_keychain,
        .keyService = PayloadKeys::defaultService(),
        .languageModel = state.services().languageModel,
        .version = QStringLiteral(VORLEN_VERSION_TEXT),
        .build = QStringLiteral(VORLEN_BUILD_TEXT),
    };
}

void VorlenApp::openSettings()
{
    m_appState->hideShelf();
    m_settingsActivation->bringSettingsWindowToFront();
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(settingsServices());
        m_settingsDialogs->setParent(m_settingsWindow);
    }
    m_settingsWindow->show();
    m_settingsActivation->bringSettingsWindowToFront();
}

void VorlenApp::flushBeforeQuit()
{
    // A change made within the debounce delay of quitting is still only in memory.
    if (m_appState)
        m_appState->store().savePendingChanges();
    if (m_defaults && !m_defaults->flush())
        qCWarning(lcApp) << "The preferences could not be written before quitting";
}

QString VorlenApp::handleTestCommand(const QString& command, const QString& argument)
{
    AppState& state = *m_appState;
    const auto boolean = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    if (std::optional<QString> answer = answerShelfTestCommand(state, *m_shelfPanelController, command, argument))
        return *answer;
    if (std::optional<QString> answer = answerWindowTestCommand(command, argument))
        return *answer;
    if (command == u"menu-titles") {
        QStringList titles;
        for (QAction* action : m_menuBar->items())
            titles.append(action->text());
        return titles.join(u'|');
    }
    if (command == u"menu-first-title") {
        const QList<QAction*> items = m_menuBar->items();
        return items.isEmpty() ? QString() : items.first()->text();
    }
    if (command == u"menu-enabled") {
        QAction* action = m_menuBar->item(argument);
        return action ? boolean(action->isEnabled()) : QStringLiteral("no such item");
    }
    if (command == u"trigger") {
        QAction* action = m_menuBar->item(argument);
        if (!action)
            return QStringLiteral("no such item");
        action->trigger();
        return QStringLiteral("ok");
    }
    if (command == u"tray-icon")
        return m_menuBar->trayImageName();
    if (command == u"clip-count")
        return QString::number(state.store().clips().size());
    if (command == u"clip-texts") {
        QStringList texts;
        const ClipItemList clips = state.store().clips();
        for (const ClipItemPtr& clip : clips)
            texts.append(state.store().plainText(*clip));
        return texts.join(u'|');
    }
    if (command == u"status")
        return state.monitor().lastCaptureMessage();
    if (command == u"sync-phase") {
        const ICloudSyncPhase& phase = state.store().iCloudSyncPhase();
        static const char* const names[] = { "unavailable", "failed", "off", "waitingForRestart", "waitingForSystem", "syncing", "synced" };
        const QString name = QString::fromLatin1(names[int(phase.kind)]);
        return phase.message.isEmpty() ? name : name + u' ' + phase.message;
    }
    if (command == u"clip-titles") {
        QStringList titles;
        const ClipItemList clips = state.store().clips();
        for (const ClipItemPtr& clip : clips)
            titles.append(clip->displayTitle());
        return titles.join(u'|');
    }
    if (command == u"rename") {
        // "rename <text>|<title>": gives the clip whose text is <text> a title.
        const QString text = argument.section(u'|', 0, 0);
        const ClipItemList clips = state.store().clips();
        for (const ClipItemPtr& clip : clips) {
            if (state.store().plainText(*clip) == text) {
                state.shelfHost().renameClip(clip, argument.section(u'|', 1));
                return QStringLiteral("ok");
            }
        }
        return QStringLiteral("no such clip");
    }
    // The first pass over the clipboard of this run is over (it reads what was copied before the start).
    if (command == u"capture-settled")
        return boolean(state.monitor().isStarted() && state.monitor().hasAttemptedClipboardCapture());
    // As Settings' Clear History does once the user confirmed it.
    if (command == u"clear-history") {
        state.monitor().suppressCurrentPasteboard();
        state.store().clearHistory();
        return QStringLiteral("ok");
    }
    if (command == u"delete") {
        const ClipItemList clips = state.store().clips();
        for (const ClipItemPtr& clip : clips) {
            if (state.store().plainText(*clip) == argument) {
                state.shelfHost().deleteClip(clip);
                return QStringLiteral("ok");
            }
        }
        return QStringLiteral("no such clip");
    }
    if (command == u"database-path")
        return ClipStore::mainDatabasePath();
    if (command == u"payload-folder")
        return m_vault->payloadsDirectory();
    if (command == u"payload-pack")
        return m_vault->packPath();
    if (command == u"stored-payload-files") {
        QStringList names;
        for (const PayloadVault::StoredFile& file : m_vault->storedFiles())
            names.append(file.fileName);
        return names.join(u'|');
    }
    if (command == u"named-payload-files") {
        QStringList names;
        const ClipItemList clips = state.store().clips();
        for (const ClipItemPtr& clip : clips) {
            for (const ClipRepresentation& representation : clip->representations())
                names.append(representation.payload.fileName);
        }
        return names.join(u'|');
    }
    if (command == u"crash-at") {
        // The crash tests end the program the hard way at one chosen moment.
        const QByteArray wanted = argument.toUtf8();
        state.store().setCrashPointHook([wanted](const char* point) {
            if (wanted == point)
                ::kill(::getpid(), SIGKILL);
        });
        return QStringLiteral("ok");
    }
    if (command == u"complete-onboarding") {
        state.completeOnboarding();
        return QStringLiteral("ok");
    }
    if (command == u"onboarding-visible") {
        QWidget* window = m_onboardingWindowController->window();
        return boolean(window && window->isVisible());
    }
    // "<step index> <x>,<y> <width>x<height>" of the open first-run window, or "none".
    if (command == u"onboarding-window") {
        QWidget* window = m_onboardingWindowController->window();
        OnboardingFlowController* flow = m_onboardingWindowController->flow();
        if (!window || !flow)
            return QStringLiteral("none");
        const QRect geometry = window->geometry();
        return QStringLiteral("%1 %2,%3 %4x%5")
            .arg(flow->stepIndex())
            .arg(geometry.x())
            .arg(geometry.y())
            .arg(geometry.width())
            .arg(geometry.height());
    }
    // Where the first-run window would be centred now: "<x>,<y>".
    if (command == u"onboarding-target") {
        // An open window keeps the size it was fitted to.
        const QWidget* open = m_onboardingWindowController->window();
        const QRect frame = OnboardingWindowController::fittedFrame(OnboardingWindowController::currentTargetScreen(),
            open ? open->size() : QSize(OnboardingWindowController::windowWidth, OnboardingWindowController::windowHeight));
        return QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y());
    }
    if (command == u"onboarding-version")
        return QString::number(m_defaults->integer(QStringLiteral("onboardingVersion")).value_or(0));
    if (command == u"shelf-visible")
        return boolean(state.isShelfVisible());
    // The settings window: whether it is open, and the title of its selected pane.
    if (command == u"settings-visible")
        return boolean(m_settingsWindow && m_settingsWindow->isVisible());
    if (command == u"settings-pane")
        return m_settingsWindow ? settingsPaneInfo(m_settingsWindow->controller().selectedPane()).title : QString();
    // The result line of the Folder Sync page.
    if (command == u"settings-sync-message")
        return m_settingsWindow ? m_settingsWindow->controller().sync().syncCleanupMessage().value_or(QString()) : QString();
    // What the card of the clip at an index (newest first) shows in its footer.
    if (command == u"card-footer") {
        const ClipItemList clips = state.store().clips();
        const qsizetype index = argument.toLongLong();
        if (index < 0 || index >= clips.size())
            return QStringLiteral("no such clip");
        const CardInputs inputs = state.shelf().cards().cardInputs(clips.at(index));
        return ClipCardTexts(*inputs.clip, *inputs.presentation, inputs.categories).footerMetrics();
    }
    // "ai <action> <index>": runs an AI action on the clip at an index, as its card's menu does.
    if (command == u"ai") {
        const std::optional<IntelligenceAction> action = intelligenceActionFromRaw(argument.section(u' ', 0, 0));
        const ClipItemList clips = state.store().clips();
        const qsizetype index = argument.section(u' ', 1, 1).toLongLong();
        if (!action || index < 0 || index >= clips.size())
            return QStringLiteral("no such action or clip");
        state.intelligence().performIntelligenceAction(*action, clips.at(index));
        return QStringLiteral("ok");
    }
    // The AI outcome the cards show: "<title>|<text>|<index of its clip>", or "none".
    if (command == u"ai-result") {
        const std::optional<IntelligenceResult>& result = state.intelligence().intelligenceResult();
        if (!result)
            return QStringLiteral("none");
        const ClipItemList clips = state.store().clips();
        qsizetype index = -1;
        for (qsizetype i = 0; i < clips.size(); ++i)
            if (clips.at(i)->id() == result->sourceClipID)
                index = i;
        return result->title + u'|' + result->text + u'|' + QString::number(index);
    }
    // "seed-texts <n>": fills the history with n short texts in one save, the
    // way the store keeps copies, so that whole-program benchmarks start over a
    // large home without making every copy through the clipboard.
    if (command == u"seed-texts") {
        const int count = argument.toInt();
        const Date start = state.services().clock.now();
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = QStringLiteral("copied text number %1, long enough to look like a real note").arg(i).toUtf8();
            auto payload = m_vault->storePayload(bytes, QStringLiteral("txt"));
            if (!payload)
                return QStringLiteral("failed: ") + payload.error().message;
            ParsedClip parsed;
            parsed.kind = ClipKind::text;
            parsed.previewTitle = QString::fromUtf8(bytes);
            parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
            parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
                ClipRepresentationRole::plainText, *payload, std::nullopt });
            parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
            parsed.payloadByteCount = bytes.size();
            std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::history(), start.addingSeconds(i - count));
            // As a capture keeps it, so that no start has to learn it from the files.
            if (auto text = textFingerprintComponent(ClipRepresentationRole::plainText, bytes))
                clip->setPlainTextKey(m_vault->textKeyDigest(*text));
            state.store().context().insert(clip);
        }
        if (auto saved = state.store().context().save(); !saved)
            return QStringLiteral("failed: ") + saved.error().message;
        return QStringLiteral("ok");
    }
    // Bytes the allocator has handed out and not taken back: what a soak
    // samples beside the resident memory, which also counts freed pages the
    // allocator keeps.
    if (command == u"heap-in-use") {
#ifdef __GLIBC__
        const struct mallinfo2 info = mallinfo2();
        return QString::number(info.uordblks + info.hblkhd);
#else
        return QStringLiteral("unknown");
#endif
    }
    if (command == u"quit") {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QStringLiteral("ok");
    }
    return QStringLiteral("unknown command");
}

} // namespace vorlen
