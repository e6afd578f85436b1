// Link previews: when a link clip's preview image is searched on the web, at
// most one search per clip at a time, what a search finds applied to the caches
// and the clip, and the back-off that keeps a dead link from being fetched on
// every warm. Music links also get their title and artist searched, sharing
// that back-off and one search per link.
#include "previews/ThumbnailService.h"

#include "capture/ClipPresentation.h"
#include "model/ClipItem.h"
#include "previews/LinkClassifiers.h"
#include "previews/LinkPreviewImageFetcher.h"
#include "store/ClipEdits.h"
#include "store/PublishedClips.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vorlen {

namespace {

ClipItemPtr clipWithID(const ClipItemList& clips, const QUuid& id)
{
    const auto found = std::find_if(clips.cbegin(), clips.cend(), [&](const ClipItemPtr& clip) { return clip && clip->id() == id; });
    return found == clips.cend() ? nullptr : *found;
}

bool hasTitle(const std::optional<LinkPreviewMusicMetadata>& metadata)
{
    return metadata && !trimmedText(metadata->title).isEmpty();
}

} // namespace

void ThumbnailService::scheduleLinkPreview(const ClipItemPtr& clip)
{
    if (!clip)
        return;
    const QUuid id = clip->id();
    if (m_caches.pendingLinkPreviewIDs.contains(id) || m_caches.missingImageIDs.contains(id) || !isLinkPreviewRetryAllowed(id))
        return;
    const std::optional<QUrl> url = linkURL(*clip);
    if (!url)
        return;
    if (!isWebURL(*url)) {
        m_caches.missingImageIDs.insert(id);
        return;
    }
    m_caches.pendingLinkPreviewIDs.insert(id);
    runLinkPreview(*url, id);
}

QCoro::Task<> ThumbnailService::runLinkPreview(QUrl url, QUuid id)
{
    const std::weak_ptr<char> alive = m_lifetime;
    HttpClient* client = m_httpClient;
    SnapshotRenderer* renderer = m_snapshotRenderer;
    const bool musicLink = isMusicLink(url);

    std::optional<LinkPreviewMusicMetadata> metadata;
    if (musicLink && client) {
        metadata = co_await musicSearch(url);
        if (alive.expired())
            co_return;
    }
    std::optional<QImage> image = metadata ? metadata->image : std::nullopt;
    // Video and music links have sources of their own that beat a stored page picture.
    if (!image && !musicLink && !youTubeVideoID(url)) {
        image = co_await loadCachedLinkPreview(url);
        if (alive.expired())
            co_return;
    }
    if (!image && client)
        image = co_await LinkPreviewImageFetcher::fetchImage(*client, *renderer, url);
    if (alive.expired())
        co_return;
    completeLinkPreview(id, url, std::move(metadata), std::move(image));
}

void ThumbnailService::completeLinkPreview(const QUuid& id, const QUrl& url, std::optional<LinkPreviewMusicMetadata> metadata,
    std::optional<QImage> image)
{
    m_caches.pendingLinkPreviewIDs.remove(id);
    if (hasTitle(metadata)) {
        const ClipItemPtr clip = clipWithID(m_published.clips(), id);
        if (clip && needsMusicMetadata(*clip, url)
            && (metadata->title != clip->previewTitle() || metadata->subtitle != clip->previewSubtitle()))
            m_edits.updatePreviewText(clip, metadata->title, metadata->subtitle);
    }
    if (!image) {
        // The preview stays loading; the next warm after the back-off asks again.
        recordLinkPreviewFailure(id);
        return;
    }
    clearLinkPreviewRetry(id);
    keepLinkPreviewImage(id, *image, url);
    scheduleChangeNotification(id);
}

double ThumbnailService::linkPreviewRetryDelay(int failures)
{
    const int doublings = std::clamp(failures - 1, 0, 16);
    return std::min(linkPreviewFirstRetryDelay * std::exp2(doublings), linkPreviewLongestRetryDelay);
}

void ThumbnailService::recordLinkPreviewFailure(const QUuid& id)
{
    QHash<QUuid, LinkPreviewRetry>& table = m_caches.linkPreviewRetryAfterByID;
    const int failures = table.value(id).failures + 1;
    table.insert(id, LinkPreviewRetry { m_clock.now().addingSeconds(linkPreviewRetryDelay(failures)), failures });
    // The entry just written is the one that matters now: evicting it would
    // let the dead link be fetched again on the very next warm.
    trimToLimit(table, ThumbnailCaches::linkPreviewRetryLimit, { id });
}

// A deleted clip's picture leaves the disk with it: the cache would
// otherwise keep the links of the history after the history is gone.
void ThumbnailService::forgetLinkPreview(const ClipItem& clip)
{
    if (const std::optional<QUrl> url = linkURL(clip, false))
        m_linkPreviewCache->remove(*url);
}

