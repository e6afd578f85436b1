#include "app/AppState.h"
#include "shelf/ShelfController.h"
#include "shelf/ClipDropController.h"
#include "shelf/FolderColorPanel.h"
#include "shelf/FolderDeleteConfirmation.h"
#include "shelf/FolderStripController.h"
#include "shelf/FolderStripOrEditor.h"
#include "shelf/ShelfHeaderBar.h"
#include "shelf/ShelfInteraction.h"
#include "shelf/ShelfKeyboardController.h"
#include "shelf/ShelfView.h"
#include "model/FolderList.h"

#include "app/AutoPasteExplanation.h"
#include "app/CopiedBadge.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "capture/ClipboardWriter.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "onboarding/OnboardingWindowControlling.h"
#include "panels/AutoPasteControlling.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/ShelfPanelControlling.h"
#include "platform/ActiveWindowTracker.h"
#include "platform/Log.h"
#include "previews/ThumbnailService.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QPalette>

namespace vorlen {

namespace {

// Durations of the shelf's timed jobs, in seconds.
constexpr double preloadDelay = 0.65;
constexpr double pasteboardPollDelay = 0.25;
constexpr double settleDelay = 1.2;
constexpr double scrollRecheckInterval = 0.25;
constexpr double scrollQuietTime = 1.0;
constexpr double presentationRefreshSpacing = 4.0;
constexpr double activationReloadSpacing = 2.0;
constexpr double storeReloadSpacing = 3.0;
constexpr double animatedPurgeDelay = 0.36;
constexpr double instantPurgeDelay = 0.08;
constexpr int clipsKeptByPurge = 16;

bool isWithin(const std::optional<Date>& date, Date now, double seconds)
{
    return date && now.secondsSinceReferenceDate - date->secondsSinceReferenceDate < seconds;
}

QHash<QString, QString> folderNames(const UserPreferences& preferences)
{
    return folderNamesByID(preferences.categories());
}

} // namespace

AppState::AppState(AppStateServices services, QObject* parent)
    : QObject(parent)
    , m_preferences(services.preferences)
    , m_vault(services.vault)
    , m_mapTiles(services.mapTiles)
    , m_store(std::make_unique<ClipStore>(*services.vault, services.preferences, false, services.clock,
          std::move(services.cloudSyncFactory), services.desktopID))
    , m_thumbnailService(std::make_unique<ThumbnailService>(*m_store, services.memoryPressure,
          LinkPreviewWeb { .client = services.httpClient, .renderer = services.snapshotRenderer }))
    , m_writer(std::make_unique<ClipboardWriter>(services.vault))
    , m_shelfPanelController(services.shelfPanelController)
    , m_pasteHelperPanelController(services.pasteHelperPanelController)
    , m_autoPasteController(services.autoPasteController)
    , m_onboardingWindowController(services.onboardingWindowController)
    , m_parser(std::make_unique<ClipboardParser>(services.vault, 50'000'000, 560))
    , m_monitor(std::make_unique<ClipboardMonitor>(services.pasteboard, *m_parser, *m_store, services.preferences,
          services.frontmostApplication, services.clock))
    , m_updateService(services.updateService)
    , m_pasteboard(services.pasteboard)
    , m_activeWindows(services.activeWindows)
    , m_shortcuts(services.shortcuts)
    , m_clock(services.clock)
    , m_appearance(services.appearance)
{
    m_languageModel = std::move(services.languageModel);
    m_textRecognizer = std::move(services.textRecognizer);
    // Only the "system" theme follows the desktop; re-applying a forced
    // theme changes nothing, so every desktop change simply re-applies.
    connect(&m_appearance, &SystemAppearance::systemColorSchemeChanged, this, &AppState::applyAppearance);

    // The shelf follows these through its own notices, which live below this layer.
    ShelfHostSignals* notices = &m_shelfHostSignals;
    connect(this, &AppState::selectedCategoryChanged, notices, &ShelfHostSignals::selectedCategoryChanged);
    connect(this, &AppState::searchChanged, notices, &ShelfHostSignals::searchChanged);
    connect(this, &AppState::selectedClipIDChanged, notices, &ShelfHostSignals::selectedClipIDChanged);
    connect(this, &AppState::shelfPresentationIDChanged, notices, &ShelfHostSignals::shelfPresentationIDChanged);
    connect(this, &AppState::undoStacksChanged, notices, &ShelfHostSignals::undoStacksChanged);
    connect(this, &AppState::intelligenceResultChanged, notices, &ShelfHostSignals::intelligenceResultChanged);
    connect(this, &AppState::intelligenceInProgressClipIDChanged, notices,
        &ShelfHostSignals::intelligenceInProgressClipIDChanged);
}

AppState::~AppState()
{
    delete m_autoPasteExplanation.data();
}

CopiedBadge& AppState::copiedBadge()
{
    if (!m_copiedBadge)
        m_copiedBadge = std::make_unique<CopiedBadge>(m_clock);
    return *m_copiedBadge;
}

// MARK: Published state

void AppState::setSelectedCategory(const ClipCategory& category)
{
    m_selectedCategory = category;
    emit selectedCategoryChanged();
}

void AppState::setSearchText(const QString& text)
{
    m_searchText = text;
    emit searchChanged();
}

void AppState::setSearchTokens(const QList<ClipSearchToken>& tokens)
{
    m_searchTokens = tokens;
    emit searchChanged();
}

void AppState::setSelectedClipID(std::optional<QUuid> id)
{
    m_selectedClipID = id;
    emit selectedClipIDChanged();
}

// MARK: Preferences, appearance, activation

void AppState::handlePreferencesChange()
{
    // The notice comes before the new value is stored: read it one turn later.
    QPointer<AppState> self(this);
    m_clock.schedule(0, [self] {
        if (self)
            self->applyAppearance();
        if (self)
            self->updateShelfHeight();
        if (self)
            self->refreshSelectedCategory(self->m_selectedCategory.id);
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
    const ColorScheme scheme = m_appearance.colorScheme(preferredColorScheme(m_preferences.appTheme()));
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
        m_shelfPanelController.updateHeight(shelfHeight(m_preferences.shelfSize()));
}

void AppState::refreshSelectedCategory(const QString& id)
{
    if (m_selectedCategory.id != id)
        return;
    if (auto category = m_preferences.category(id))
        setSelectedCategory(*category);
}

bool AppState::isShelfScrollActive() const
{
    return isShelfVisible() && isWithin(m_lastShelfScrollActivityAt, m_clock.now(), scrollQuietTime);
}

void AppState::handleAppActivation()
{
    QPointer<AppState> self(this);
    m_clock.schedule(0, [self] {
        if (self)
            self->reloadAfterActivation();
    }).detach();
}

void AppState::reloadAfterActivation()
{
    if (isShelfVisible())
        return;
    const Date now = m_clock.now();
    if (isWithin(m_lastActivationReloadAt, now, activationReloadSpacing))
        return;
    m_lastActivationReloadAt = now;
    reloadStep();
    refreshSelectedCategory(m_selectedCategory.id);
}

void AppState::reloadStep()
{
    if (m_store->usesCloudSyncV2()) {
        if (auto* coordinator = m_store->cloudSync())
            coordinator->requestSync();
    } else {
        m_store->reloadClips(true, true);
    }
}

ClipItemList AppState::fetchVisibleClips()
{
    return m_store->searchClips(m_selectedCategory, m_searchText, m_searchTokens, isSearchActive(), folderNames(m_preferences));
}

bool AppState::isSearchActive() const
{
    return !m_searchText.trimmed().isEmpty() || !m_searchTokens.isEmpty();
}

bool AppState::isShelfVisible() const
{
    return m_shelfPanelController.isVisible();
}

// MARK: Showing and hiding the shelf

void AppState::toggleShelf()
{
    if (!m_preferences.hasCompletedOnboarding()) {
        hideShelf();
        m_onboardingWindowController.show(*this);
        return;
    }
    if (isShelfVisible())
        hideShelf();
    else
        presentShelf();
}

void AppState::presentShelf()
{
    if (m_preferences.hasCompletedOnboarding()) {
        showShelf();
    } else {
        hideShelf();
        m_onboardingWindowController.show(*this);
    }
}

void AppState::showShelf()
{
    if (!m_preferences.hasCompletedOnboarding()) {
        hideShelf();
        m_onboardingWindowController.show(*this);
        return;
    }
    if (auto frontmost = m_activeWindows.frontmostApplication(); frontmost && m_autoPasteController.isOtherApplication(*frontmost))
        m_autoPasteController.rememberActivatedApplication(*frontmost);
    m_shelfCachePurgeTask = TaskHandle();

    m_shelfPresentationID = QUuid::createUuid();
    emit shelfPresentationIDChanged();
    setSelectedCategory(ClipCategory::history());
    setSearchText(QString());
    setSearchTokens({});

    m_shelfPanelController.show(m_preferences.shelfAnimationStyle(), m_preferences.threeFingerSwipeDownToClose(),
        m_preferences.shelfDimmingOverlayEnabled(), shelfHeight(m_preferences.shelfSize()), *this);
    schedulePostPresentationRefresh();
}

void AppState::hideShelf()
{
    m_shelfPostPresentationTask = TaskHandle();
    scheduleShelfCachePurge();
    m_shelfPanelController.hide(m_preferences.shelfAnimationStyle());
}

void AppState::completeOnboarding()
{
    const bool wasCompleted = m_preferences.hasCompletedOnboarding();
    m_preferences.setHasCompletedOnboarding(true);
    m_preferences.defaults().setInteger(QStringLiteral("onboardingVersion"), 13);
    if (!wasCompleted)
        m_monitor->start();
    m_onboardingWindowController.close();
    scheduleShelfPreload();
    showShelf();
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

ShelfController& AppState::shelfController()
{
    if (!m_shelfController)
        m_shelfController = std::make_unique<ShelfController>(*this);
    return *m_shelfController;
}

FolderStripController& AppState::folderStripController()
{
    if (!m_folderStripController) {
        ShelfController& shelf = shelfController();
        m_folderStripController = std::make_unique<FolderStripController>(*this, m_clock, shelf.shared());
        FolderColorPanel::attach(m_folderStripController->folderColorPanelCoordinator());
        connect(m_folderStripController.get(), &FolderStripController::changed, &shelf,
            &ShelfController::notifySharedStateChanged);
    }
    return *m_folderStripController;
}

ClipDropController& AppState::clipDropController()
{
    if (!m_clipDropController)
        m_clipDropController = std::make_unique<ClipDropController>(*this, folderStripController());
    return *m_clipDropController;
}

QWidget* AppState::makeShelfView(QWidget* parent)
{
    // Each show gets a new root view over the one controller, whose state
    // outlives hides and shows.
    auto* view = new ShelfView(shelfController(), parent);
    FolderStripController& folders = folderStripController();
    view->setOverlayContent(new FolderDeleteConfirmation(folders));
    view->setClipDropController(&clipDropController());
    ShelfInteraction* interaction = ShelfInteraction::install(*view, [this] {
        if (m_openSettingsWindow)
            m_openSettingsWindow();
    });
    FolderStripOrEditor* folderSlot = FolderStripOrEditor::fill(*interaction->header().folderSlot(), folders,
        clipDropController());
    // The key router's Escape closes the folder menu through the shared state.
    connect(&shelfController(), &ShelfController::sharedStateChanged, folderSlot,
        &FolderStripOrEditor::syncFolderMenu);
    // An open editor holds the keyboard (the confirmation does through the
    // shared state), and Escape closes the editor without saving.
    ShelfKeyboardController& keys = interaction->keys();
    keys.isFolderEditorOpen = [&folders] { return folders.folderEditorDraft().has_value(); };
    keys.closeFolderEditor = [&folders] { folders.closeFolderEditor(); };
    return view;
}

// MARK: Timed jobs

void AppState::scheduleShelfPreload()
{
    m_shelfPreloadTask = TaskHandle();
    if (!m_preferences.hasCompletedOnboarding())
        return;
    m_shelfPreloadTask = m_clock.schedule(preloadDelay, [this] {
        const ClipItemList clips = m_store->searchClips(ClipCategory::history(), QString(), {}, false, folderNames(m_preferences));
        // The prewarm's own handle: pending while it warms, cancelled by a newer preload.
        m_shelfPreloadTask = clips.isEmpty() ? TaskHandle() : m_thumbnailService->prewarmClips(clips);
    });
}

void AppState::schedulePostPresentationRefresh()
{
    m_shelfPostPresentationTask = TaskHandle();
    // Each step replaces the handle with the next sleep, so a cancel from
    // hideShelf or a newer show stops the job wherever it is.
    auto settle = [this] {
        m_shelfPostPresentationTask = m_clock.schedule(settleDelay, [this] { finishPostPresentationRefresh(); });
    };
    if (m_preferences.hasCompletedOnboarding()) {
        m_shelfPostPresentationTask = m_clock.schedule(pasteboardPollDelay, [this, settle] {
            m_monitor->pollPasteboard();
            settle();
        });
    } else {
        settle();
    }
}

void AppState::finishPostPresentationRefresh()
{
    // A scrolling user would see the rail reload under the pointer: wait for quiet.
    if (isWithin(m_lastShelfScrollActivityAt, m_clock.now(), scrollQuietTime)) {
        m_shelfPostPresentationTask = m_clock.schedule(scrollRecheckInterval, [this] { finishPostPresentationRefresh(); });
        return;
    }
    refreshAfterShelfPresentation();
    m_shelfPostPresentationTask = TaskHandle();
}

void AppState::refreshAfterShelfPresentation()
{
    const Date now = m_clock.now();
    if (isWithin(m_lastShelfPresentationRefreshAt, now, presentationRefreshSpacing))
        return;
    if (isWithin(m_lastActivationReloadAt, now, activationReloadSpacing))
        return;
    if (isWithin(m_store->lastReloadCompletedAt(), now, storeReloadSpacing))
        return;
    if (m_store->iCloudSyncPhase().is(ICloudSyncPhase::Case::syncing))
        return;
    m_lastShelfPresentationRefreshAt = now;
    reloadStep();
    refreshSelectedCategory(m_selectedCategory.id);
}

void AppState::scheduleShelfCachePurge()
{
    m_shelfCachePurgeTask = TaskHandle();
    const double delay = m_preferences.shelfAnimationStyle() == ShelfAnimationStyle::instant ? instantPurgeDelay : animatedPurgeDelay;
    m_shelfCachePurgeTask = m_clock.schedule(delay, [this] {
        QSet<QUuid> kept;
        for (const ClipItemPtr& clip : m_store->clips()) {
            if (kept.size() >= clipsKeptByPurge)
                break;
            if (clip && isHistoryClip(*clip))
                kept.insert(clip->id());
        }
        m_thumbnailService->purgeCaches(kept);
        m_shelfCachePurgeTask = TaskHandle();
    });
}

bool AppState::isHistoryClip(const ClipItem& clip) const
{
    return !clip.isDeleted() && clip.categoryRaw() == ClipCategory::historyID();
}

} // namespace vorlen
