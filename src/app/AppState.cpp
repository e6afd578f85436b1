#include "app/AppState.h"

#include "ai/IntelligenceRunner.h"
#include "app/AutoPasteExplanation.h"
#include "app/CopiedBadge.h"
#include "app/PasteHelper.h"
#include "app/ShelfTimedJobs.h"
#include "app/UndoHistory.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "capture/ClipboardWriter.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteControlling.h"
#include "platform/ActiveWindowTracker.h"
#include "platform/MemoryPressureSource.h"
#include "previews/ThumbnailService.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfShowing.h"
#include "shelf/ShelfView.h"
#include "store/ClipStore.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/look/SystemColors.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace vorlen {

AppState::AppState(AppStateServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(std::make_unique<ClipStore>(*m_services.vault, m_services.preferences, false, m_services.clock,
          std::move(m_services.cloudSyncFactory), m_services.desktopID))
    , m_published(*m_store)
    , m_clipSearch(m_store->search())
    , m_edits(m_store->edits())
    , m_deletion(m_store->deletion())
    , m_folders(m_store->folderRecords())
    , m_payloads(m_store->payloadAccess())
    , m_thumbnailService(std::make_unique<ThumbnailService>(
          ThumbnailStoreParts {
              m_published, m_payloads, m_edits, m_store->syncControls(), *m_services.vault, m_services.clock },
          m_services.memoryPressure,
          LinkPreviewWeb { .client = m_services.httpClient, .renderer = m_services.snapshotRenderer }))
    , m_writer(std::make_unique<ClipboardWriter>(m_services.vault))
    , m_parser(std::make_unique<ClipboardParser>(m_services.vault, 50'000'000, 560))
    , m_monitor(std::make_unique<ClipboardMonitor>(m_services.pasteboard, *m_parser, m_store->ingest(), m_services.preferences,
          m_services.frontmostApplication, m_services.clock))
    , m_undoHistory(std::make_unique<UndoHistory>(m_published, m_deletion, m_edits, m_selection))
    , m_intelligence(std::make_unique<IntelligenceRunner>(m_payloads, m_published, m_services.preferences,
          m_services.languageModel, m_services.textRecognizer))
    , m_shelfJobs(std::make_unique<ShelfTimedJobs>(m_published, m_clipSearch, m_store->syncControls(), *m_thumbnailService,
          *m_monitor, m_services.preferences, m_selection, m_services.shelfPanelController, m_services.clock))
    , m_pasteHelper(std::make_unique<PasteHelper>(*this, m_services.pasteHelperPanelController, m_services.activeWindows,
          m_services.autoPasteController, m_services.appearance))
{
    // Only the "system" theme follows the desktop; re-applying a forced
    // theme changes nothing, so every desktop change simply re-applies.
    connect(&m_services.appearance, &SystemAppearance::systemColorSchemeChanged, this, &AppState::applyAppearance);
    if (m_services.memoryPressure)
        connect(m_services.memoryPressure, &MemoryPressureSource::pressureRaised, this, &AppState::relieveShelfMemory);
    // The notice comes before the new value is stored: read it one turn later.
    m_capturePausedSaid = m_services.preferences.capturePaused();
    connect(&m_services.preferences, &UserPreferences::capturePausedChanged, this,
        [this] { QTimer::singleShot(0, this, &AppState::sayCapturePause); });
}

AppState::~AppState()
{
    delete m_autoPasteExplanation.data();
}

CopiedBadge& AppState::copiedBadge()
{
    if (!m_copiedBadge)
        m_copiedBadge = std::make_unique<CopiedBadge>(m_services.clock, m_services.activeWindows);
    return *m_copiedBadge;
}

ShelfController& AppState::shelf()
{
    if (!m_shelf) {
        m_shelf = std::make_unique<ShelfController>(ShelfServices {
            { *this, m_selection, m_published, m_folders, m_services.preferences, m_services.clock }, *m_thumbnailService,
            *m_monitor, m_services.pasteboard, m_services.appearance, *m_intelligence, m_clipSearch, m_payloads, m_edits,
            m_store->syncControls(), m_services.mapTiles });
        // A click elsewhere or a lost focus closes the panel without passing
        // here: whichever way the shelf went, its refresh stops and what it
        // held is trimmed a moment later.
        connect(m_shelf.get(), &ShelfController::showingLeftScreen, this, [this] {
            if (!m_services.shelfPanelController.isVisible())
                m_shelfJobs->shelfHidden();
        });
        connect(m_shelfJobs.get(), &ShelfTimedJobs::shelfCachesPurged, m_shelf.get(), &ShelfController::releaseHiddenCaches);
    }
    return *m_shelf;
}

void AppState::sayCapturePause()
{
    const bool paused = m_services.preferences.capturePaused();
    if (paused == std::exchange(m_capturePausedSaid, paused))
        return;
    // With the shelf on screen its header says it; otherwise (a global
    // shortcut, the tray's menu) the program says it for itself, or a
    // reader's user would hear nothing of the change.
    if (!m_services.shelfPanelController.isVisible())
        AccessibleAnnouncement::announceForProgram(
            paused ? QStringLiteral("Capture paused") : QStringLiteral("Capture resumed"));
}

void AppState::relieveShelfMemory()
{
    // A shelf on screen keeps its frame as it stands (its thumbnails shrink on their own).
    if (m_services.shelfPanelController.isVisible())
        return;
    m_services.shelfPanelController.releaseHiddenRootView();
    if (m_shelf)
        m_shelf->releaseCaches();
}

// ---------------------------------------------------------------------------
// Preferences and appearance

void AppState::handlePreferencesChange(const QString& key)
{
    // Every copy renews a sync stamp: nothing shown follows from it, and
    // re-applying the appearance for it would cost each copy a palette change.
    if (UserPreferences::isRoutineStamp(key))
        return;
    // The notice comes before the new value is stored: read it one turn later.
    QPointer<AppState> self(this);
    m_services.clock.schedule(0, [self] {
        if (self)
            self->applyAppearance();
        if (self)
            self->updateShelfHeight();
        if (self)
            self->refreshSelectedCategory(self->m_selection.selectedCategory().id);
        if (self)
            emit self->preferencesApplied();
    }).detach();
}

void AppState::applyAppearance()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Views draw in the scheme of their palette, so the application palette
    // carries the theme to every window that does not force its own.
    const ColorScheme scheme = m_services.appearance.colorScheme(preferredColorScheme(preferences().appTheme()));
    QApplication::setPalette(SystemColors::palette(scheme));
}

