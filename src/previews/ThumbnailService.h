#pragma once

#include "capture/ClipDragPayload.h"
#include "platform/Clock.h"
#include "platform/MemoryPressureSource.h"
#include "platform/TaskContext.h"
#include "previews/ClipPreviewState.h"
#include "previews/LinkPreviewImageCache.h"
#include "previews/LinkPreviewMusicMetadata.h"
#include "previews/ThumbnailCaches.h"
#include "previews/ThumbnailDecodeWorker.h"
#include "model/ClipRepresentation.h"
#include "store/order/ClipItemList.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorlen {

class ClipEdits;
class ClipPayloadAccess;
class ClipSyncControls;
class HttpClient;
class PayloadVault;
class PublishedClips;
class SnapshotRenderer;

// What link previews search the web with and where they keep what they find.
// Without a client nothing is asked of the network (the disk cache still
// answers); a client comes with a renderer. Both must outlive the service and
// every search it started.
struct LinkPreviewWeb {
    HttpClient* client = nullptr;
    SnapshotRenderer* renderer = nullptr;
    // None: no disk cache.
    std::optional<QString> cacheDirectory = LinkPreviewImageCache::defaultDirectory();
};

// What the service works over: the store's published list, the parts it
// reads payloads, writes link previews' texts and learns sync's changes
// through, and the vault and clock the store was made with.
struct ThumbnailStoreParts {
    PublishedClips& published;
    ClipPayloadAccess& payloads;
    ClipEdits& edits;
    const ClipSyncControls& sync;
    PayloadVault& vault;
    Clock& clock;
};

// Everything a card draws from the caches for one clip, read together.
struct ClipDisplayData {
    std::optional<QImage> thumbnail;
    ClipPreviewState previewState {};
    // None for a clip deleted from its store.
    std::optional<QImage> sourceIcon;
    std::optional<QString> textPreview;
    // Characters of the whole text the preview was cut from.
    std::optional<qsizetype> textCharacterCount;
    std::optional<QUrl> fileURL;
};

// The one place where views get derived, per-clip display data: the
// thumbnail, the preview state, the source application's icon, a text
// preview, the clip's file URL and what a dragged card carries. Every query is
// a lookup in a memory cache and never decodes, reads a file or waits; the
// caches are filled by warming, which decodes on a worker thread and applies
// the results here. Lives on the main thread; the application state creates
// it over the store and owns it.
class ThumbnailService final : public QObject {
    Q_OBJECT
public:
    // Thumbnails are made at most this many pixels on their longer side.
    static constexpr int thumbnailPixelSize = 448;
    // A prewarm warms at most this many clips, yielding after every sixth.
    static constexpr int prewarmClipLimit = 12;
    static constexpr double prewarmDelay = 0.15;
    static constexpr double prewarmClipDelay = 0.2;
    // One change notice per burst of changes, this long after the first.
    static constexpr double changeNotificationDelay = 0.1;

    // A failed link preview waits this long before it is searched again,
    // doubling with each further failure up to the longest wait.
    static constexpr double linkPreviewFirstRetryDelay = 30;
    static constexpr double linkPreviewLongestRetryDelay = 1800;

    // `memoryPressure` may be null: no pressure events then.
    explicit ThumbnailService(ThumbnailStoreParts store, MemoryPressureSource* memoryPressure = nullptr,
        LinkPreviewWeb web = {}, QObject* parent = nullptr);
    ~ThumbnailService() override;

    // ---------------------------------------------------------------------------
    // Queries
    // What the queries below answer, in one pass over the caches.
    ClipDisplayData displayData(const ClipItem& clip) const;
    std::optional<QImage> cachedImage(const ClipItem& clip) const;
    ClipPreviewState thumbnailState(const ClipItem& clip) const;
    // None for a clip deleted from its store.
    std::optional<QImage> sourceIcon(const ClipItem& clip) const;
    std::optional<QString> textPreview(const ClipItem& clip) const;
    // Characters of the whole text the preview was cut from; none without a preview.
    std::optional<qsizetype> textCharacterCount(const ClipItem& clip) const;
    std::optional<QUrl> fileURL(const ClipItem& clip) const;
    // Every file a copy of several files holds, in the order copied. Reads
    // their payloads now: for a preview that lists them, not for drawing.
    QList<QUrl> fileURLs(const ClipItem& clip);
    // Always a payload: the file, the link, the image bytes (read each time,
    // never kept), the text, or at last the clip's title.
    ClipDragPayload dragPayload(const ClipItem& clip);
    // The clip's link: its first URL representation, else for a link clip an
    // http(s) URL in its subtitle or title. Without `restoresPayload` a
    // missing payload is not looked for elsewhere (the clip is going).
    std::optional<QUrl> linkURL(const ClipItem& clip, bool restoresPayload = true);

    // ---------------------------------------------------------------------------
    // Warming
    // Warm the first 12 clips (or the one clip) after a short delay. The
    // returned handle is pending until the warm ends; dropping or replacing it
    // cancels the warm, which then changes nothing more.
    [[nodiscard]] TaskHandle prewarmClips(ClipItemList clips);
    [[nodiscard]] TaskHandle prewarmClip(ClipItemPtr clip);
    // Warms one clip within a running job; true when a cache changed.
    QCoro::Task<bool> warmPreviews(ClipItemPtr clip, TaskContext context);
    bool applyWarmResult(const ThumbnailWarmResult& result, const ClipItemPtr& clip);