void ThumbnailService::keepLinkPreviewImage(const QUuid& id, const QImage& image, const QUrl& url)
{
    // A search that ends after its clip was deleted keeps nothing.
    if (!clipWithID(m_published.clips(), id))
        return;
    m_caches.imageCache.insert(id, image);
    // Writing an image read from disk again renews its file's date, which is its age for the prune.
    (void)QtConcurrent::run([cache = m_linkPreviewCache, image, url] { cache->store(image, url); });
}

QCoro::Task<std::optional<QImage>> ThumbnailService::loadCachedLinkPreview(QUrl url)
{
    const std::shared_ptr<const LinkPreviewImageCache> cache = m_linkPreviewCache;
    // Awaited into a variable first: GCC 12 mishandles the temporaries of `co_return co_await`.
    QFuture<std::optional<QImage>> reading = QtConcurrent::run([cache, url] { return cache->image(url); });
    std::optional<QImage> image = co_await reading;
    co_return image;
}

// ---------------------------------------------------------------------------
// Music metadata

bool ThumbnailService::hasPlaceholderTitle(const ClipItem& clip, const QUrl& url)
{
    const QString title = trimmedText(clip.previewTitle());
    const QString subtitle = trimmedText(clip.previewSubtitle());
    const QString host = url.host().toLower();
    const QString address = url.toString(QUrl::FullyEncoded).toLower();
    const QString lowered = title.toLower();
    if (title.isEmpty() || title == QLatin1String("Link"))
        return true;
    if (!host.isEmpty() && lowered.contains(host))
        return true;
    return lowered == address || subtitle.toLower() == address;
}

bool ThumbnailService::needsMusicMetadata(const ClipItem& clip, const QUrl& url)
{
    return isMusicLink(url) && trimmedText(clip.customTitle().value_or(QString())).isEmpty() && hasPlaceholderTitle(clip, url);
}

void ThumbnailService::requestMusicMetadata(const ClipItemPtr& clip, const QUrl& url)
{
    if (!clip || !m_httpClient)
        return;
    const QUuid id = clip->id();
    // A link that found nothing waits out the same back-off as its preview.
    if (m_caches.pendingMusicMetadataIDs.contains(id) || !isLinkPreviewRetryAllowed(id) || !needsMusicMetadata(*clip, url))
        return;
    m_caches.pendingMusicMetadataIDs.insert(id);
    runMusicMetadataRequest(url, id);
}

QCoro::Task<> ThumbnailService::runMusicMetadataRequest(QUrl url, QUuid id)
{
    const std::weak_ptr<char> alive = m_lifetime;
    std::optional<LinkPreviewMusicMetadata> metadata = co_await musicSearch(url);
    if (!alive.expired())
        applyMusicMetadata(id, std::move(metadata), url);
}

void ThumbnailService::applyMusicMetadata(const QUuid& id, std::optional<LinkPreviewMusicMetadata> metadata, const QUrl& url)
{
    m_caches.pendingMusicMetadataIDs.remove(id);
    const ClipItemPtr clip = clipWithID(m_published.clips(), id);
    if (!clip)
        return;
    if (!hasTitle(metadata)) {
        // A link-preview task of the same clip shared this search and records its own outcome.
        if (!m_caches.pendingLinkPreviewIDs.contains(id))
            recordLinkPreviewFailure(id);
        return;
    }
    if (!needsMusicMetadata(*clip, url))
        return;
    if (metadata->title == clip->previewTitle() && metadata->subtitle == clip->previewSubtitle())
        return;
    m_edits.updatePreviewText(clip, metadata->title, metadata->subtitle);
    if (metadata->image)
        keepLinkPreviewImage(id, *metadata->image, url);
    scheduleChangeNotification(id);
}

QFuture<std::optional<LinkPreviewMusicMetadata>> ThumbnailService::musicSearch(const QUrl& url)
{
    // Links that differ only in their fragment ask the same questions.
    const QString key = linkPreviewCacheKeyURL(url);
    if (const auto running = m_musicSearches.constFind(key); running != m_musicSearches.cend())
        return *running;
    auto promise = std::make_shared<QPromise<std::optional<LinkPreviewMusicMetadata>>>();
    promise->start();
    QFuture<std::optional<LinkPreviewMusicMetadata>> future = promise->future();
    m_musicSearches.insert(key, future);
    runMusicSearch(url, key, std::move(promise));
    return future;
}

QCoro::Task<> ThumbnailService::runMusicSearch(QUrl url, QString key,
    std::shared_ptr<QPromise<std::optional<LinkPreviewMusicMetadata>>> promise)
{
    const std::weak_ptr<char> alive = m_lifetime;
    std::optional<LinkPreviewMusicMetadata> metadata = co_await LinkPreviewImageFetcher::fetchMusicMetadata(*m_httpClient, url);
    if (!alive.expired())
        m_musicSearches.remove(key);
    promise->addResult(std::move(metadata));
    promise->finish();
}

} // namespace vorlen