double AppState::shelfHeight(ShelfSize size)
{
    switch (size) {
    case ShelfSize::small:
        return 446.56;
    case ShelfSize::medium:
        return 490.0;
    case ShelfSize::large:
        return 533.44;
    }
    return 490.0;
}

void AppState::updateShelfHeight()
{
    if (isShelfVisible())
        m_services.shelfPanelController.updateHeight(shelfHeight(preferences().shelfSize()));
}

void AppState::refreshSelectedCategory(const QString& id)
{
    m_selection.refreshSelectedCategory(preferences(), id);
}

ClipItemList AppState::fetchVisibleClips()
{
    return m_selection.visibleClips(m_clipSearch, preferences());
}

bool AppState::isShelfVisible() const
{
    return m_services.shelfPanelController.isVisible();
}

void AppState::setLastShelfScrollActivityAt(std::optional<Date> date)
{
    m_shelfJobs->setLastShelfScrollActivityAt(date);
}

void AppState::openSettingsWindow()
{
    // Asked from the shelf: the window opens on the shelf's screen, where the
    // user is looking, before the shelf goes.
    if (m_openSettingsWindow)
        m_openSettingsWindow(m_services.shelfPanelController.shownScreen());
}

// ---------------------------------------------------------------------------
// Showing and hiding the shelf

void AppState::openOnboardingInstead()
{
    hideShelf();
    m_services.onboardingWindowController.show(*this);
}

void AppState::toggleShelf()
{
    if (!preferences().hasCompletedOnboarding())
        return openOnboardingInstead();
    if (isShelfVisible())
        hideShelf();
    else
        presentShelf();
}

void AppState::presentShelf()
{
    if (preferences().hasCompletedOnboarding())
        showShelf();
    else
        openOnboardingInstead();
}

void AppState::showShelf()
{
    UserPreferences& preferences = this->preferences();
    if (!preferences.hasCompletedOnboarding())
        return openOnboardingInstead();
    AutoPasteControlling& autoPaste = m_services.autoPasteController;
    if (auto frontmost = m_services.activeWindows.frontmostApplication(); frontmost && autoPaste.isOtherApplication(*frontmost))
        autoPaste.rememberActivatedApplication(*frontmost);
    m_shelfJobs->cancelShelfCachePurge();
    // The shelf's state is made before the showing begins, so it sees the
    // first showing after a launch begin, as it sees every later one, and
    // opens it on the first card.
    shelf().noteShowingRequested();
    m_selection.beginPresentation();
    m_services.shelfPanelController.show(preferences.shelfAnimationStyle(), preferences.threeFingerSwipeDownToClose(),
        preferences.shelfDimmingOverlayEnabled(), shelfHeight(preferences.shelfSize()), *this);
    m_shelfJobs->schedulePostPresentationRefresh();
}

void AppState::hideShelf()
{
    m_shelfJobs->shelfHidden();
    m_services.shelfPanelController.hide(preferences().shelfAnimationStyle());
}

void AppState::completeOnboarding()
{
    UserPreferences& preferences = this->preferences();
    const bool wasCompleted = preferences.hasCompletedOnboarding();
    preferences.completeOnboarding();
    if (!wasCompleted)
        m_monitor->start();
    m_services.onboardingWindowController.close();
    m_shelfJobs->scheduleShelfPreload();
    showShelf();
}

void AppState::setICloudSyncEnabled(bool enabled)
{
    if (m_syncSwitch)
        m_syncSwitch(enabled);
    else
        m_store->setICloudSyncEnabled(enabled);
}

void AppState::openAccessibilitySettings()
{
    if (!m_autoPasteExplanation) {
        auto* window = new AutoPasteExplanation;
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_autoPasteExplanation = window;
    }
    m_autoPasteExplanation->show();
    m_autoPasteExplanation->raise();
    m_autoPasteExplanation->activateWindow();
}

QWidget* AppState::makeShelfView(QWidget* parent)
{
    // Each show gets a new showing over the one controller, whose state
    // outlives hides and shows.
    return ShelfShowing::make(shelf(), parent);
}

} // namespace vorlen
