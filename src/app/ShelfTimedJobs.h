#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"

#include <QObject>

#include <optional>

namespace vorlen {

class ClipItem;
class ClipSearch;
class ClipSyncControls;
class ClipboardMonitor;
class ShelfPanelControlling;
class ShelfSelection;
class PublishedClips;
class ThumbnailService;
class UserPreferences;

// The timed jobs around the shelf: the preload of the history's thumbnails
// after start-up, the refresh after a showing (a pasteboard poll, then a
// reload once the showing settled and the rail is quiet), the purge of the
// thumbnail caches and the hidden view after a hide, and the reload when the program becomes
// active. Reloads are spaced out, so that a showing, an activation and the
// store's own reloads never pile up. Each job sits in one handle: a newer
// one, or a hide, cancels it.
class ShelfTimedJobs final : public QObject {
    Q_OBJECT
public:
    // `published`, `search` and `sync` are the store's.
    ShelfTimedJobs(const PublishedClips& published, ClipSearch& search, const ClipSyncControls& sync,
        ThumbnailService& thumbnails, ClipboardMonitor& monitor,
        UserPreferences& preferences, ShelfSelection& selection, ShelfPanelControlling& shelfPanel, Clock& clock,
        QObject* parent = nullptr);

    void scheduleShelfPreload();
    // A showing begins: the purge it would undo stops.
    void cancelShelfCachePurge() { m_shelfCachePurgeTask = TaskHandle(); }
    // A showing is up: a pasteboard poll, then a reload once it settled.
    void schedulePostPresentationRefresh();
    // The shelf went: its refresh stops and its caches are purged soon after.
    void shelfHidden();
    // The program became active: the reload runs one turn later.
    void handleAppActivation();
    void reloadAfterActivation();

    // The rail's horizontal scroll activity, and whether it is recent.
    std::optional<Date> lastShelfScrollActivityAt() const { return m_lastShelfScrollActivityAt; }
    void setLastShelfScrollActivityAt(std::optional<Date> date) { m_lastShelfScrollActivityAt = date; }
    bool isShelfScrollActive() const;

    std::optional<Date> lastActivationReloadAt() const { return m_lastActivationReloadAt; }
    std::optional<Date> lastShelfPresentationRefreshAt() const { return m_lastShelfPresentationRefreshAt; }
    bool hasPendingShelfPreload() const { return m_shelfPreloadTask.isPending(); }
    bool hasPendingPostPresentationRefresh() const { return m_shelfPostPresentationTask.isPending(); }
    bool hasPendingShelfCachePurge() const { return m_shelfCachePurgeTask.isPending(); }

    static bool isHistoryClip(const ClipItem& clip);

signals:
    // The hidden shelf's caches were purged; what the shelf itself holds goes too.
    void shelfCachesPurged();

private:
    void finishPostPresentationRefresh();
    void refreshAfterShelfPresentation();
    void scheduleShelfCachePurge();
    void reloadStep();

    const PublishedClips& m_published;
    ClipSearch& m_search;
    const ClipSyncControls& m_sync;
    ThumbnailService& m_thumbnails;
    ClipboardMonitor& m_monitor;
    UserPreferences& m_preferences;
    ShelfSelection& m_selection;
    ShelfPanelControlling& m_shelfPanel;
    Clock& m_clock;
    TaskHandle m_shelfPostPresentationTask;
    TaskHandle m_shelfPreloadTask;
    TaskHandle m_shelfCachePurgeTask;
    std::optional<Date> m_lastActivationReloadAt;
    std::optional<Date> m_lastShelfPresentationRefreshAt;
    std::optional<Date> m_lastShelfScrollActivityAt;
};

} // namespace vorlen
