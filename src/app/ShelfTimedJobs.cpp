#include "app/ShelfTimedJobs.h"

#include "capture/ClipboardMonitor.h"
#include "model/ClipItem.h"
#include "model/FolderList.h"
#include "model/UserPreferences.h"
#include "panels/ShelfPanelControlling.h"
#include "platform/FreedMemory.h"
#include "previews/ThumbnailService.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipSearch.h"
#include "store/ClipSyncControls.h"
#include "store/PublishedClips.h"

#include <QPointer>
#include <QSet>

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

} // namespace

ShelfTimedJobs::ShelfTimedJobs(const PublishedClips& published, ClipSearch& search, const ClipSyncControls& sync,
    ThumbnailService& thumbnails, ClipboardMonitor& monitor,
    UserPreferences& preferences, ShelfSelection& selection, ShelfPanelControlling& shelfPanel, Clock& clock,
    QObject* parent)
    : QObject(parent)
    , m_published(published)
    , m_search(search)
    , m_sync(sync)
    , m_thumbnails(thumbnails)
    , m_monitor(monitor)
    , m_preferences(preferences)
    , m_selection(selection)
    , m_shelfPanel(shelfPanel)
    , m_clock(clock)
{
}

bool ShelfTimedJobs::isShelfScrollActive() const
{
    return m_shelfPanel.isVisible() && isWithin(m_lastShelfScrollActivityAt, m_clock.now(), scrollQuietTime);
}

void ShelfTimedJobs::handleAppActivation()
{
    QPointer<ShelfTimedJobs> self(this);
    m_clock.schedule(0, [self] {
        if (self)
            self->reloadAfterActivation();
    }).detach();
}

void ShelfTimedJobs::reloadAfterActivation()
{
    if (m_shelfPanel.isVisible())
        return;
    const Date now = m_clock.now();
    if (isWithin(m_lastActivationReloadAt, now, activationReloadSpacing))
        return;
    m_lastActivationReloadAt = now;
    reloadStep();
    m_selection.refreshSelectedCategory(m_preferences, m_selection.selectedCategory().id);
}

void ShelfTimedJobs::reloadStep()
{
    // Remote changes come in through the coordinator's pass, which reloads
    // the list itself when it applied any.
    if (auto* coordinator = m_sync.cloudSync())
        coordinator->requestSync();
}

void ShelfTimedJobs::scheduleShelfPreload()
{
    m_shelfPreloadTask = TaskHandle();
    if (!m_preferences.hasCompletedOnboarding())
        return;
    m_shelfPreloadTask = m_clock.schedule(preloadDelay, [this] {
        const ClipItemList clips = m_search.searchClips(ClipCategory::history(), QString(), {}, false,
            folderNamesByID(m_preferences.categories()));
        // The prewarm's own handle: pending while it warms, cancelled by a newer preload.
        m_shelfPreloadTask = clips.isEmpty() ? TaskHandle() : m_thumbnails.prewarmClips(clips);
    });
}

void ShelfTimedJobs::shelfHidden()
{
    m_shelfPostPresentationTask = TaskHandle();
    scheduleShelfCachePurge();
}

void ShelfTimedJobs::schedulePostPresentationRefresh()
{
    m_shelfPostPresentationTask = TaskHandle();
    // Each step replaces the handle with the next sleep, so a cancel from
    // a hide or a newer show stops the job wherever it is.
    auto settle = [this] {
        m_shelfPostPresentationTask = m_clock.schedule(settleDelay, [this] { finishPostPresentationRefresh(); });
    };
    if (m_preferences.hasCompletedOnboarding()) {
        m_shelfPostPresentationTask = m_clock.schedule(pasteboardPollDelay, [this, settle] {
            m_monitor.pollPasteboard();
            settle();
        });
    } else {
        settle();
    }
}

void ShelfTimedJobs::finishPostPresentationRefresh()
{
    // A scrolling user would see the rail reload under the pointer: wait for quiet.
    if (isWithin(m_lastShelfScrollActivityAt, m_clock.now(), scrollQuietTime)) {
        m_shelfPostPresentationTask = m_clock.schedule(scrollRecheckInterval, [this] { finishPostPresentationRefresh(); });
        return;
    }
    refreshAfterShelfPresentation();
    m_shelfPostPresentationTask = TaskHandle();
    // The column of search texts catches up with the clips changed since it
    // was last laid out, before this showing's first keystroke.
    m_search.scheduleSearchTextFolding();
}

void ShelfTimedJobs::refreshAfterShelfPresentation()
{
    const Date now = m_clock.now();
    if (isWithin(m_lastShelfPresentationRefreshAt, now, presentationRefreshSpacing))
        return;
    if (isWithin(m_lastActivationReloadAt, now, activationReloadSpacing))
        return;
    if (isWithin(m_published.lastReloadCompletedAt(), now, storeReloadSpacing))
        return;
    if (m_sync.iCloudSyncPhase().is(ICloudSyncPhase::Case::syncing))
        return;
    m_lastShelfPresentationRefreshAt = now;
    reloadStep();
    m_selection.refreshSelectedCategory(m_preferences, m_selection.selectedCategory().id);
}

void ShelfTimedJobs::scheduleShelfCachePurge()
{
    m_shelfCachePurgeTask = TaskHandle();
    const double delay = m_preferences.shelfAnimationStyle() == ShelfAnimationStyle::instant ? instantPurgeDelay : animatedPurgeDelay;
    m_shelfCachePurgeTask = m_clock.schedule(delay, [this] {
        QSet<QUuid> kept;
        for (const ClipItemPtr& clip : m_published.clips()) {
            if (kept.size() >= clipsKeptByPurge)
                break;
            if (clip && isHistoryClip(*clip))
                kept.insert(clip->id());
        }
        m_thumbnails.purgeCaches(kept);
        m_search.releaseLastSearch();
        m_search.releaseCachedPages();
        // The next showing builds a view of its own: the hidden one's card
        // images and widgets would only wait there to be thrown away.
        m_shelfPanel.releaseHiddenRootView();
        emit shelfCachesPurged();
        // What the showing built is freed now; without this the hidden shelf
        // would keep the showing's memory for the rest of the run. The view
        // goes at its deferred delete, posted before this call: the trim
        // follows it rather than running while the view still holds its part.
        QMetaObject::invokeMethod(this, [] { returnFreedMemory(); }, Qt::QueuedConnection);
        m_shelfCachePurgeTask = TaskHandle();
    });
}

bool ShelfTimedJobs::isHistoryClip(const ClipItem& clip)
{
    return !clip.isDeleted() && clip.categoryRaw() == ClipCategory::historyID();
}

} // namespace vorlen