    // ---------------------------------------------------------------------------
    // Commands
    // The clip's previews changed: its notice goes out with the burst's.
    void scheduleChangeNotification(const QUuid& id);
    bool hasPendingChangeNotification() const { return m_pendingChangeNotificationTask.isPending(); }
    void invalidateClips(const QSet<QUuid>& ids);
    // Saves a file clip's thumbnail into the clip, once, at most 448 pixels.
    void storePreviewImage(const QImage& image, const ClipItemPtr& clip);
    void clearLinkPreviewRetry(const QUuid& id);
    bool isLinkPreviewRetryAllowed(const QUuid& id) const;

    // ---------------------------------------------------------------------------
    // Limits
    void trimCaches();
    void trimSourceIcons();
    // Shrinks every cache to its reduced limit after the shelf hid, sparing `kept`.
    void purgeCaches(const QSet<QUuid>& kept);
    // Sends no change notice: views find the entries gone when they next draw.
    void handleMemoryPressure(MemoryPressureLevel level);

    // ---------------------------------------------------------------------------
    // Link previews
    // Starts a search for the clip's preview image unless one runs, the clip
    // has no web link, or its back-off has not expired. Nothing waits for it.
    void scheduleLinkPreview(const ClipItemPtr& clip);
    // What a link-preview search found, applied to the clip with that id.
    void completeLinkPreview(const QUuid& id, const QUrl& url, std::optional<LinkPreviewMusicMetadata> metadata,
        std::optional<QImage> image);
    void recordLinkPreviewFailure(const QUuid& id);
    static double linkPreviewRetryDelay(int failures);
    // Searches a music link's title, artist and artwork while the clip shows
    // only a placeholder title, within the link-preview back-off.
    void requestMusicMetadata(const ClipItemPtr& clip, const QUrl& url);
    void applyMusicMetadata(const QUuid& id, std::optional<LinkPreviewMusicMetadata> metadata, const QUrl& url);
    static bool needsMusicMetadata(const ClipItem& clip, const QUrl& url);
    static bool hasPlaceholderTitle(const ClipItem& clip, const QUrl& url);
    // The disk cache's image of the link, read off the GUI thread.
    QCoro::Task<std::optional<QImage>> loadCachedLinkPreview(QUrl url);
    const LinkPreviewImageCache& linkPreviewCache() const { return *m_linkPreviewCache; }

    // The caches themselves, for the link-preview machinery and for tests.
    ThumbnailCaches& caches() { return m_caches; }
    const ThumbnailCaches& caches() const { return m_caches; }

signals:
    // Cached data changed; views read the queries again.
    void changed();
    // One clip's previews changed; sent for each clip of a burst, before `changed`.
    void thumbnailChanged(const QUuid& id);

private:
    // Sends the pending burst's notices now.
    void announceChanges();
    QCoro::Task<> runPrewarmClips(ClipItemList clips, TaskContext context);
    QCoro::Task<> runPrewarmClip(ClipItemPtr clip, TaskContext context);
    std::optional<QUrl> resolveFileURL(const ClipItem& clip);
    // The URL in the first representation of role url, if it reads as one.
    std::optional<QUrl> representedURL(const QList<ClipRepresentation>& representations, bool restoresPayload);
    // Limits back to routine, the delay the caller may still cancel in, a
    // yield; false when the warm should not go on.
    QCoro::Task<bool> beginPrewarm(TaskContext context, double delay);
    void handleCloudContentChange();
    void startMemoryPressureMonitoring(MemoryPressureSource* source);
    QImage resolveFileIcon(const QStringList& iconNames) const;
    bool needsStoredPreview(const ClipItem& clip) const;
    QCoro::Task<> runLinkPreview(QUrl url, QUuid id);
    QCoro::Task<> runMusicMetadataRequest(QUrl url, QUuid id);
    // The music search of the link: one in flight per link, whoever asks.
    QFuture<std::optional<LinkPreviewMusicMetadata>> musicSearch(const QUrl& url);
    QCoro::Task<> runMusicSearch(QUrl url, QString key, std::shared_ptr<QPromise<std::optional<LinkPreviewMusicMetadata>>> promise);
    // Into the memory cache now, onto disk in the background.
    void keepLinkPreviewImage(const QUuid& id, const QImage& image, const QUrl& url);
    void forgetLinkPreview(const ClipItem& clip);

    ThumbnailDecodeWorker m_decoder;
    PublishedClips& m_published;
    ClipPayloadAccess& m_payloads;
    ClipEdits& m_edits;
    const ClipSyncControls& m_sync;
    PayloadVault& m_vault;
    Clock& m_clock;
    ThumbnailCaches m_caches;
    TaskHandle m_pendingChangeNotificationTask;
    QList<QUuid> m_pendingChangedIDs;
    HttpClient* m_httpClient;
    SnapshotRenderer* m_snapshotRenderer;
    // Shared with the disk reads and writes that may outlive the service.
    std::shared_ptr<const LinkPreviewImageCache> m_linkPreviewCache;
    QHash<QString, QFuture<std::optional<LinkPreviewMusicMetadata>>> m_musicSearches;
    // Running coroutines hold this weakly and stop when the service is gone.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

} // namespace vorlen
